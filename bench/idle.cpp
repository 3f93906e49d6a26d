// bench: needs a display
// CPU that Quorvel spends while one or ten local-shell sessions sit open and
// idle: the program is started with the session documents, left to settle
// once every shell is running and their start-up output is over, and its
// user and system time (from /proc) over ten seconds of idling is reported
// as a share of one core, with the load average beside it; then the same
// over the ten seconds after, when the blinking cursor has come to rest.
#include "bench/launch.h"
#include "tests/app/sessiondocument.h"

#include <benchmark/benchmark.h>

namespace {

using benchlaunch::Clock;

void BM_Idle(benchmark::State& state)
{
    // The first-run notice is answered through X: tools/dev.sh bench gives this a private display.
    if (!getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    const int sessions = int(state.range(0));
    std::string dir = benchlaunch::privatehome("quorvel-idle");
    if (dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<std::string> docs;
    for (int i = 1; i <= sessions; i++) {
        docs.push_back(dir + "/Idle " + std::to_string(i));
        if (!writeshelldocument(docs.back())) {
            state.SkipWithError("could not write a session document");
            return;
        }
    }
    pid_t pid = benchlaunch::startprogram(QUORVEL_BINARY, docs);
    if (pid < 0) {
        state.SkipWithError("could not start quorvel");
        return;
    }
    if (!benchlaunch::acceptnotice(pid)) {
        state.SkipWithError("the first-run notice was not answered");
        benchlaunch::stopprogram(pid);
        std::filesystem::remove_all(dir);
        return;
    }
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (benchlaunch::childcount(pid) < sessions && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double share = -1, rested = -1;
    if (benchlaunch::childcount(pid) >= sessions) {
        // The shells' start-up output is over once, after five seconds, a
        // second passes with little work (a deadline keeps a busy program
        // from stalling this).
        std::this_thread::sleep_for(std::chrono::seconds(5));
        auto settled = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            long long a = benchlaunch::cpunanos(pid);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            long long b = benchlaunch::cpunanos(pid);
            if (a < 0 || b < 0 || b - a < 50000000 || Clock::now() > settled)
                break;
        }
        const double seconds = 10;
        for (auto _ : state) {
            long long before = benchlaunch::cpunanos(pid);
            auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            long long after = benchlaunch::cpunanos(pid);
            double wall = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(wall);
            if (before >= 0 && after >= 0)
                share = 100.0 * double(after - before) / 1e9 / wall;
        }
        // Ten seconds more, the key window's cursor at rest by then.
        long long before = benchlaunch::cpunanos(pid);
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        long long after = benchlaunch::cpunanos(pid);
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        if (before >= 0 && after >= 0)
            rested = 100.0 * double(after - before) / 1e9 / wall;
    } else {
        state.SkipWithError("the shells did not start");
    }
    benchlaunch::stopprogram(pid);
    std::filesystem::remove_all(dir);
    state.counters["cpu_percent_of_a_core"] = share;
    state.counters["cpu_percent_rested"] = rested;
    state.counters["load_average"] = benchlaunch::loadaverage();
}

} // namespace

BENCHMARK(BM_Idle)->ArgName("sessions")->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
