// The scrollback: the time to push lines through the VT interpreter into a
// session's scrollback, and the memory a stored line costs (the process's
// resident size before and after, per line).
#include "core/session.h"
#include "terminal/scrollback.h"
#include "terminal/screen.h"
#include "terminal/vt.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

long residentbytes()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// A 24 x 80 VT session without a window, its scrollback made.
struct BenchSession {
    std::unique_ptr<SessionRecord> s = std::make_unique<SessionRecord>();
    explicit BenchSession(uint32_t limit)
    {
        emdp = s.get();
        s->term.screen.screenrows = 24;
        linelength = 80;
        setcolormask();
        vt100reset();
        s->term.input.str = vt100str;
        mode = kModeVt;
        vtmode = kVtGround;
        s->settings.scrollbackon = 1;
        s->settings.scrollmax = limit;
        scrollinit();
    }
    ~BenchSession()
    {
        scrollfree(s.get());
        ascii_free(s.get());
        emdp = nullptr;
    }
    void push(int64_t lines)
    {
        std::string chunk;
        for (int i = 0; i < 1000; i++)
            chunk += "a line of output such as a build prints, " + std::to_string(i) + "\r\n";
        for (int64_t n = 0; n < lines; n += 1000)
            vt100str(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    }
};

// A million lines through the interpreter into a scrollback of range(0) lines (0: no limit).
void BM_PushMillionLines(benchmark::State& state)
{
    for (auto _ : state) {
        BenchSession b(uint32_t(state.range(0)));
        b.push(1000000);
        benchmark::DoNotOptimize(b.s->term.scroll.lines);
    }
    state.counters["lines/s"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PushMillionLines)->Arg(10000)->Arg(100000)->Arg(0)->Unit(benchmark::kMillisecond);

// Resident bytes a stored line costs, with range(0) lines kept (no limit).
void BM_MemoryPerLine(benchmark::State& state)
{
    const int64_t lines = state.range(0);
    double perline = 0;
    for (auto _ : state) {
        long before = residentbytes();
        BenchSession b(0);
        b.push(lines);
        long after = residentbytes();
        perline = double(after - before) / double(b.s->term.scroll.lines);
    }
    state.counters["bytes/line"] = perline;
}
BENCHMARK(BM_MemoryPerLine)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
