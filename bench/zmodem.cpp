// ZMODEM throughput both ways over a local-shell session's pty, beside lrzsz:
// `sz -b` of a 50 MB file typed into the session and received into the
// download folder with the progress dialog up; the same file sent by our
// sender to the host's `rz`; and lrzsz against itself (`sz -b` on a pty's
// terminal side, `rz` on its master, as our session reads it).  The three are
// taken in turn (ours receiving, lrzsz, ours sending, lrzsz, ...) so that a
// load elsewhere on the machine falls on all alike; the last line prints the
// medians and the two ratios to lrzsz.
#include "bench/benchsession.h"
#include "bench/transferbench.h"
#include "app/connection.h"
#include "core/connect.h"
#include "app/ioservice.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "terminal/vtservices.h"
#include "transfer/xfer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using transferbench::filesize;
using transferbench::Folder;
using transferbench::median;
using transferbench::seconds;

constexpr size_t kSize = size_t(50) << 20;

const std::string& source()
{
    static Folder f;
    static std::string file = transferbench::randomfile(f, kSize);
    return file;
}

void autostart(SessionRecord* s, const uint8_t* data, int32_t count)
{
    static const std::string header = std::string("**\x18"
                                                  "B") +
        std::string(14, '0') + "\r";
    benchsession::countbytes(s, data, count);
    static std::string seen;
    seen.append(reinterpret_cast<const char*>(data), size_t(count));
    if (seen.size() > 4096)
        seen.erase(0, seen.size() - 4096);
    size_t at = seen.find(header);
    if (at != std::string::npos && !s->transferrequest) {
        std::string tail = seen.substr(at + header.size());
        seen.clear();
        getcontext(s);
        vtzmodemstart(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    }
}

// One receive of `sz -b` into a fresh download folder; its seconds, or -1.
double ourreceive(SessionRecord* s, const std::string& file, std::string* why)
{
    std::string dir = file.substr(0, file.rfind('/'));
    Folder into;
    // The clock starts with the shell at its prompt, its prompt command done.
    static int round = 0;
    std::string marker = "RC" + std::to_string(++round) + "X";
    benchsession::typeline(s, "PS1=RC" + std::to_string(round) + "\"\"X\r");
    if (!benchsession::pumpuntil([&] { return benchsession::seen(marker); }, 30)) {
        *why = "the shell did not answer";
        return -1;
    }
    auto start = std::chrono::steady_clock::now();
    s->settings.downvref = kMainVolume;
    s->settings.downdirid = folderidforpath(into.path);
    benchsession::typeline(s, "cd " + dir + " && sz -b big.bin\r");
    if (!benchsession::pumpuntil([s] { return s->transferrequest != 0; }, 60)) {
        *why = "sz did not start";
        return -1;
    }
    const double cpu = transferbench::cpuseconds(RUSAGE_SELF);
    zmodem_service();
    transferbench::runcpu = transferbench::cpuseconds(RUSAGE_SELF) - cpu;
    double t = seconds(start);
    if (filesize(into.path + "/big.bin") != kSize) {
        *why = "the file did not arrive whole";
        return -1;
    }
    return t;
}

// One send of the file to the host's rz, typed by the sender; its seconds, or -1.
double oursend(SessionRecord* s, const std::string& file, std::string* why)
{
    std::string dir = file.substr(0, file.rfind('/'));
    Folder into;
    static int round = 0;
    // The clock starts with the shell at its prompt, its prompt command (a
    // pyenv hook, say) done: the prompt itself is the marker.
    std::string marker = "IN" + std::to_string(++round) + "X";
    benchsession::typeline(s, "cd " + into.path + " && PS1=IN" + std::to_string(round) + "\"\"X\r");
    if (!benchsession::pumpuntil([&] { return benchsession::seen(marker); }, 30)) {
        *why = "the shell did not answer";
        return -1;
    }
    auto start = std::chrono::steady_clock::now();
    getcontext(s);
    s->transferrequest = kZmodemSend;
    autorzstring = 1;
    const double cpu = transferbench::cpuseconds(RUSAGE_SELF);
    int32_t result = ZModemInit();
    static const uint8_t name[] = "\x07"
                                  "big.bin";
    if (result == 0)
        result = ZTransmit(name, kMainVolume, folderidforpath(dir));
    transferbench::runcpu = transferbench::cpuseconds(RUSAGE_SELF) - cpu;
    s->transferrequest = kNoTransfer;
    autorzstring = 0;
    std::string target = into.path + "/big.bin";
    benchsession::pumpuntil([&] { return filesize(target) == kSize; }, 30);
    double t = seconds(start);
    if (result != 0 || filesize(target) != kSize) {
        *why = "rz did not receive the file whole (" + std::to_string(result) + ")";
        return -1;
    }
    return t;
}

// lrzsz against itself, as our session reads it; its seconds, or -1.
double lrzsz(const std::string& file, std::string* why)
{
    Folder into;
    return transferbench::lrzszpair({"sz", "-b", file}, {"rz", "-b", "-y"}, into.path, into.path + "/big.bin", kSize,
                                    why);
}

void BM_ZmodemBesideLrzsz(benchmark::State& state)
{
    const std::string& file = source();
    if (!menu[28] && openresfilepath(applicationresourcepath(), fsRdPerm) != -1)
        setupmenu();
    conn_emulatorinput = autostart;
    makeconn();
    SessionRecord* s = emdp;
    s->kind = kConnShell;
    if (openconn(s) != 0 || !benchsession::shellready(s)) {
        state.SkipWithError("the shell did not start");
        return;
    }
    // Nothing asks whether to open what arrived.
    s->settings.autounstuff = 0;
    // ZMODEM_WINDOW=0 and ZMODEM_SPACING=N measure the sender with other
    // settings than the stored defaults (a window of 4096, an ack asked for
    // by every subpacket).
    if (const char* w = std::getenv("ZMODEM_WINDOW"))
        s->settings.ZWindow = uint32_t(std::atoi(w));
    if (const char* q = std::getenv("ZMODEM_SPACING"))
        s->settings.Zcrcq = uint32_t(std::atoi(q));
    // ZMODEM_ROUNDS=1 for a quick look (under perf, say).
    const char* asked = std::getenv("ZMODEM_ROUNDS");
    const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : int(state.range(0));
    std::string why;
    auto endshell = [s] {
        benchsession::typeline(s, "exit\r");
        for (int i = 0; i < 100000 && s->connected; i++)
            io_service();
        releaseconn(s, 0);
        conn_emulatorinput = nullptr;
    };
    // ZMODEM_ONLY=send or receive runs that side alone, for a profile of it.
    if (const char* only = std::getenv("ZMODEM_ONLY")) {
        const bool sending = std::strcmp(only, "send") == 0;
        for (auto _ : state)
            for (int i = 0; i < rounds && why.empty(); i++) {
                const double t = sending ? oursend(s, file, &why) : ourreceive(s, file, &why);
                if (t > 0)
                    std::printf("Quorvel %s %.1f MB/s, %.1f CPU ms a MB\n", sending ? "sending" : "receiving",
                                double(kSize) / 1e6 / t, 1e3 * transferbench::runcpu / (double(kSize) / 1e6));
            }
        endshell();
        if (!why.empty())
            state.SkipWithError(why.c_str());
        return;
    }
    transferbench::Rates r;
    for (auto _ : state)
        transferbench::interleave(
            rounds, [&](std::string* w) { return ourreceive(s, file, w); },
            [&](std::string* w) { return oursend(s, file, w); }, [&](std::string* w) { return lrzsz(file, w); }, kSize,
            &r, &why);
    endshell();
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double in = r.receive, out = r.send, lr = r.lrzsz;
    state.counters["receive_MBps"] = in;
    state.counters["send_MBps"] = out;
    state.counters["lrzsz_MBps"] = lr;
    std::printf("ZMODEM 50 MB over a pty, medians of %d interleaved runs: Quorvel receiving %.1f MB/s (%.2fx), "
                "sending %.1f MB/s (%.2fx), lrzsz sz to rz %.1f MB/s\n",
                rounds, in, in / lr, out, out / lr, lr);
    double load[1] = {0};
    if (getloadavg(load, 1) != 1)
        load[0] = -1;
    std::printf("CPU ms a MB: Quorvel receiving %.1f, sending %.1f (this process); lrzsz %.1f (sz and rz); "
                "load average %.1f\n",
                r.receivecpu, r.sendcpu, r.lrzszcpu, load[0]);
}

} // namespace

BENCHMARK(BM_ZmodemBesideLrzsz)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
