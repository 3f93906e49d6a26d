// Helpers for the AUTHENTICATION and ENCRYPT tests: a parameter record whose
// replies land in a buffer, the module's event lines.
#pragma once
#include "support/hex.h"
#include "telnet/authmodules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The module's event lines, collected while one is alive.
struct SecLog {
    static inline std::vector<std::string> lines;
    static void add(const char* l) { lines.emplace_back(l); }
    SecLog()
    {
        lines.clear();
        seclog_hook = add;
    }
    ~SecLog() { seclog_hook = nullptr; }
    // True when some line contains `text`.
    static bool has(const std::string& text)
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// A parameter record with a reply buffer, as the receive machine gives one.
struct ReplyParams {
    std::vector<uint8_t> buf = std::vector<uint8_t>(65536);
    int32_t room = 65536;
    AuthModuleParams p;
    ReplyParams() { rewind(); }
    void rewind()
    {
        room = int32_t(buf.size());
        p.replyptr = buf.data();
        p.replyroom = &room;
    }
    // The replies appended since the last call.
    std::string take()
    {
        std::string t(reinterpret_cast<const char*>(buf.data()), buf.size() - size_t(room));
        rewind();
        return t;
    }
};

inline SessionKey keyof(const std::vector<uint8_t>& k)
{
    SessionKey s;
    s.type = 1;
    s.length = uint32_t(k.size());
    s.data = k.data();
    return s;
}
