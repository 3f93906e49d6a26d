// What the benchmarks that run a session share: the bytes the emulator entry
// was given, their tail (to spot an end marker), and typing a line.
#pragma once
#include "app/connection.h"
#include "core/connect.h"
#include "app/ioservice.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "platform/events.h"
#include "ssh/sshsession.h"
#include "terminal/terminal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace benchsession {

inline size_t delivered = 0;
inline std::string tail;

// The emulator entry of the benchmarks' sessions (conn_emulatorinput).
inline void countbytes(SessionRecord*, const uint8_t* data, int32_t count)
{
    delivered += size_t(count);
    tail.append(reinterpret_cast<const char*>(data), size_t(count));
    if (tail.size() > 64)
        tail.erase(0, tail.size() - 64);
}

// Types a line into the session; a refused byte waits for the loop to make room.
inline void typeline(SessionRecord* s, const std::string& text)
{
    getcontext(s);
    for (unsigned char c : text)
        while (s->transport.putbyte(c) != 0) {
            io_service();
            getcontext(s);
        }
    s->transport.flush();
}

// A text file of `size` bytes in 80-byte lines, for the shell to cat.
inline void writebigfile(const std::string& path, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return;
    std::string line(79, 'q');
    line += '\n';
    for (size_t n = 0; n < size; n += line.size())
        std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

// Runs the loop's pass until `done` holds or `seconds` have passed; with
// `sleeps`, between passes it waits as the program's event loop does (data on
// a watched descriptor ends the wait at once) instead of passing again at once.
inline bool pumpuntil(const std::function<bool()>& done, int seconds, bool sleeps = false)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        io_service();
        if (done())
            return true;
        if (sleeps) {
            EventRecord ev;
            waitnextevent(0, &ev, std::min<uint32_t>(idlesleepticks(), 1));
        }
    }
    return done();
}

// An SSH session to 127.0.0.1:port as `user`, opened and running (the
// caller's scripts answer its password and host-key questions); null when it
// did not start.
inline SessionRecord* openssh(int port, const std::string& user)
{
    makeconn();
    SessionRecord* s = emdp;
    s->kind = kConnSsh;
    std::string host = "127.0.0.1:" + std::to_string(port);
    s->hostspec = newhandlefrom(host.c_str(), host.size() + 1);
    std::snprintf(s->settings.username, sizeof s->settings.username, "%s", user.c_str());
    openconn(s);
    return pumpuntil([s] { return s->ssh && s->ssh->state == kSshRunning; }, 30) ? s : nullptr;
}

inline bool seen(const std::string& marker)
{
    return tail.find(marker) != std::string::npos;
}

// The session's shell stops echoing and answers; false when it does not.
inline bool shellready(SessionRecord* s)
{
    typeline(s, "stty -echo; echo READY$((1+1))\r");
    return pumpuntil([] { return seen("READY2"); }, 30);
}

// One `cat` of the file per iteration, each ended by its own marker, counting what arrived.
inline void catrounds(benchmark::State& state, SessionRecord* s, const std::string& file, bool sleeps = false)
{
    int round = 0;
    for (auto _ : state) {
        delivered = 0;
        std::string marker = "END" + std::to_string(++round) + "X";
        typeline(s, "cat " + file + "; echo END" + std::to_string(round) + "X\r");
        if (!pumpuntil([&] { return seen(marker); }, 600, sleeps)) {
            state.SkipWithError("the output did not arrive");
            break;
        }
        state.SetBytesProcessed(state.bytes_processed() + int64_t(delivered));
    }
}

} // namespace benchsession
