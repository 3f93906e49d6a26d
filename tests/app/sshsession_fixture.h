// Shared set-up of the SSH session tests: SSH sessions opened through the
// connection code and pumped by the main loop's pass, a VT screen read
// directly, the engine's event log recorded, the login and host-key dialogs
// answered from a script, and a known-hosts folder of the test's own.
#pragma once
#include "app/connect_fixture.h"

#include "config/settingsfile.h"
#include "dialogs/dialogs.h"
#include "platform/files.h"
#include "ssh/knownhosts.h"
#include "ssh/sshciphers.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshmac.h"
#include "ssh/sshsession.h"
#include "terminal/screen.h"
#include "terminal/vt.h"
#include "terminal/terminal.h"
#include "app/connection.h"
#include "core/connect.h"
#include "ssh/ssh.h"

#include <functional>
#include <string>
#include <vector>

namespace sshtest {

// How the dialogs answer, and what they were asked.
struct Script {
    std::string username;               // typed into the user-name dialog
    std::string password;               // typed into the password dialog
    std::vector<std::string> passwords; // typed first, one per asking, before `password`
    int passwordanswer = 0;             // 0 OK, 1 Cancel
    int usernameanswer = 0;
    int hostkeyanswer = 2;               // 0 refuse, 1 once, 2 remember
    std::vector<std::string> kbdanswers; // one per prompt, reused for every round
    bool kbdcancel = false;
    std::string newpassword;
    int newpasswordanswer = -1;
    // Run inside every dialog, while the session waits (other sessions may run meanwhile).
    std::function<void()> whileasked;

    int passwordasks = 0, usernameasks = 0, kbdasks = 0, newpasswordasks = 0;
    int newkeyasks = 0, changedkeyasks = 0;
    std::vector<std::string> prompts; // every keyboard-interactive prompt shown
    std::string fingerprint;          // the last one shown
};

inline Script& script()
{
    static Script s;
    return s;
}
inline std::vector<std::string>& logs()
{
    static std::vector<std::string> l;
    return l;
}

inline void asked()
{
    if (script().whileasked)
        script().whileasked();
}
inline int32_t usernamescript(const char*, char* name)
{
    script().usernameasks++;
    asked();
    std::snprintf(name, 256, "%s", script().username.c_str());
    return script().usernameanswer;
}
inline int32_t passwordscript(const char*, char* user, char* password)
{
    script().passwordasks++;
    asked();
    if (!user[0])
        std::snprintf(user, 256, "%s", script().username.c_str());
    size_t n = size_t(script().passwordasks - 1);
    const std::string& typed = n < script().passwords.size() ? script().passwords[n] : script().password;
    std::snprintf(password, 256, "%s", typed.c_str());
    return script().passwordanswer;
}
inline int32_t newpasswordscript(const char*, char* buffer)
{
    script().newpasswordasks++;
    asked();
    std::snprintf(buffer, 256, "%s", script().newpassword.c_str());
    return script().newpasswordanswer;
}
inline int32_t kbdscript(PromptList* p)
{
    script().kbdasks++;
    asked();
    for (size_t i = 0; i < p->n_prompts; i++) {
        script().prompts.emplace_back(p->prompts[i]->prompt);
        std::string a = i < script().kbdanswers.size() ? script().kbdanswers[i] : std::string();
        std::snprintf(p->prompts[i]->result, p->prompts[i]->result_size, "%s", a.c_str());
    }
    return script().kbdcancel ? 0 : 1;
}
inline int32_t hostkeyscript(int16_t changed, const char* fingerprint)
{
    (changed ? script().changedkeyasks : script().newkeyasks)++;
    script().fingerprint = fingerprint;
    asked();
    return script().hostkeyanswer;
}
inline void recordlog(const char* text)
{
    logs().emplace_back(text);
}

// Channel data reaches both the recorder and the session's screen.
inline void deliverboth(SessionRecord* s, const uint8_t* data, int32_t count)
{
    conntest::capture(s, data, count);
    if (s->term.input.str && charp)
        s->term.input.str(data, size_t(count));
}

// The log recorder and the dialogs' script on, or off again.
inline void scripthooks(bool on)
{
    ssh_loghook = on ? recordlog : nullptr;
    queryusername_script = on ? usernamescript : nullptr;
    queryuserpassword_script = on ? passwordscript : nullptr;
    querynewpassword_script = on ? newpasswordscript : nullptr;
    get_userpass_input_script = on ? kbdscript : nullptr;
    queryhostkey_script = on ? hostkeyscript : nullptr;
}

struct SshTest : conntest::ConnTest {
    testpeers::TempDir secure;
    int16_t savedsecurevol = 0;
    int32_t savedsecuredir = 0;

