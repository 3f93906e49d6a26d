// URLs: how one splits into a session kind, a document name and a host, the
// session a URL opens, and what a URL followed from a terminal's text may
// hand the desktop (only the allow-list, never control bytes).
#include "config/configenv.h"
#include "app/documents.h"
#include "config/passwords.h"
#include "config/urls.h"
#include "core/connect.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/urls.h"
#include "support/dialogscript.h"

#include "support/ticks.h"
#include "net/socket.h"

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct SplitCase {
    const char* url;
    bool ok;
    uint16_t kind;
    const char* name;
    const char* host;
    const char* port;
};

const SplitCase kSplits[] = {
    {"telnet://user@host.example:2323/", true, 1, "user@host.example/2323", "host.example", "2323"},
    {"telnet://10.1.2.3", true, 1, "10.1.2.3", "10.1.2.3", ""},
    {"ssh://alice@10.0.0.1", true, 2, "alice@10.0.0.1", "10.0.0.1", ""},
    {"ssh://bob@shell.example:2222", true, 2, "bob@shell.example/2222", "shell.example", "2222"},
    {"tn3270://mainframe.example:992", true, 1, "mainframe.example/992", "mainframe.example", "992"},
    {"ssh:plainhost", true, 2, "plainhost", "plainhost", ""},
    // A user that would push the port past the name's 24 characters is left out of the name.
    {"ssh://quorveltester@127.0.0.1:40253", true, 2, "127.0.0.1/40253", "127.0.0.1", "40253"},
    // A password never reaches the name, nor the host.
    {"telnet://user:secret@host:23", true, 1, "user@host/23", "host", "23"},
    // Names are cut to 24 characters; a path is not part of the host.
    {"telnet://a-rather-long-host-name.example.org:23", true, 1, "a-rather-long-host-name.",
     "a-rather-long-host-name.example.org", "23"},
    {"telnet://host:23/../../etc", true, 1, "host/23/../../etc", "host", "23"},
    {"mailto:someone@example.org?ssh:", true, 4, "mailto/someone@example.o", "", ""},
    {"file:///etc/passwd", true, 4, "/etc/passwd", "", ""},
    // Refused: bad ports, no host, hosts that are no host names, long hosts, names that are no file.
    {"telnet://host:0", false, 0, "", "", ""},
    {"telnet://host:65536", false, 0, "", "", ""},
    {"telnet://host:abc", false, 0, "", "", ""},
    {"telnet://host:", false, 0, "", "", ""},
    {"telnet://host:-23", false, 0, "", "", ""},
    {"telnet://", false, 0, "", "", ""},
    {"telnet://user@", false, 0, "", "", ""},
    {"telnet://ho st", false, 0, "", "", ""},
    {"telnet://host%0d", false, 0, "", "", ""},
    {"telnet://#7f000001", false, 0, "", "", ""},
    {"telnet://..", false, 0, "", "", ""},
    {"telnet://.", false, 0, "", "", ""},
    {"ssh://\x01host", false, 0, "", "", ""},
    // No host name starts with '-'; a user goes to the host as written, so none with control bytes,
    // even when it is too long to be part of the name.
    {"telnet://-lroot:23", false, 0, "", "", ""},
    {"ssh://-oProxyCommand", false, 0, "", "", ""},
    {"ssh://ro\x1bot\rid\r@localhost.localdomain.example:22", false, 0, "", "", ""},
    {"telnet://guest\x7f@host", false, 0, "", "", ""},
};

TEST(UrlSplit, KindsNamesHostsAndRefusals)
{
    for (const SplitCase& c : kSplits) {
        UrlRequest u;
        const char* why = nullptr;
        bool ok = gurlsplit(c.url, std::strlen(c.url), &u, &why);
        EXPECT_EQ(ok, c.ok) << c.url;
        if (!ok) {
            EXPECT_TRUE(why && *why) << c.url;
            continue;
        }
        EXPECT_EQ(u.kind, c.kind) << c.url;
        EXPECT_EQ(u.name, c.name) << c.url;
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
    }
}

