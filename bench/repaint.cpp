// bench: needs a display
// A full repaint of an 80 x 24 session whose every cell has colours of its own
// (no two neighbours alike, so each cell is a run of its own), painted into the
// window's port and flushed to the window, as after an uncovering.
#include "app/documents.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "platform/windows.h"
#include "terminal/paint.h"
#include "tests/app/sessiondocument.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// The first-run notice is answered with its default button, as a user would.
bool answerdefault(WindowPtr d, int16_t* item, void*)
{
    *item = getdialogdefaultitem(d);
    return true;
}

std::string colourscreen()
{
    std::string s = "\x1b[2J";
    for (int r = 0; r < 24; r++) {
        s += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (int c = 0; c < 80; c++) {
            int fore = (r + c) % 8, back = (r + 2 * c + 3) % 8;
            if (back == fore)
                back = (back + 1) % 8;
            s += "\x1b[" + std::to_string(30 + fore) + ";" + std::to_string(40 + back) + "m";
            s += char('A' + (r * 80 + c) % 58);
        }
    }
    return s + "\x1b[0m\x1b[H";
}

void BM_FullColourRepaint(benchmark::State& state)
{
    char tmpl[] = "/tmp/quorvel-repaint.XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string dir = tmpl;
    privatehome(dir);
    // A runtime folder of its own: through a shared one the start-up would find
    // another Quorvel already running, hand the document to it and quit.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::string doc = dir + "/Repaint";
    if (!writeshelldocument(doc)) {
        state.SkipWithError("could not write the session document");
        return;
    }
    setmodaldialogscript(answerdefault, nullptr);
    static char arg0[] = "quorvel";
    static char* argv[] = {arg0, nullptr};
    if (quorvel_startup(1, argv) != 0 || opendocumentpath(doc.c_str(), 0) != 0 || conncount < 1 ||
        !conns[0]->termwindow) {
        state.SkipWithError("the session window did not open");
        return;
    }
    SessionRecord* s = conns[0];
    for (int i = 0; i < 5; i++)
        user_act(1);
    getcontext(s);
    const std::string screen = colourscreen();
    s->term.input.str(reinterpret_cast<const uint8_t*>(screen.data()), screen.size());
    GrafPtr port = getwindowport(s->termwindow);
    uint32_t runs = 0;
    // The two halves apart: drawing into the port, and the hand-over to the window.
    using clock = std::chrono::steady_clock;
    clock::duration drawing{}, flushing{};
    for (auto _ : state) {
        auto t0 = clock::now();
        getcontext(s);
        modflg = 2; // every row
        uint32_t before = paintruns;
        s->term.draw.screenupd();
        runs = paintruns - before;
        auto t1 = clock::now();
        flushportbuffer(port);
        auto t2 = clock::now();
        drawing += t1 - t0;
        flushing += t2 - t1;
    }
    state.counters["runs"] = runs;
    auto us = [&](clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
    };
    state.counters["draw_us"] = us(drawing);
    state.counters["flush_us"] = us(flushing);
    closesessionwindow(s);
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace

BENCHMARK(BM_FullColourRepaint)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
