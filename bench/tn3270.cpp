// A full-screen Erase/Write of a 43 x 80 screen with a field every 8 cells,
// interpreted and turned into the painted screen (the visible text and the
// attribute of every cell), per screen; the target is under 1 ms.  A second
// size shows that the cost grows with the cells, not their square.
#include "core/session.h"
#include "terminal/screen.h"
#include "terminal/vt.h"
#include "tn3270/ibm.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string screen(uint32_t cells, bool extended)
{
    std::string r = "\xF5\xC3";
    for (uint32_t p = 0; p + 8 <= cells; p += 8) {
        if (extended) {
            r += "\x29\x02\xC0";
            r += char((p / 8) % 2 ? 0x60 : 0xC8);
            r += "\x42";
            r += char(0xF1 + (p / 8) % 7);
        } else {
            r += "\x1D";
            r += char((p / 8) % 2 ? 0x60 : 0xC8);
        }
        r += "\xC1\xC2\xC3\xC4\xC5\xC6\xC7";
    }
    return r;
}

void runscreen(benchmark::State& state, uint16_t model, uint16_t rows, uint16_t cols, bool extended)
{
    SessionRecord* s = new SessionRecord{};
    emdp = s;
    s->ibmmodelindex = model;
    s->settings.olinecount = rows;
    s->settings.olinelength = cols;
    s->settings.ibm_extended = extended;
    s->ibm3270mode = 1;
    s->term.screen.screenrows = rows;
    linelength = cols;
    if (emsetsize(rows, cols) != 0 || ibm_make() != 0) {
        state.SkipWithError("no 3270 screen");
        return;
    }
    const std::string r = screen(uint32_t(rows) * cols, extended);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(r.data());
    for (auto _ : state) {
        cmd(p, r.size());
        cmdcomplete(); // ends the record and projects every marked row
        benchmark::DoNotOptimize(s->term.screen.screenchars[0]);
    }
    state.SetItemsProcessed(state.iterations());
    ibm_free(s);
    ascii_free(s);
    emdp = nullptr;
    delete s;
}

void BM_EraseWrite43x80(benchmark::State& state)
{
    runscreen(state, 3, 43, 80, false);
}
void BM_EraseWrite43x80Extended(benchmark::State& state)
{
    runscreen(state, 3, 43, 80, true);
}
void BM_EraseWrite62x160Extended(benchmark::State& state)
{
    runscreen(state, 4, 62, 160, true);
}

} // namespace

BENCHMARK(BM_EraseWrite43x80)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EraseWrite43x80Extended)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EraseWrite62x160Extended)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
