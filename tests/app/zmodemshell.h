// ZMODEM against lrzsz through a shell at the far end of a session: the files
// every transport moves, the terminal's auto-start on the ZRQINIT header, and
// both directions driven by typing at the host's prompt, as a person does.
#pragma once
#include "app/connect_fixture.h"
#include "app/connection.h"
#include "core/connect.h"
#include "terminal/vtservices.h"
#include "transfer/xfer.h"
#include "transfer/zmodem.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zmodemtest {

using conntest::ConnTest;

inline std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Whether the shell at the far end of a local-shell session runs a command
// of its own: a child process of it still alive.  rz reads ahead of the "OO"
// that ends a session, so what is typed before it has gone is rz's to eat.
inline bool shellbusy(const SessionRecord* s)
{
    return testpeers::childrunning(s->net.childpid);
}

// The files every direction moves: the sizes that matter, the bytes every
// layer escapes (ZDLE, XON, XOFF, IAC, CR after '@'), and a name with blanks.
inline const std::vector<std::pair<std::string, std::string>>& testfiles()
{
    static std::vector<std::pair<std::string, std::string>> files;
    if (files.empty()) {
        std::mt19937 rng(33);
        std::string random(1 << 20, '\0');
        for (char& c : random)
            c = char(rng());
        std::string special;
        const char set[] = {'\x18', '\x11', '\x13', '\xff', '\r', '\x18', '\x18', '\x91', '\x93', '@', '\r', '\0'};
        for (int i = 0; i < 4000; i++)
            special += set[size_t(i) % sizeof set];
        std::string k128(128, 'q'), k1024;
        for (int i = 0; i < 1024; i++)
            k1024 += char(i);
        files = {{"empty", ""},
                 {"one", "1"},
                 {"f128", k128},
                 {"f1024", k1024},
                 {"random.bin", random},
                 {"special", special},
                 {"a name with blanks", "blanks in the name\r\n"}};
    }
    return files;
}

inline void writetestfiles(const std::string& folder)
{
    for (auto& [name, bytes] : testfiles())
        spit(folder + "/" + name, bytes);
}

// The names quoted for the host's shell.
inline std::string quotednames()
{
    std::string n;
    for (auto& [name, bytes] : testfiles())
        n += " '" + name + "'";
    return n;
}

// The name our sender gives a file on a Unix host: a blank becomes '_'.
inline std::string hostname(std::string name)
{
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

// Every test file arrived in `folder` equal to what was sent, without exec
// bits; `ours` when our sender sent them (named for the host).
inline void expectsame(const std::string& folder, const std::string& what, bool ours = false)
{
    for (auto [name, bytes] : testfiles()) {
        if (ours)
            name = hostname(name);
        struct stat st;
        ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0) << what << ": " << name << " did not arrive";
        EXPECT_TRUE(slurp(folder + "/" + name) == bytes) << what << ": " << name << " differs";
        EXPECT_EQ(st.st_mode & 0111, 0u) << what << ": " << name;
    }
}

// The terminal's auto-start: the ZRQINIT header in the received text starts a download.
inline void autostart(SessionRecord* s, const uint8_t* data, int32_t count)
{
    static const std::string header = std::string("**\x18"
                                                  "B") +
        std::string(14, '0') + "\r";
    std::string& seen = conntest::received()[s];
    size_t before = seen.size();
    seen.append(reinterpret_cast<const char*>(data), size_t(count));
    size_t at = seen.find(header, before > header.size() ? before - header.size() : 0);
    if (at != std::string::npos && !s->transferrequest) {
        size_t rest = at + header.size();
        std::string tail = seen.substr(rest);
        seen.resize(at);
        seen += "<ZRQINIT>";
        getcontext(s);
        vtzmodemstart(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    }
}

inline void downloadsto(SessionRecord* s, const std::string& folder)
{
    s->settings.downvref = kMainVolume;
    s->settings.downdirid = folderidforpath(folder);
}

// Runs the main loop's passes until the session's request has been served.
inline bool serve(SessionRecord* s, int ms = 120000)
{
    if (!ConnTest::pump([s] { return s->transferrequest != 0; }, ms))
        return false;
    zmodem_service();
    if (s->transferrequest)
        ADD_FAILURE() << "request " << s->transferrequest << " still pending";
    return s->transferrequest == 0;
}

// The host's sz sends every test file (from `src`) into `down`; `options` are sz's.
inline void hostsends(SessionRecord* s, const std::string& src, const std::string& down, const std::string& options,
                      const std::string& what)
{
    downloadsto(s, down);
    ConnTest::got(s).clear();
    ConnTest::type(s, "cd '" + src + "' && sz " + options + quotednames() + "; echo SZ-DONE-$?\r");
    ASSERT_TRUE(serve(s)) << what << ": sz did not start: " << ConnTest::got(s).substr(0, 600);
    EXPECT_TRUE(ConnTest::pump([s] { return ConnTest::got(s).find("SZ-DONE-0") != std::string::npos; }, 30000))
        << what << ": the prompt after the transfer reaches the screen: " << ConnTest::got(s).substr(0, 600);
    expectsame(down, what);
}

// Our sender types "rz" at the host's prompt in `up` and sends every file of `src` in one session.
inline void hostreceives(SessionRecord* s, const std::string& src, const std::string& up, const std::string& what)
{
    ConnTest::got(s).clear();
    // The marker is split so that the echoed command line does not hold it.
    ConnTest::type(s, "cd '" + up + "' && stty -echo && echo RE\"\"ADY\r");
    ASSERT_TRUE(ConnTest::pump([s] { return ConnTest::got(s).find("READY") != std::string::npos; }))
        << what << ": " << ConnTest::got(s);
    getcontext(s);
    s->transferrequest = kZmodemSend;
    autorzstring = 1;
    ASSERT_EQ(ZModemInit(), 0);
    const uint8_t folder[1] = {0};
    EXPECT_EQ(ZTransmit(folder, kMainVolume, folderidforpath(src)), 0) << what;
    s->transferrequest = kNoTransfer;
    autorzstring = 0;
    EXPECT_TRUE(ConnTest::pump(
        [&] {
            for (auto& [name, bytes] : testfiles())
                if (slurp(up + "/" + hostname(name)) != bytes)
                    return false;
            return true;
        },
        15000))
        << what;
    expectsame(up, what, true);
}

} // namespace zmodemtest
