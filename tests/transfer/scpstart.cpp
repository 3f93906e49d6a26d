// The start of an SCP transfer against a scripted stream: after the typed
// command's echo a shell may send a terminal's noise (bash's bracketed-paste
// switch, a window title, a carriage return), and under load the prompt and
// the typed line redrawn late, before the remote program's first record,
// even in the same read.  All of it is shown and skipped; a receive that gets
// no record at all fails and says what came.
#include "transfer/scp.h"

#include "support/peers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testpeers::TempDir;

// What the peer sends, piece by piece; a silence of a number of
// milliseconds between pieces is a Gap.  The clock is the engine's own
// waits: a read that waits less than what is left of a gap times out.
struct Gap {
    int32_t ms;
};

struct Piece {
    std::string bytes;
    int32_t gap = 0;
    Piece(const char* b) : bytes(b) { }
    Piece(std::string b) : bytes(std::move(b)) { }
    Piece(Gap g) : gap(g.ms) { }
};

struct Script {
    std::vector<Piece> pieces;
    size_t at = 0;
    std::string sent, shown;

    static int32_t recv(void* ctx, uint8_t* into, int32_t room, int32_t ms)
    {
        auto* s = static_cast<Script*>(ctx);
        while (s->at < s->pieces.size()) {
            Piece& p = s->pieces[s->at];
            if (p.gap > 0) {
                if (ms < p.gap) {
                    p.gap -= ms;
                    return 0;
                }
                ms -= p.gap;
                s->at++;
                continue;
            }
            size_t n = std::min(p.bytes.size(), size_t(room));
            std::memcpy(into, p.bytes.data(), n);
            p.bytes.erase(0, n);
            if (p.bytes.empty())
                s->at++;
            return int32_t(n);
        }
        return -1; // the connection ended
    }
    static int32_t send(void* ctx, const uint8_t* bytes, size_t count)
    {
        static_cast<Script*>(ctx)->sent.append(reinterpret_cast<const char*>(bytes), count);
        return 0;
    }
    static void show(void* ctx, const uint8_t* bytes, size_t count)
    {
        static_cast<Script*>(ctx)->shown.append(reinterpret_cast<const char*>(bytes), count);
    }

    ScpEngine engine()
    {
        ScpEngine e;
        e.ch = {recv, send, show, nullptr, nullptr, this};
        e.readlimit = 20000;
        return e;
    }
};

std::string readfile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const std::string kEcho = "sh -c '...'\r\n";
const std::string kPaste = "\x1b[?2004l\r";
const std::string kFile = std::string("C0644 3 f\nabc\0", 14);
const std::string kRedrawn = "\x1b[?2004h$ sh -c '...'\r\n\x1b[?2004l\r";
// Longer than a receive waits for the remote program once the shell has spoken.
const Gap silence{6000};

// A receive's error when no record came: the last bytes that did, in hex.
std::string norecord(const std::string& came)
{
    std::string hex = came.size() > 48 ? "..." : "";
    for (size_t i = came.size() > 48 ? came.size() - 48 : 0; i < came.size(); i++) {
        char b[4];
        snprintf(b, sizeof b, "%s%02x", hex.empty() ? "" : " ", static_cast<unsigned char>(came[i]));
        hex += b;
    }
    return "The host's scp sent no record (what came: " + hex + ")";
}

struct ReceiveCase {
    const char* what;
    std::vector<Piece> after; // what comes once the receive has said it is ready
    const char* file;         // what f holds afterwards (nullptr: no file)
    std::string fatal;        // "" when the transfer ended without one
    std::string sent;         // the receive's bytes to the peer
    const char* shows;        // a piece of what reached the screen
};