TEST(UrlSplit, HostTextOfNinetyNineCharactersAndNoMore)
{
    UrlRequest u;
    const char* why;
    std::string host(96, 'h');
    std::string url = "telnet://" + host + ":23"; // 99 characters of host text
    EXPECT_TRUE(gurlsplit(url.data(), url.size(), &u, &why));
    url = "telnet://" + host + "h:23";
    EXPECT_FALSE(gurlsplit(url.data(), url.size(), &u, &why));
    EXPECT_STREQ(why, *badaddress ? badaddress : "The address of the host is not valid");
    // Only the first 2,048 bytes are read: a NUL or the end stops the text.
    std::string withnul("telnet://host\0:99999", 20);
    EXPECT_TRUE(gurlsplit(withnul.data(), withnul.size(), &u, &why));
    EXPECT_EQ(u.port, "");
    std::string huge = "telnet://host:23/" + std::string(5000, 'x');
    EXPECT_TRUE(gurlsplit(huge.data(), huge.size(), &u, &why));
}

// The user is stored whole or not at all: a cut user would log in as someone else.
TEST(UrlSplit, UserOfAHundredAndTwentySevenCharactersAndNoMore)
{
    UrlRequest u;
    const char* why;
    std::string url = "ssh://" + std::string(127, 'u') + "@host";
    EXPECT_TRUE(gurlsplit(url.data(), url.size(), &u, &why));
    EXPECT_EQ(u.user.size(), 127u);
    url = "ssh://" + std::string(128, 'u') + "@host";
    EXPECT_FALSE(gurlsplit(url.data(), url.size(), &u, &why));
}

namespace {

std::vector<std::string> launched;
void recordlaunch(const char* url)
{
    launched.push_back(url);
}

} // namespace

TEST(UrlClick, OnlyWebFileTransferAndMailLinksGoToTheDesktop)
{
    setlaunchurlrecorder(recordlaunch);
    launched.clear();
    struct Case {
        const char* url;
        int32_t result;
    } cases[] = {
        {"https://example.org/", 0}, {"HTTP://EXAMPLE.ORG/", 0},    {"ftp://f.example/x", 0},
        {"mailto:a@example.org", 0}, {"file:///etc/passwd", -1},    {"javascript:alert(1)", -1},
        {"telnet://host", -1},       {"https://a\nb.example/", -1}, {"no scheme", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launchurl(c.url), c.result) << c.url;
    EXPECT_EQ(launched.size(), 4u);
    // A click shows the URL and asks: OK opens it, Cancel does not; a refused
    // scheme is never asked about.
    launched.clear();
    {
        DialogScript script;
        script.add("queryok", "", 0);
        script.add("queryok", "", 1);
        EXPECT_EQ(openurl("https://example.org/"), 0);
        EXPECT_TRUE(launched.empty());
        EXPECT_EQ(openurl("https://example.org/ok"), 0);
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0], "https://example.org/ok");
        ASSERT_EQ(script.prompts.size(), 2u);
        EXPECT_NE(script.prompts[1].find("https://example.org/ok"), std::string::npos);
        EXPECT_EQ(openurl("file:///etc/passwd"), -1);
        EXPECT_EQ(script.asked.size(), 2u);
        EXPECT_TRUE(script.unexpected.empty());
    }
    setlaunchurlrecorder(nullptr);
}

class UrlSessions : public ConfigEnv {
protected:
    DialogScript script;
    std::vector<std::string> alerts;
    static UrlSessions* self;
    static void record(const char* t) { self->alerts.push_back(t); }
    void (*savedalert)(const char*) = nullptr;

