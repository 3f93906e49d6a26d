// XMODEM-1K throughput both ways over a local-shell session's pty, beside
// lrzsz: `sx -k -b` of a 1 MB file typed into the session and received into a
// chosen file with the progress dialog up; the same file sent by our sender
// to the host's `rx`; and lrzsz against itself (`sx -k` on a pty's terminal
// side, `rx` on its master).  The runs are taken in turn so that a load
// elsewhere falls on all alike; the last line prints the medians and the
// ratios to lrzsz (the target is at least 1.5x).
#include "bench/benchsession.h"
#include "bench/transferbench.h"
#include "core/connect.h"
#include "core/session.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "transfer/xfer.h"
#include "transfer/xymodem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using transferbench::filesize;
using transferbench::Folder;
using transferbench::median;
using transferbench::seconds;

constexpr size_t kSize = size_t(1) << 20;

const std::string& source()
{
    static Folder f;
    static std::string file = transferbench::randomfile(f, kSize);
    return file;
}

// The session's bytes go to the transfer from here on, as while a request is served.
void holdline(SessionRecord* s)
{
    getcontext(s);
    s->transferrequest = kXmodemReceive;
    ZModemInit();
}

void releaseline(SessionRecord* s)
{
    s->transferrequest = kNoTransfer;
    s->transferbuffer.read = s->transferbuffer.end = s->transferbuffer.start;
}

// Types a command and waits for its marker, as a person waits for the host's program to start.
bool typed(SessionRecord* s, const std::string& command, const std::string& marker)
{
    benchsession::typeline(s, command + "\r");
    return benchsession::pumpuntil([&] { return benchsession::seen(marker); }, 30);
}

static const uint8_t kName[] = "\x07"
                               "big.bin";

// One receive of `sx -k -b` into a fresh folder; its seconds, or -1.
double ourreceive(SessionRecord* s, const std::string& file, std::string* why)
{
    std::string dir = file.substr(0, file.rfind('/'));
    Folder into;
    auto start = std::chrono::steady_clock::now();
    if (!typed(s, "cd " + dir + " && echo G\"\"O && sx -k -b big.bin 2>/dev/null", "GO")) {
        *why = "sx did not start";
        return -1;
    }
    holdline(s);
    int32_t result = XReceive(kName, kMainVolume, folderidforpath(into.path));
    releaseline(s);
    double t = seconds(start);
    if (result != 0 || filesize(into.path + "/big.bin") != kSize) {
        *why = "the file did not arrive whole (" + std::to_string(result) + ")";
        return -1;
    }
    return t;
}

// One send of the file to the host's rx; its seconds, or -1.
double oursend(SessionRecord* s, const std::string& file, std::string* why)
{
    std::string dir = file.substr(0, file.rfind('/'));
    Folder into;
    // The clock starts with the shell at its prompt, its prompt command (a
    // pyenv hook, say) done: the prompt itself is the marker.
    static int round = 0;
    std::string marker = "IN" + std::to_string(++round) + "X";
    if (!typed(s, "cd " + into.path + " && PS1=IN" + std::to_string(round) + "\"\"X", marker)) {
        *why = "the shell did not answer";
        return -1;
    }
    auto start = std::chrono::steady_clock::now();
    // rx asks at once: the line is the transfer's before the command goes,
    // and the shell's text up to the marker is passed over there.
    holdline(s);
    benchsession::typeline(s, "echo G\"\"O && rx -b -c big.bin 2>/dev/null\r");
    std::string before;
    auto marked = [&] {
        TransferBuffer& b = s->transferbuffer;
        while (b.read < b.end && before.find("GO\r\n") == std::string::npos)
            before += char(*b.read++);
        return before.find("GO\r\n") != std::string::npos;
    };
    if (!benchsession::pumpuntil(marked, 30)) {
        releaseline(s);
        *why = "rx did not start";
        return -1;
    }
    int32_t result = XTransmit(kName, kMainVolume, folderidforpath(dir));
    releaseline(s);
    std::string target = into.path + "/big.bin";
    benchsession::pumpuntil([&] { return filesize(target) >= kSize; }, 30);
    double t = seconds(start);
    if (result != 0 || filesize(target) != kSize) {
        *why = "rx did not receive the file whole (" + std::to_string(result) + ")";
        return -1;
    }
    return t;
}

double lrzsz(const std::string& file, std::string* why)
{
    Folder into;
    return transferbench::lrzszpair({"sx", "-k", "-b", file}, {"rx", "-b", "-c", "big.bin"}, into.path,
                                    into.path + "/big.bin", kSize, why);
}

void BM_XmodemBesideLrzsz(benchmark::State& state)
{
    const std::string& file = source();
    if (!menu[28] && openresfilepath(applicationresourcepath(), fsRdPerm) != -1)
        setupmenu();
    conn_emulatorinput = benchsession::countbytes;
    makeconn();
    SessionRecord* s = emdp;
    s->kind = kConnShell;
    if (openconn(s) != 0 || !benchsession::shellready(s)) {
        state.SkipWithError("the shell did not start");
        return;
    }
    s->settings.autounstuff = 0;
    s->settings.batch = 0;
    s->settings.XModemCRC = 1;
    s->settings.XModem1K = 1;
    s->settings.ICsuffixtype = 0;
    // XMODEM_ROUNDS=1 for a quick look.
    const char* asked = std::getenv("XMODEM_ROUNDS");
    const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : int(state.range(0));
    std::string why;
    transferbench::Rates r;
    for (auto _ : state)
        transferbench::interleave(
            rounds, [&](std::string* w) { return ourreceive(s, file, w); },
            [&](std::string* w) { return oursend(s, file, w); }, [&](std::string* w) { return lrzsz(file, w); }, kSize,
            &r, &why);
    benchsession::typeline(s, "exit\r");
    for (int i = 0; i < 100000 && s->connected; i++)
        io_service();
    releaseconn(s, 0);
    conn_emulatorinput = nullptr;
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double in = r.receive, out = r.send, lr = r.lrzsz;
    state.counters["receive_MBps"] = in;
    state.counters["send_MBps"] = out;
    state.counters["lrzsz_MBps"] = lr;
    std::printf("XMODEM-1K 1 MB over a pty, medians of %d interleaved runs: Quorvel receiving %.2f MB/s (%.2fx), "
                "sending %.2f MB/s (%.2fx), lrzsz sx to rx %.2f MB/s\n",
                rounds, in, in / lr, out, out / lr, lr);
}

} // namespace

BENCHMARK(BM_XmodemBesideLrzsz)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
