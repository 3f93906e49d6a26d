// The known-hosts store: which lines are taken, how a host's key is found
// known, new or changed, the questions asked, and the lines written.
#include "config/settingsfile.h"
#include "core/connect.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/files.h"
#include "ssh/knownhosts.h"
#include "ssh/ssh.h"
#include "support/peers.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

// Exercises the known-hosts store through a connection whose host, address and port the fixture
// sets directly. SetUp points the security folder at a temporary directory and routes alerts and
// host-key questions to static recorders, since the hooks are plain function pointers that carry
// no object. A typical test fills the list or sets a host, calls getcontext to select the
// connection, then verifies or adds a key. It then checks the list in memory, the file on disk and
// the recorded alerts. The list, hooks and folder ids are globals, so TearDown has to undo what
// SetUp changed.
struct KnownHosts : ::testing::Test {
    testpeers::TempDir dir;
    SessionRecord* s = nullptr;
    int16_t savedvol = 0;
    int32_t saveddir = 0;
    static inline std::vector<std::string> alerts;
    // SetUp leaves this value alone, so a test that reaches the question sets it first.
    static inline int answer = 0;
    // Index 0 counts questions about a new key, index 1 questions about a changed one.
    static inline int asked[2] = {0, 0};

    static void recordalert(const char* text) { alerts.emplace_back(text); }
    static int32_t hostkeyscript(int16_t changed, const char*)
    {
        asked[changed ? 1 : 0]++;
        return answer;
    }
    void (*savedalert)(const char*) = nullptr;