    void SetUp() override
    {
        ConfigEnv::SetUp();
        self = this;
        savedalert = conn_alerted;
        conn_alerted = record;
        myEvent.modifiers = optionKey; // the sessions are made, not connected
        start();
        // The settings file's defaults hold a user, a password, a key file and a connect macro.
        opensettings();
        for (auto [id, text] : {std::pair<int16_t, std::string>{135, "root"}, {134, "id_rsa"}}) {
            uint8_t p[256];
            ctopstr(text.c_str(), p, sizeof p);
            Handle h = newhandlefrom(p, size_t(p[0]) + 1);
            updateresource(h, rtype("str "), id, "");
            disposehandle(h);
        }
        std::string slot(256, '\0');
        slot[0] = char(255);
        Handle h = newhandlefrom(slot.data(), slot.size());
        updateresource(h, rtype("str "), 136, "");
        disposehandle(h);
        h = newhandlefrom("\0\0\0\0 Ahunter2", 12);
        updateresource(h, rtype("CONN"), 0, "");
        disposehandle(h);
        closesettings();
    }
    void TearDown() override
    {
        conn_alerted = savedalert;
        myEvent.modifiers = 0;
        ConfigEnv::TearDown();
    }
    int32_t open(const std::string& url)
    {
        Handle h = newhandlefrom(url.data(), url.size());
        int32_t rc = gurlparse(h);
        disposehandle(h);
        return rc;
    }
    std::string hostof(SessionRecord* s) { return s->hostspec ? reinterpret_cast<char*>(hptr(s->hostspec)) : ""; }
    std::string nameof(SessionRecord* s)
    {
        char n[64];
        ptocstr(s->name ? hptr(s->name) : nullptr, n, sizeof n);
        return n;
    }
};
UrlSessions* UrlSessions::self = nullptr;

TEST_F(UrlSessions, AConfirmedUrlOpensASessionWithoutTheStoredSecrets)
{
    struct Case {
        const char* url;
        uint16_t kind;
        const char* name;
        const char* host;
        uint32_t port;
        const char* user; // the URL's user, never the stored one
    } cases[] = {
        {"telnet://guest@127.0.0.1:2323/", kConnTelnet, "guest@127.0.0.1/2323", "127.0.0.1:2323", 2323, "guest"},
        {"ssh://127.0.0.1", kConnSsh, "127.0.0.1", "127.0.0.1", 22, ""},
        {"ssh://alice@127.0.0.1:2222", kConnSsh, "alice@127.0.0.1/2222", "127.0.0.1:2222", 2222, "alice"},
        {"ssh://bob:secret@127.0.0.1", kConnSsh, "bob@127.0.0.1", "127.0.0.1", 22, "bob"},
        {"tn3270://127.0.0.1", kConnTelnet, "127.0.0.1", "127.0.0.1", 23, ""},
    };
    for (const Case& c : cases) {
        int16_t before = conncount;
        script.add("queryok", "", 1);
        ASSERT_EQ(open(c.url), 0) << c.url;
        ASSERT_EQ(conncount, before + 1) << c.url;
        SessionRecord* s = emdp;
        EXPECT_EQ(s->kind, c.kind) << c.url;
        EXPECT_EQ(nameof(s), c.name) << c.url;
        EXPECT_EQ(hostof(s), c.host) << c.url;
        EXPECT_EQ(s->net.target.port, c.port) << c.url;
        EXPECT_EQ(s->fromurl, 1) << c.url;
        EXPECT_EQ(std::string(s->settings.username), c.user) << c.url;
        EXPECT_EQ(s->settings.keyfilepath[0], 0) << c.url;
        EXPECT_EQ(s->settings.autologinpassword[0], 0) << c.url;
        EXPECT_EQ(s->connectmacro, nullptr) << c.url;
        std::string port = std::to_string(c.port);
        EXPECT_NE(script.prompts.back().find(std::string("127.0.0.1")), std::string::npos);
        EXPECT_NE(script.prompts.back().find(port), std::string::npos) << script.prompts.back();
    }
    EXPECT_TRUE(script.unexpected.empty());
}

TEST_F(UrlSessions, DeclinedOrRefusedUrlsOpenNothing)
{
    int16_t before = conncount;
    script.add("queryok", "", 0);
    EXPECT_EQ(open("telnet://127.0.0.1:23"), 1) << "declined";
    EXPECT_EQ(conncount, before);
    for (const char* bad : {"telnet://127.0.0.1:99999", "telnet://..", "ssh://a;b"}) {
        EXPECT_EQ(open(bad), -1) << bad;
        EXPECT_EQ(conncount, before) << bad;
    }
    EXPECT_EQ(script.asked.size(), 1u) << "a refused URL asks nothing";
}

