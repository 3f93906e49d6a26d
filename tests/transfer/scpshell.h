// Shared set-up of the SCP tests: a session whose shell takes the typed
// command, a channel over the bytes it receives, and file trees compared by
// content, mode and modification time.
#pragma once
#include "app/connect_fixture.h"
#include "config/sessionconfig.h"
#include "transfer/scp.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace scptest {

using conntest::ConnTest;

inline std::string readfile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writefile(const std::string& path, const std::string& bytes, unsigned mode, int64_t mtime)
{
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
    timespec ts[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

inline std::string randombytes(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(g());
    return s;
}

// Bytes in hex, for a failure's message.
inline std::string hexof(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        char b[4];
        snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

// Every entry below a folder, by relative path: "d" or "f" + contents, mode
// and mtime; the AppleDouble files that keep received files' types are not entries.
inline std::map<std::string, std::string> tree(const std::string& root, const std::string& rel = "")
{
    std::map<std::string, std::string> out;
    DIR* d = opendir((root + rel).c_str());
    if (!d)
        return out;
    while (dirent* de = readdir(d)) {
        std::string n = de->d_name;
        if (n == "." || n == ".." || n.compare(0, 2, "._") == 0)
            continue;
        std::string path = root + rel + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        std::ostringstream v;
        v << (S_ISDIR(st.st_mode) ? "d" : "f") << std::oct << (st.st_mode & 07777) << std::dec << " t"
          << st.st_mtim.tv_sec;
        if (S_ISREG(st.st_mode))
            v << " " << std::hash<std::string>()(readfile(path)) << "/" << st.st_size;
        out[rel + "/" + n] = v.str();
        if (S_ISDIR(st.st_mode)) {
            auto sub = tree(root, rel + "/" + n);
            out.insert(sub.begin(), sub.end());
        }
    }
    closedir(d);
    return out;
}

// A name as it reaches a Unix host: blanks as '_'.
inline std::string hostform(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// A tree as it reaches a Unix host: the same entries under their names in host form.
inline std::map<std::string, std::string> hostform(const std::map<std::string, std::string>& t)
{
    std::map<std::string, std::string> out;
    for (auto& [k, v] : t)
        out[hostform(k)] = v;
    return out;
}

inline std::string describe(const std::map<std::string, std::string>& t)
{
    std::string s;
    for (auto& [k, v] : t)
        s += k + " " + v + "\n";
    return s;
}

// The tree of the issue: empty, one byte, 1 MB of random bytes, awkward names, modes, old times.
inline void maketree(const std::string& root, bool folders)
{
    writefile(root + "/empty", "", 0644, 1000000000);
    writefile(root + "/one", "x", 0600, 1100000000);
    writefile(root + "/random", randombytes(1 << 20, 7), 0755, 1200000000);
    for (const char* n : {"a b", "it's", "$(x)", "semi;colon", "back`tick"})
        writefile(root + "/" + n, std::string("named ") + n, 0640, 1300000000);
    std::string every;
    for (int i = 0; i < 256 * 64; i++)
        every += char(i & 0xFF);
    // The telnet escapes and line ends in every order.
    every += std::string("\xFF\xFF\r\0\r\n\n\r\xFF\r", 10);
    writefile(root + "/allbytes", every, 0644, 1500000000);
    if (folders) {
        mkdir((root + "/top").c_str(), 0755);
        mkdir((root + "/top/inner").c_str(), 0700);
        writefile(root + "/top/f600", "six", 0600, 900000000);
        writefile(root + "/top/inner/f755", "seven", 0755, 800000000);
        timespec ts[2] = {{700000000, 0}, {700000000, 0}};
        utimensat(AT_FDCWD, (root + "/top/inner").c_str(), ts, 0);
        utimensat(AT_FDCWD, (root + "/top").c_str(), ts, 0);
    }
}

// A session seen as the transfer sees it: what it received, read in order,
// and its transport going out.
struct ScpPipe {
    SessionRecord* s = nullptr;
    size_t taken = 0;
    std::string shown;

    static std::string& got(SessionRecord* s) { return ConnTest::got(s); }
    static int32_t recv(void* ctx, uint8_t* into, int32_t room, int32_t ms)
    {
        auto* t = static_cast<ScpPipe*>(ctx);
        bool more = ConnTest::pump([t] { return got(t->s).size() > t->taken || !t->s->connected; }, ms);
        if (!more)
            return 0;
        std::string& g = got(t->s);
        if (g.size() <= t->taken)
            return -1;
        size_t n = std::min(size_t(room), g.size() - t->taken);
        std::memcpy(into, g.data() + t->taken, n);
        t->taken += n;
        return int32_t(n);
    }
    static int32_t send(void* ctx, const uint8_t* bytes, size_t count)
    {
        auto* t = static_cast<ScpPipe*>(ctx);
        getcontext(t->s);
        return scpsendbuf(bytes, count);
    }
    static void show(void* ctx, const uint8_t* bytes, size_t count)
    {
        static_cast<ScpPipe*>(ctx)->shown.append(reinterpret_cast<const char*>(bytes), count);
    }

    ScpEngine engine()
    {
        ScpEngine e;
        e.ch = {recv, send, show, nullptr, nullptr, this};
        e.readlimit = 20000;
        return e;
    }

    // Types text through the session's put-byte slot, each refused byte tried
    // again; a telnet session's Return goes as CR NUL, as its keys send it.
    void typetext(const std::string& in)
    {
        std::string text;
        for (char c : in) {
            text += c;
            if (c == '\r' && s->kind == kConnTelnet)
                text += '\0';
        }
        size_t i = 0;
        ConnTest::pump(
            [&] {
                getcontext(s);
                while (i < text.size() && s->transport.putbyte(uint8_t(text[i])) == 0)
                    i++;
                s->transport.flush();
                return i == text.size();
            },
            15000);
    }

    // Waits for the shell to answer a marker typed into it, then takes what came so far.
    bool settle(int ms = 20000)
    {
        static int n = 0;
        std::string mark = "MARK" + std::to_string(++n);
        typetext("echo " + mark.substr(0, 4) + "''" + mark.substr(4) + "\r");
        bool ok = ConnTest::pump([&] { return got(s).find(mark + "\r\n", taken) != std::string::npos; }, ms);
        if (!ok) {
            std::string tail = got(s).substr(got(s).size() > 60 ? got(s).size() - 60 : 0);
            ADD_FAILURE() << "no answer to " << mark << "; connected " << s->connected << ", last bytes "
                          << hexof(tail);
        }
        taken = got(s).size();
        return ok;
    }

    // Types a request's command (as the session's keys would send it).
    void typecommand(const ScpRequest& r, const char* templ = scpstr)
    {
        ScpCommand c;
        ASSERT_EQ(scpmakecommand(r, templ, &c), 0) << c.error;
        shown.clear();
        typetext(c.text + "\r");
    }
};

} // namespace scptest