    void SetUp() override
    {
        ConnTest::SetUp();
        conn_emulatorinput = deliverboth;
        script() = Script();
        logs().clear();
        scripthooks(true);
        knownhostslist.clear();
        savedsecurevol = securevol;
        savedsecuredir = securedir;
        securevol = kMainVolume;
        securedir = folderidforpath(secure.path);
    }
    void TearDown() override
    {
        for (int i = conncount - 1; i >= 0; i--) {
            getcontext(conns[i]);
            ssh_free();
        }
        ConnTest::TearDown();
        scripthooks(false);
        knownhostslist.clear();
        securevol = savedsecurevol;
        securedir = savedsecuredir;
    }

    // A 24 x 80 VT screen for the current session.
    static void makescreen(SessionRecord* s, int rows = 24, int cols = 80)
    {
        getcontext(s);
        s->term.screen.screenrows = uint16_t(rows);
        linelength = uint16_t(cols);
        setcolormask();
        ASSERT_EQ(vt100reset(), 0);
        s->term.input.str = vt100str;
        s->term.input.chr = vt100;
        mode = kModeVt;
        vtmode = kVtGround;
        wrap_around = 1;
    }
    // An SSH session to 127.0.0.1:port as `user`, with a screen, opening.
    SessionRecord* opensession(int port, const std::string& user)
    {
        SessionRecord* s = newsession(kConnSsh, "127.0.0.1:" + std::to_string(port));
        std::snprintf(s->settings.username, sizeof s->settings.username, "%s", user.c_str());
        makescreen(s);
        EXPECT_EQ(openconn(s), 0);
        return s;
    }
    static bool running(SessionRecord* s) { return s->ssh && s->ssh->state == kSshRunning; }
    static bool logged(const std::string& text)
    {
        for (const auto& l : logs())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    static std::string alllogs()
    {
        std::string all;
        for (const auto& l : logs())
            all += l + "\n";
        return all;
    }
    // The screen's rows without trailing blanks, joined by LF.
    static std::string screen(SessionRecord* s)
    {
        SessionRecord* was = emdp;
        getcontext(s);
        std::string out;
        const uint8_t* p = s->term.screen.screenchars;
        for (int r = 0; p && r < s->term.screen.screenrows; r++) {
            std::string t(reinterpret_cast<const char*>(emrowchars(s->term.screen, r)), linelength);
            size_t end = t.find_last_not_of(' ');
            out += (end == std::string::npos ? std::string() : t.substr(0, end + 1)) + "\n";
        }
        getcontext(was);
        return out;
    }
    // Keys typed into the session through its put-byte slot, each refused byte tried again.
    static bool typekeys(SessionRecord* s, const std::string& text, int ms = 15000)
    {
        size_t i = 0;
        bool ok = pump(
            [&] {
                getcontext(s);
                while (i < text.size() && s->transport.putbyte(uint8_t(text[i])) == 0)
                    i++;
                s->transport.flush();
                return i == text.size();
            },
            ms);
        return ok;
    }
    // The session's connection has ended and been wrapped up.
    static bool gone(SessionRecord* s)
    {
        return !s->connected && !s->net.connecting && !s->net.openpending && s->net.closereason == 0 && !s->ssh;
    }
};

// Sessions against one of the scripted servers of tests/fixtures/ssh (a
// Python program that prints its port, then what it is told and does).
struct ScriptedServerTest : SshTest {
    conntest::Peer peer;
    int port = 0;

    // Starts tests/fixtures/ssh/`program` with `options`; `needs` names what
    // it wants when it does not start.
    void startscripted(const std::string& program, const std::vector<std::string>& options, const char* needs)
    {
        peer.stop();
        std::vector<std::string> argv = {"/usr/bin/python3", testpeers::sourcedir() + "/tests/fixtures/ssh/" + program};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(peer.start(argv));
        ASSERT_TRUE(peer.waitoutput("\n", 30000)) << program << " did not start (" << needs << "?)";
        port = std::stoi(peer.output());
        script().password = "secret";
        script().username = "tester";
    }
    bool peersaid(const std::string& text, int ms = 15000)
    {
        return pump([&] { return peer.output().find(text) != std::string::npos; }, ms);
    }
    SessionRecord* open(const std::function<void(SessionRecord*)>& settings = nullptr)
    {
        conntest::received().clear();
        SessionRecord* s = newsession(kConnSsh, "127.0.0.1:" + std::to_string(port));
        std::snprintf(s->settings.username, sizeof s->settings.username, "tester");
        if (settings)
            settings(s);
        makescreen(s);
        EXPECT_EQ(openconn(s), 0);
        return s;
    }
    SessionRecord* login(const std::function<void(SessionRecord*)>& settings = nullptr)
    {
        SessionRecord* s = open(settings);
        EXPECT_TRUE(pump([s] { return running(s) || gone(s); }, 30000)) << alllogs() << peer.output();
        EXPECT_TRUE(running(s)) << alllogs() << "\npeer:\n" << peer.output();
        return s;
    }
    bool seen(SessionRecord* s, const std::string& text, int ms = 15000)
    {
        return pump([&] { return got(s).find(text) != std::string::npos; }, ms);
    }
};

} // namespace sshtest