TEST_F(UrlSessions, ASavedSessionOfTheUrlsNameOpensWithoutAsking)
{
    std::string sessions = documents + "/Quorvel/Sessions";
    sessionvol = kMainVolume;
    sessiondir = dirid(sessions);
    makedoc(sessions, "saved.example", {{"LHST", 0, std::string("127.0.0.1", 10)}});
    makedoc(sessions, "guest@127.0.0.1/2323", {{"LHST", 0, std::string("127.0.0.1", 10)}});
    for (const char* url : {"telnet://saved.example/", "telnet://guest@127.0.0.1:2323"}) {
        int16_t before = conncount;
        ASSERT_EQ(open(url), 0) << url;
        ASSERT_EQ(conncount, before + 1) << url;
        EXPECT_EQ(emdp->fromurl, 1) << url;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(emdp->settings.docname + 1), emdp->settings.docname[0]),
                  std::string(url).find("guest") != std::string::npos ? "guest@127.0.0.1/2323" : "saved.example");
    }
    EXPECT_TRUE(script.asked.empty()) << "a saved session is the user's own: nothing to confirm";
    sessiondir = 0;
}

TEST_F(UrlSessions, MailAndFileUrlsOpenTextWindowsWithoutAsking)
{
    int16_t before = conncount;
    ASSERT_EQ(open("mailto:someone@example.org"), 0);
    ASSERT_EQ(conncount, before + 1);
    EXPECT_EQ(emdp->kind, kConnEditOnly);
    EXPECT_EQ(emdp->fromurl, 1);
    EXPECT_TRUE(script.asked.empty());
}

class ReceivedFiles : public ConfigEnv {
protected:
    std::string bin, opened, folder;
    std::string oldpath;
    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        bin = home.path + "/bin";
        opened = home.path + "/opened";
        folder = home.path + "/downloads";
        mkdir(bin.c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        // A stand-in for the desktop's opener: it notes what it was asked to open.
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
        chmod((bin + "/xdg-open").c_str(), 0755);
        oldpath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin + ":" + oldpath).c_str(), 1);
        emdp->settings.downvref = kMainVolume;
        emdp->settings.downdirid = dirid(folder);
    }
    void TearDown() override
    {
        setenv("PATH", oldpath.c_str(), 1);
        ConfigEnv::TearDown();
    }
    OSErr open(const char* name, unsigned mode = 0644)
    {
        std::string path = folder + "/" + name;
        std::ofstream(path) << "data";
        chmod(path.c_str(), mode);
        uint8_t p[64];
        ctopstr(name, p, sizeof p);
        return UnStuff(0, 0, p);
    }
    std::string log()
    {
        std::ifstream f(opened);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
};

TEST_F(ReceivedFiles, OnlyArchivesAreHandedToTheirApplication)
{
    EXPECT_EQ(appexists(), 1);
    EXPECT_EQ(open("bundle.tar.gz"), noErr);
    EXPECT_EQ(open("Archive.SIT"), noErr);
    struct Case {
        const char* name;
        unsigned mode; // 0: no such file is made
        OSErr err;
    } refused[] = {
        {"run.sh", 0644, permErr},    {"tool.zip", 0755, permErr}, {"launcher.desktop", 0644, permErr},
        {"notes.txt", 0644, permErr}, {"..", 0, bdNamErr},         {"a:b.zip", 0, bdNamErr},
        {"missing.zip", 0, fnfErr},
    };
    for (const Case& c : refused) {
        uint8_t p[64];
        ctopstr(c.name, p, sizeof p);
        EXPECT_EQ(c.mode ? open(c.name, c.mode) : UnStuff(0, 0, p), c.err) << c.name;
    }
    EXPECT_TRUE(waituntil([&] { return log().size() >= 2 * folder.size(); }, 10000, 10));
    EXPECT_EQ(log(), folder + "/bundle.tar.gz\n" + folder + "/Archive.SIT\n");
}

} // namespace
