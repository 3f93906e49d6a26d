// A full 80 x 24 screen of text runs drawn into a port with qd, plain and
// bold, in DejaVu Sans Mono at the terminal's default size and at 14 pixels.
#include "platform/qd.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

static void screen(benchmark::State& state, uint8_t face, int16_t size)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    GrafPtr port = newport(1200, 600);
    setport(port);
    textfont(kFontMonaco);
    textsize(size);
    textface(face);
    textmode(srcOr);
    std::string row;
    for (int i = 0; i < 80; i++)
        row += char('!' + (i * 7) % 90);
    FontInfo fi;
    getfontinfo(&fi);
    int16_t line = int16_t(fi.ascent + fi.descent);
    for (auto _ : state) {
        for (int r = 0; r < 24; r++) {
            moveto(4, int16_t(fi.ascent + r * line));
            drawtext(row.data(), 0, 80);
        }
    }
    state.SetItemsProcessed(state.iterations());
    disposeport(port);
}

static void BM_ScreenPlain9(benchmark::State& s)
{
    screen(s, normal, 9);
}
static void BM_ScreenBold9(benchmark::State& s)
{
    screen(s, bold, 9);
}
static void BM_ScreenPlain14(benchmark::State& s)
{
    screen(s, normal, 14);
}
static void BM_ScreenBold14(benchmark::State& s)
{
    screen(s, bold, 14);
}
BENCHMARK(BM_ScreenPlain9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenBold9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenPlain14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenBold14)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
