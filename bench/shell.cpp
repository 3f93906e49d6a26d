// Bytes per second through the local shell transport: a `cat` of a large
// file in the session's shell, read from the pty and delivered to the
// emulator entry.
#include "core/mainloop.h"
#include "core/services.h"
#include "core/session.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

size_t delivered = 0;
std::string tail;

void countbytes(SessionRecord*, const uint8_t* data, int32_t count)
{
    delivered += size_t(count);
    tail.append(reinterpret_cast<const char*>(data), size_t(count));
    if (tail.size() > 64)
        tail.erase(0, tail.size() - 64);
}

void typeline(SessionRecord* s, const std::string& text)
{
    getcontext(s);
    for (unsigned char c : text)
        s->transport.putbyte(c);
    s->transport.flush();
}

bool pumpuntil(const std::string& marker)
{
    for (int i = 0; i < 2000000; i++) {
        io_service();
        if (tail.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

void BM_ShellCatToEmulator(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    char dir[] = "/tmp/quorvel-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string file = std::string(dir) + "/big.txt";
    {
        FILE* f = std::fopen(file.c_str(), "w");
        std::string line(79, 'q');
        line += '\n';
        for (size_t n = 0; n < size; n += line.size())
            std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    conn_emulatorinput = countbytes;
    makeconn();
    SessionRecord* s = emdp;
    s->kind = kConnShell;
    if (openconn(s) != 0) {
        state.SkipWithError("the shell did not start");
        return;
    }
    typeline(s, "stty -echo; echo READY$((1+1))\r");
    if (!pumpuntil("READY2")) {
        state.SkipWithError("the shell did not answer");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        delivered = 0;
        std::string marker = "END" + std::to_string(++round) + "X";
        typeline(s, "cat " + file + "; echo END" + std::to_string(round) + "X\r");
        if (!pumpuntil(marker)) {
            state.SkipWithError("the output did not arrive");
            break;
        }
        state.SetBytesProcessed(state.bytes_processed() + int64_t(delivered));
    }
    typeline(s, "exit\r");
    for (int i = 0; i < 100000 && s->connected; i++)
        io_service();
    releaseconn(s, 0);
    conn_emulatorinput = nullptr;
    std::remove(file.c_str());
    rmdir(dir);
}

} // namespace

BENCHMARK(BM_ShellCatToEmulator)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
