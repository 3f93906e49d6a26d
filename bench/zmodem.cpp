// ZMODEM throughput both ways over a local-shell session's pty, beside lrzsz:
// `sz -b` of a 50 MB file typed into the session and received into the
// download folder with the progress dialog up; the same file sent by our
// sender to the host's `rz`; and lrzsz against itself (`sz -b` on a pty's
// terminal side, `rz` on its master, as our session reads it).  The three are
// taken in turn (ours receiving, lrzsz, ours sending, lrzsz, ...) so that a
// load elsewhere on the machine falls on all alike; the last line prints the
// medians and the two ratios to lrzsz.
#include "bench/benchsession.h"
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

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kSize = size_t(50) << 20;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Folder {
    std::string path;
    Folder()
    {
        char t[] = "/tmp/quorvel-bench-zm-XXXXXX";
        path = mkdtemp(t) ? t : "";
    }
    ~Folder()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (!path.empty() && std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
};

const std::string& source()
{
    static Folder f;
    static std::string file;
    if (file.empty()) {
        file = f.path + "/big.bin";
        std::mt19937_64 rng(50);
        FILE* out = std::fopen(file.c_str(), "wb");
        std::vector<uint64_t> block(8192);
        for (size_t done = 0; out && done < kSize; done += block.size() * 8) {
            for (uint64_t& x : block)
                x = rng();
            std::fwrite(block.data(), 8, block.size(), out);
        }
        if (out)
            std::fclose(out);
    }
    return file;
}

size_t filesize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

void autostart(SessionRecord* s, const uint8_t* data, int32_t count)
{
    static const std::string header = std::string("**\x18" "B") + std::string(14, '0') + "\r";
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
    auto start = std::chrono::steady_clock::now();
    s->settings.downvref = kMainVolume;
    s->settings.downdirid = folderidforpath(into.path);
    benchsession::typeline(s, "cd " + dir + " && sz -b big.bin\r");
    if (!benchsession::pumpuntil([s] { return s->transferrequest != 0; }, 60)) {
        *why = "sz did not start";
        return -1;
    }
    zmodem_service();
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
    std::string marker = "IN" + std::to_string(++round) + "X";
    benchsession::typeline(s, "cd " + into.path + " && echo IN" + std::to_string(round) + "\"\"X\r");
    if (!benchsession::pumpuntil([&] { return benchsession::seen(marker); }, 30)) {
        *why = "the shell did not answer";
        return -1;
    }
    auto start = std::chrono::steady_clock::now();
    getcontext(s);
    s->transferrequest = kZmodemSend;
    autorzstring = 1;
    int32_t result = ZModemInit();
    static const uint8_t name[] = "\x07" "big.bin";
    if (result == 0)
        result = ZTransmit(name, kMainVolume, folderidforpath(dir));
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

// lrzsz against itself: sz on the pty's terminal side, rz on its master, as
// our session reads it; its seconds, or -1.
double lrzsz(const std::string& file, std::string* why)
{
    Folder into;
    auto start = std::chrono::steady_clock::now();
    int master = -1, slave = -1;
    termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        *why = "no pty";
        return -1;
    }
    pid_t sz = fork();
    if (sz == 0) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(master);
        execlp("sz", "sz", "-b", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_t rz = fork();
    if (rz == 0) {
        if (chdir(into.path.c_str()) != 0)
            _exit(126);
        dup2(master, 0);
        dup2(master, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(slave);
        execlp("rz", "rz", "-b", "-y", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    close(master);
    int status = 0;
    waitpid(rz, &status, 0);
    waitpid(sz, nullptr, 0);
    double t = seconds(start);
    if (filesize(into.path + "/big.bin") != kSize) {
        *why = "rz did not receive the file whole from sz";
        return -1;
    }
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
    // ZMODEM_ROUNDS=1 for a quick look (under perf, say).
    const char* asked = std::getenv("ZMODEM_ROUNDS");
    const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : int(state.range(0));
    std::vector<double> received, sent, theirs;
    std::string why;
    for (auto _ : state) {
        for (int i = 0; i < rounds && why.empty(); i++) {
            double t = ourreceive(s, file, &why);
            if (t < 0)
                break;
            received.push_back(t);
            if ((t = lrzsz(file, &why)) < 0)
                break;
            theirs.push_back(t);
            if ((t = oursend(s, file, &why)) < 0)
                break;
            sent.push_back(t);
            if ((t = lrzsz(file, &why)) < 0)
                break;
            theirs.push_back(t);
        }
    }
    benchsession::typeline(s, "exit\r");
    for (int i = 0; i < 100000 && s->connected; i++)
        io_service();
    releaseconn(s, 0);
    conn_emulatorinput = nullptr;
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    double mb = double(kSize) / 1e6;
    double in = mb / median(received), out = mb / median(sent), lr = mb / median(theirs);
    state.counters["receive_MBps"] = in;
    state.counters["send_MBps"] = out;
    state.counters["lrzsz_MBps"] = lr;
    std::printf("ZMODEM 50 MB over a pty, medians of %d interleaved runs: Quorvel receiving %.1f MB/s (%.2fx), "
                "sending %.1f MB/s (%.2fx), lrzsz sz to rz %.1f MB/s\n",
                rounds, in, in / lr, out, out / lr, lr);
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
