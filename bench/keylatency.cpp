// bench: needs a display
// Key press to screen: a key sent through XTest to a local-shell session's
// window, timed until the window's contents change (XDamage), the shell
// echoing it.  Two hundred keys, a short random pause between them, the
// line erased every twenty; p50, p90 and p99 in milliseconds, with the load
// average.  KEYLATENCY_LOAD=N runs N busy processes beside it meanwhile.
#include "bench/launch.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <random>

namespace {

using benchlaunch::Clock;

std::vector<pid_t> startload(int n)
{
    std::vector<pid_t> spinners;
    for (int i = 0; i < n; i++) {
        pid_t p = fork();
        if (p == 0) {
            volatile unsigned long x = 0;
            for (;;)
                x = x + 1;
        }
        if (p > 0)
            spinners.push_back(p);
    }
    return spinners;
}

// Takes every queued event; true when one was a damage report.
bool drain(Display* d, int damagebase, Damage damage)
{
    bool damaged = false;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == damagebase + XDamageNotify)
            damaged = true;
    }
    if (damaged)
        XDamageSubtract(d, damage, None, None);
    return damaged;
}

// Waits for a damage report, at most `ms`; false when none came.
bool waitdamage(Display* d, int damagebase, Damage damage, int ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (drain(d, damagebase, damage))
            return true;
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, left);
    }
}

void tap(Display* d, KeySym sym)
{
    KeyCode k = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, k, True, 0);
    XTestFakeKeyEvent(d, k, False, 0);
    XFlush(d);
}

// Keys reach a window only once it has the focus, which a window manager
// gives: on a bare display (as tools/dev.sh bench starts) openbox is started
// for the run, as the journeys do.  -1 when one runs already; 0 when none
// could be had.
pid_t startwindowmanager(Display* d)
{
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const auto managed = [d, check] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                           &data);
        if (data)
            XFree(data);
        return type != None && items > 0;
    };
    if (managed())
        return -1;
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    pid_t wm = -1;
    if (posix_spawnp(&wm, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return 0;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!managed()) {
        if (Clock::now() > deadline || waitpid(wm, nullptr, WNOHANG) == wm) {
            kill(wm, SIGTERM);
            waitpid(wm, nullptr, 0);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return wm;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

void BM_KeyToScreen(benchmark::State& state)
{
    if (!getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    Display* d = XOpenDisplay(nullptr);
    int damagebase = 0, damageerror = 0;
    if (!d || !XDamageQueryExtension(d, &damagebase, &damageerror)) {
        state.SkipWithError("no XDamage on the display");
        return;
    }
    // The connection, and the window manager this run started, end with the run.
    struct Desk {
        Display* d;
        pid_t wm;
        ~Desk()
        {
            if (wm > 0) {
                kill(wm, SIGTERM);
                waitpid(wm, nullptr, 0);
            }
            XCloseDisplay(d);
        }
    } desk{d, startwindowmanager(d)};
    if (desk.wm == 0) {
        state.SkipWithError("the display has no window manager and openbox did not start");
        return;
    }
    std::string dir = benchlaunch::privatehome("quorvel-keys");
    std::string doc = dir + "/Keys";
    // A cursor that does not blink: its blinks would change the window between
    // keys.  bench_document lies beside this program.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    if (dir.empty() || std::system(("'" + self + "/bench_document' '" + doc + "' steady").c_str()) != 0) {
        state.SkipWithError("could not write a session document");
        return;
    }
    pid_t pid = benchlaunch::startprogram(QUORVEL_BINARY, {doc});
    if (pid < 0 || !benchlaunch::acceptnotice(pid)) {
        state.SkipWithError("could not start quorvel");
        benchlaunch::stopprogram(pid);
        return;
    }
    auto deadline = Clock::now() + std::chrono::seconds(60);
    std::vector<std::string> ids;
    while ((ids = benchlaunch::windowsnamed("Keys( +[0-9]+)?")).empty() || benchlaunch::childcount(pid) < 1) {
        if (Clock::now() > deadline) {
            state.SkipWithError("no session window");
            benchlaunch::stopprogram(pid);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the shell's start-up output is over
    Window w = Window(std::stoul(ids[0]));
    std::system(
        ("xdotool windowactivate --sync " + ids[0] + " windowfocus --sync " + ids[0] + " >/dev/null 2>&1").c_str());
    Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
    XSync(d, False);
    const int load = getenv("KEYLATENCY_LOAD") ? std::atoi(getenv("KEYLATENCY_LOAD")) : 0;
    std::vector<pid_t> spinners = startload(load);
    std::mt19937 random(7);
    std::vector<double> ms;
    int missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 40));
            drain(d, damagebase, damage);
            auto t0 = Clock::now();
            tap(d, XK_a);
            if (waitdamage(d, damagebase, damage, 2000))
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            else
                missed++;
            if (i % 20 == 19) {
                for (int k = 0; k < 20; k++)
                    tap(d, XK_BackSpace);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
    }
    state.counters["load_average"] = benchlaunch::loadaverage();
    for (pid_t p : spinners)
        kill(p, SIGKILL);
    for (pid_t p : spinners)
        waitpid(p, nullptr, 0);
    state.counters["p50_ms"] = percentile(ms, 50);
    state.counters["p90_ms"] = percentile(ms, 90);
    state.counters["p99_ms"] = percentile(ms, 99);
    state.counters["missed"] = missed;
    XDamageDestroy(d, damage);
    XSync(d, False); // while the window lives: its end takes the damage object with it
    benchlaunch::stopprogram(pid);
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(BM_KeyToScreen)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