    void SetUp() override
    {
        knownhostslist.clear();
        alerts.clear();
        asked[0] = asked[1] = 0;
        savedalert = conn_alerted;
        conn_alerted = recordalert;
        queryhostkey_script = hostkeyscript;
        savedvol = securevol;
        saveddir = securedir;
        securevol = kMainVolume;
        securedir = folderidforpath(dir.path);
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        s->kind = kConnSsh;
        // The mixed case is deliberate: tests that keep this host also show that names are written
        // in lower case.
        host("Example.COM", "192.0.2.7", 22);
    }
    void TearDown() override
    {
        releaseconn(s, 0);
        knownhostslist.clear();
        conn_alerted = savedalert;
        queryhostkey_script = nullptr;
        securevol = savedvol;
        securedir = saveddir;
    }
    // The port is not parsed out of the text, so callers keep the two in step: "example.com:2222"
    // goes with port 2222.
    void host(const std::string& text, const char* address, uint32_t port)
    {
        disposehandle(s->hostspec);
        // The extra byte keeps the terminating NUL inside the handle.
        s->hostspec = newhandlefrom(text.c_str(), text.size() + 1);
        inet_pton(AF_INET, address, &s->net.target.numeric);
        s->net.target.port = port;
    }
    // A missing file reads as an empty string, so empty() also serves as the check that nothing
    // was written. Binary mode keeps the carriage returns that end the stored lines.
    std::string file(const char* name)
    {
        std::ifstream f(dir.path + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(KnownHosts, OnlyWholeLinesWithThreeTokensAreTaken)
{
    // Carriage return and line feed both end a line, and the empty line between them in "\r\n"
    // adds no entry. Dropped are the line with two tokens, the one starting with a space, the
    // comment and the 9000-character one, though that has three tokens. What follows the 0xff byte
    // gives no entry of its own.
    knownhosts_addtext("example.com ssh-dss AAAA 1024 aa:bb\r\n"
                       "two tokens\n"
                       " example.com ssh-dss BBBB\n"
                       "# example.com ssh-dss CCCC\n"
                       "example.com,192.0.2.7 1024 35 12345 1024 cc:dd\r"
                       "[example.com]:2222 ssh-dss DDDD\n" +
                       std::string(9000, 'x') +
                       " y z\n"
                       "tabbed\tssh-dss\tEEEE\n"
                       "after ssh-dss FFFF\xff"
                       "never ssh-dss GGGG\n");
    ASSERT_EQ(knownhostslist.size(), 5u);
    EXPECT_EQ(knownhostslist[0], (KnownHostsLine{"example.com", "ssh-dss", "AAAA", "1024", "aa:bb"}));
    // Tokens keep their file order, so an SSH-1 line has its bit count where an SSH-2 line has the
    // key type.
    EXPECT_EQ(knownhostslist[1][1], "1024");
    EXPECT_EQ(knownhostslist[2][0], "[example.com]:2222");
    EXPECT_EQ(knownhostslist[3], (KnownHostsLine{"tabbed", "ssh-dss", "EEEE"}));
    EXPECT_EQ(knownhostslist[4][0], "after");
}

TEST_F(KnownHosts, KeysAreKnownNewOrChanged)
{
    struct Case {
        const char* lines;
        const char* host;
        uint32_t port;
        // 0 means the key is known, 1 that no line speaks for this host and key type, 2 that a
        // line for the host holds a different key. One matching line is enough for 0, even after a
        // line that differs.
        int32_t result;
    } cases[] = {
        {"example.com ssh-dss AAAA\n", "Example.COM", 22, 0},
        {"EXAMPLE.com ssh-dss AAAA\n", "example.com", 22, 0},
        {"example.com ssh-dss BBBB\n", "example.com", 22, 2},
        {"other.org ssh-dss BBBB\n", "example.com", 22, 1},
        {"example.com ssh-dss BBBB\nexample.com ssh-dss AAAA\n", "example.com", 22, 0},
        {"example.com 1024 35 999\n", "example.com", 22, 1}, // an SSH-1 key is not this one
        {"example.*,!example.com ssh-dss BBBB\n", "example.com", 22, 1},
        {"EXAMPLE.* ssh-dss BBBB\n", "example.com", 22, 2},
        {"*.com ssh-dss BBBB\n", "example.com", 22, 1},              // a line must start with a letter or digit
        {"example.com ssh-dss AAAA\n", "example.com:2222", 2222, 1}, // another port is another host
        {"[example.com]:2222 ssh-dss AAAA\n", "example.com:2222", 2222, 0},
        {"[example.com]:2222 ssh-dss AAAA\n", "example.com", 22, 1},
        {"", "example.com", 22, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + " for " + c.host);
        knownhostslist.clear();
        knownhosts_addtext(c.lines);
        host(c.host, "192.0.2.7", c.port);
        // verify_host_key takes no connection argument, so the connection has to be selected
        // first.
        getcontext(s);
        EXPECT_EQ(verify_host_key("ssh-dss", "AAAA"), c.result);
    }
}

TEST_F(KnownHosts, AnswersDecideAndOnlyTheLastOneStores)
{
    struct Case {
        // 0 and -1 both refuse the key, 1 accepts it for this session only, and 2 accepts and
        // stores it.
        int answer;
        int32_t goon; // 0 goes on
        bool stored;
    } cases[] = {{0, 1, false}, {1, 0, false}, {-1, 1, false}, {2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        knownhostslist.clear();
        // Both the list and the file are emptied, so the key is new again and whatever is found
        // below was stored by this case.
        std::remove((dir.path + "/known_hosts2.Quorvel").c_str());
        answer = c.answer;
        getcontext(s);
        EXPECT_EQ(verify_ssh_host_key("ssh-dss", "AAAA", 0, "1024 aa:bb") != 0, c.goon != 0);
        EXPECT_EQ(!knownhostslist.empty(), c.stored);
        EXPECT_EQ(!file("known_hosts2.Quorvel").empty(), c.stored);
    }
    EXPECT_EQ(asked[0], 4);
    // A stored key is known from then on; a changed one asks the other question.
    getcontext(s);
    // This relies on the storing answer being last in the table: its key is still in the list, so
    // the call returns 0.
    EXPECT_EQ(verify_ssh_host_key("ssh-dss", "AAAA", 0, "1024 aa:bb"), 0);
    answer = 0;
    // Same host and key type with another key, so the changed-key question is asked, and answer 0
    // refuses.
    EXPECT_NE(verify_ssh_host_key("ssh-dss", "ZZZZ", 0, "1024 ee:ff"), 0);
    EXPECT_EQ(asked[1], 1);
}

TEST_F(KnownHosts, LinesWrittenNameTheHostAndItsAddress)
{
    struct Case {
        const char* host;
        const char* address;
        uint32_t port;
        // The host comes first, then its address after a comma, unless the host text is itself the
        // address. A port other than 22 puts both names in brackets with the port after them.
        const char* line;
    } cases[] = {
        {"Example.COM", "192.0.2.7", 22, "example.com,192.0.2.7 ssh-dss AAAA 1024 aa:bb\r"},
        {"192.0.2.9", "192.0.2.9", 22, "192.0.2.9 ssh-dss AAAA 1024 aa:bb\r"},
        {"example.com:2222", "192.0.2.7", 2222, "[example.com]:2222,[192.0.2.7]:2222 ssh-dss AAAA 1024 aa:bb\r"},
        {"192.0.2.9 2200", "192.0.2.9", 2200, "[192.0.2.9]:2200 ssh-dss AAAA 1024 aa:bb\r"},
    };
    // The file is appended to from case to case, so the lines pile up here and are compared with
    // the end of the file, past its header.
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        host(c.host, c.address, c.port);
        getcontext(s);
        addkeytohosts("ssh-dss", "AAAA", 0, "1024 aa:bb");
        expected += c.line;
        std::string f = file("known_hosts2.Quorvel");
        EXPECT_EQ(f.substr(f.size() - expected.size()), expected);
        EXPECT_EQ(verify_host_key("ssh-dss", "AAAA"), 0) << "the list holds it as well";
    }
    std::string f = file("known_hosts2.Quorvel");
    // rfind with position 0 can match only at the start of the file.
    EXPECT_EQ(f.rfind("#\r# The format of each known_hosts entry is:\r", 0), 0u) << "a new file starts with its header";
    struct stat st;
    ASSERT_EQ(stat((dir.path + "/known_hosts2.Quorvel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(alerts.empty());

    // SSH-1 keys go to their own file.
    addkeytohosts("35", "12345", 1024, "1024 cc:dd");
    EXPECT_NE(file("known_hosts.Quorvel").find(" 1024 35 12345 1024 cc:dd\r"), std::string::npos);
}

TEST_F(KnownHosts, HostTextsThatWouldReadAsPatternsAreNotWritten)
{
    // Comma, star, question mark and exclamation mark have a meaning in a host pattern, so a line
    // with such a name could match other hosts or exclude its own. Each name must give one alert
    // and leave both list and file untouched.
    for (const char* bad : {"a,b", "a*", "h?st", "!host"}) {
        SCOPED_TRACE(bad);
        alerts.clear();
        knownhostslist.clear();
        disposehandle(s->hostspec);
        s->hostspec = newhandlefrom(bad, std::strlen(bad) + 1);
        getcontext(s);
        addkeytohosts("ssh-dss", "AAAA", 0, "1024 aa:bb");
        EXPECT_EQ(alerts.size(), 1u);
        EXPECT_TRUE(knownhostslist.empty());
    }
    EXPECT_TRUE(file("known_hosts2.Quorvel").empty());
}

TEST_F(KnownHosts, NoSecurityFolderAlertsAndTheKeyIsNotKept)
{
    securedir = 0;
    getcontext(s);
    addkeytohosts("ssh-dss", "AAAA", 0, "1024 aa:bb");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Can't save key: the settings folder has no 'Security' folder");
    // A key that could not be saved is not kept in memory either, so the store never knows more
    // than the file does.
    EXPECT_TRUE(knownhostslist.empty());
}

TEST_F(KnownHosts, AFileThatCannotBeWrittenIsNamedByItsPath)
{
    // Opening a folder for writing fails even for root, so the test does not depend on the user's
    // rights.
    ASSERT_EQ(mkdir((dir.path + "/known_hosts2.Quorvel").c_str(), 0700), 0); // a folder where the file goes
    getcontext(s);
    addkeytohosts("ssh-dss", "AAAA", 0, "1024 aa:bb");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Can't save key in '" + dir.path + "/known_hosts2.Quorvel' file");
    EXPECT_TRUE(knownhostslist.empty());
}

// Start-up finds the settings folder's Security folder (making it when missing), so a key accepted
// and saved in the first session is written there and known to the next run.
TEST_F(KnownHosts, StartUpSetsUpTheSecurityFolderOfTheSettingsFolder)
{
    struct Case {
        const char* name;
        bool present;
    } cases[] = {{"present", true}, {"missing", false}};
    // The fixture restores only the security folder ids, so this test saves the settings folder
    // ids itself.
    int16_t wasvol = setresvol;
    int32_t wasdir = setresdir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpeers::TempDir settings;
        std::string security = settings.path + "/Security";
        if (c.present) {
            ASSERT_EQ(mkdir(security.c_str(), 0700), 0);
            // This earlier entry shows that start-up also loads the folder: the list then holds
            // one line, against none when the folder was missing.
            std::ofstream(security + "/known_hosts2.Quorvel", std::ios::binary) << "old.example ssh-dss OOOO\r";
        }
        knownhostslist.clear();
        alerts.clear();
        setresvol = kMainVolume;
        setresdir = folderidforpath(settings.path);
        // With the id cleared, start-up has to find or make the folder by itself.
        securedir = 0;
        buildcertificates();
        EXPECT_EQ(pathforfolderid(securevol, securedir), security);
        struct stat st { };
        ASSERT_EQ(stat(security.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(knownhostslist.size(), c.present ? 1u : 0u);
        getcontext(s);
        addkeytohosts("ssh-dss", "AAAA", 0, "1024 aa:bb");
        // The message is evaluated only when the check fails, so alerts[0] is not touched while
        // the list is empty.
        EXPECT_TRUE(alerts.empty()) << alerts[0];
        std::ifstream f(security + "/known_hosts2.Quorvel", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_NE(ss.str().find("example.com,192.0.2.7 ssh-dss AAAA 1024 aa:bb\r"), std::string::npos) << ss.str();
    }
    setresvol = wasvol;
    setresdir = wasdir;
}

TEST_F(KnownHosts, StartUpLoadsOnlyKnownHostsFiles)
{
    auto write = [&](const char* name, const char* text) {
        std::ofstream(dir.path + "/" + name, std::ios::binary) << text;
    };
    // Names that begin with known_hosts are loaded, with either line ending. The other two files
    // hold well-formed lines, so only their names can keep them out.
    write("known_hosts2.Quorvel", "a.example ssh-dss AAAA\r");
    write("known_hosts", "b.example ssh-dss BBBB\n");
    write("notes.txt", "c.example ssh-dss CCCC\n");
    write("._known_hosts2", "d.example ssh-dss DDDD\n");
    buildcertificates();
    std::vector<std::string> hosts;
    for (const auto& l : knownhostslist)
        hosts.push_back(l[0]);
    // Folder listings come in no fixed order, so the names are sorted before the comparison.
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(loadcertificatefile(dir.path + "/missing"), -1);
}

} // namespace