TEST(ScpStart, NoiseBeforeTheFirstRecordIsShownAndSkipped)
{
    const std::string zero(1, '\0');
    const ReceiveCase cases[] = {
        {"bracketed paste off", {kPaste + kFile + "$ "}, "abc", "", zero + zero + zero, "\x1b[?2004l\r"},
        {"a title then paste off",
         {"\x1b]0;me@host: ~\a" + kPaste + kFile + "$ "},
         "abc",
         "",
         zero + zero + zero,
         "\x1b]0;me@host: ~\a"},
        {"a title ended by ESC backslash", {"\x1b]2;t\x1b\\" + kFile + "$ "}, "abc", "", zero + zero + zero, "t"},
        {"a carriage return and a bell", {"\r\a" + kFile + "$ "}, "abc", "", zero + zero + zero, "\a"},
        {"a two-byte escape", {"\x1b=" + kFile + "$ "}, "abc", "", zero + zero + zero, "\x1b="},
        {"noise, then a cooked echo of the ready byte",
         {kPaste + "^@" + kFile + "$ "},
         "abc",
         "",
         zero + zero + zero,
         "\x1b[?2004l"},
        {"noise, then a bad record",
         {kPaste + "C07a4 3 m\n"},
         nullptr,
         "Protocol error: Illegal file descriptor format",
         zero + "\x02Protocol error: Illegal file descriptor format\n",
         "Fatal:"},
        {"noise, then the shell's words, then silence",
         {kPaste + "sh: 1: scp: not found\r\n$ ", silence},
         nullptr,
         norecord(kPaste + "sh: 1: scp: not found\r\n$ "),
         zero,
         "not found"},
        {"the shell's words, then the connection ends",
         {"sh: 1: scp: not found\r\n"},
         nullptr,
         norecord("sh: 1: scp: not found\r\n"),
         zero,
         "not found"},
        {"a prompt, then silence", {"$ ", silence}, nullptr, norecord("$ "), zero, "$ "},
        {"an escape that begins no sequence",
         {"\x1b\x01"
          "C0644 3 f\n",
          silence},
         nullptr,
         norecord("\x1b\x01"
                  "C0644 3 f\n"),
         zero,
         "\x1b"},
        {"a sequence cut off", {"\x1b[?20"}, nullptr, "Cancelled", zero, "\x1b[?20"},
        {"a title that never ends",
         {"\x1b]0;" + std::string(600, 't') + kFile, silence},
         nullptr,
         norecord("\x1b]0;" + std::string(600, 't') + kFile),
         zero,
         "ttt"},
        // The shell drew its prompt and the typed line again only once it read
        // the line, after the receive had said it was ready.
        {"a prompt and the line redrawn late", {kRedrawn + kFile + "$ "}, "abc", "", zero + zero + zero, "$ sh -c"},
        {"the ready byte echoed inside a late prompt",
         {"\x1b[?2004h$ ^@sh -c '...'\r\n" + kFile + "$ "},
         "abc",
         "",
         zero + zero + zero,
         "$ sh -c"},
        {"a bare line feed first", {"\n" + kFile + "$ "}, "abc", "", zero + zero + zero, "\n"},
        {"a late prompt, then a warning",
         {kRedrawn + "\x01scp: r: No such file or directory\n$ "},
         nullptr,
         "",
         zero,
         "No such file"},
        {"a record letter inside the shell's words is not a record",
         {"$ echo Cx\r\n" + kFile + "$ "},
         "abc",
         "",
         zero + zero + zero,
         "echo Cx"},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir into;
        Script s;
        s.pieces = {kEcho, Gap{300}};
        s.pieces.insert(s.pieces.end(), c.after.begin(), c.after.end());
        ScpEngine e = s.engine();
        int32_t result = scprunreceive(&e, into.path);
        EXPECT_EQ(e.fatal, c.fatal) << s.shown;
        EXPECT_EQ(result, c.fatal.empty() ? 0 : -1);
        EXPECT_EQ(s.sent, c.sent);
        EXPECT_NE(s.shown.find(c.shows), std::string::npos) << s.shown;
        struct stat st;
        if (c.file)
            EXPECT_EQ(readfile(into.path + "/f"), c.file);
        else
            EXPECT_NE(stat((into.path + "/f").c_str(), &st), 0) << "nothing is written";
        EXPECT_NE(stat((into.path + "/m").c_str(), &st), 0);
    }
}

struct SendCase {
    const char* what;
    std::vector<Piece> before; // what comes between the echo and the sink's ready byte
    const char* fatal;
};

TEST(ScpStart, NoiseIsNotTheShellSpeakingWhileASendWaitsForTheSink)
{
    const SendCase cases[] = {
        {"nothing", {}, ""},
        {"paste off, then a slow start", {kPaste, Gap{6000}}, ""},
        {"a title, then a slow start", {"\x1b]0;me@host\a", Gap{6000}}, ""},
        {"the shell's words, then silence", {"sh: 1: scp: not found\r\n$ ", Gap{6000}}, "The host's scp did not start"},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir from;
        std::ofstream(from.path + "/f", std::ios::binary) << "abc";
        chmod((from.path + "/f").c_str(), 0644);
        Script s;
        s.pieces = {kEcho};
        s.pieces.insert(s.pieces.end(), c.before.begin(), c.before.end());
        // The sink: ready, then an answer to the time, file and data, then to the end.
        s.pieces.push_back(std::string(4, '\0'));
        s.pieces.push_back(std::string(1, '\0') + "$ ");
        ScpEngine e = s.engine();
        int32_t result = scprunsend(&e, from.path, "f");
        EXPECT_EQ(e.fatal, c.fatal) << s.shown;
        EXPECT_EQ(result, *c.fatal ? -1 : 0);
        if (*c.fatal)
            continue;
        EXPECT_NE(s.sent.find(std::string("C0644 3 f\nabc\0E\n", 16)), std::string::npos) << s.sent;
    }
}

} // namespace
