// ZMODEM receive throughput: `sz -b` of a 50 MB file typed into a local-shell
// session, received into the download folder with the progress dialog up,
// beside lrzsz's own rz receiving the same file from the same sz over a pty.
// The report's bytes_per_second of the two can be compared directly; the
// last line prints the two rates and their ratio.
#include "bench/benchsession.h"
#include "core/connect.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "terminal/pending.h"
#include "transfer/xfer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <string>

namespace {

constexpr size_t kSize = size_t(50) << 20;

// Bytes a second of the two receivers, measured over their runs.
double ourrate = 0, rzrate = 0;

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

void BM_QuorvelReceivesFromSz(benchmark::State& state)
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
    std::string dir = file.substr(0, file.rfind('/'));
    // Nothing asks whether to open what arrived.
    s->settings.autounstuff = 0;
    double spent = 0;
    for (auto _ : state) {
        Folder into;
        auto start = std::chrono::steady_clock::now();
        s->settings.downvref = kMainVolume;
        s->settings.downdirid = folderidforpath(into.path);
        benchsession::typeline(s, "cd " + dir + " && sz -b big.bin\r");
        if (!benchsession::pumpuntil([s] { return s->transferrequest != 0; }, 60)) {
            state.SkipWithError("sz did not start");
            break;
        }
        zmodem_service();
        spent += seconds(start);
        if (filesize(into.path + "/big.bin") != kSize) {
            state.SkipWithError("the file did not arrive whole");
            break;
        }
    }
    if (spent > 0)
        ourrate = double(state.iterations()) * double(kSize) / spent;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    benchsession::typeline(s, "exit\r");
    for (int i = 0; i < 100000 && s->connected; i++)
        io_service();
    releaseconn(s, 0);
    conn_emulatorinput = nullptr;
}

// lrzsz against itself: sz on the pty's terminal side, rz on its master, as
// our session reads it.
void BM_RzReceivesFromSz(benchmark::State& state)
{
    const std::string& file = source();
    double spent = 0;
    for (auto _ : state) {
        Folder into;
        auto start = std::chrono::steady_clock::now();
        int master = -1, slave = -1;
        termios raw;
        std::memset(&raw, 0, sizeof raw);
        cfmakeraw(&raw);
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
            state.SkipWithError("no pty");
            break;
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
        spent += seconds(start);
        if (filesize(into.path + "/big.bin") != kSize) {
            state.SkipWithError("rz did not receive the file whole");
            break;
        }
    }
    if (spent > 0)
        rzrate = double(state.iterations()) * double(kSize) / spent;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

} // namespace

BENCHMARK(BM_RzReceivesFromSz)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuorvelReceivesFromSz)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ourrate > 0 && rzrate > 0)
        std::printf("ZMODEM receive of 50 MB from sz -b over a pty: Quorvel %.1f MB/s, rz %.1f MB/s: %.2fx rz\n",
                    ourrate / 1e6, rzrate / 1e6, ourrate / rzrate);
    else
        std::printf("ZMODEM receive: no figure (a run failed)\n");
    return ourrate > 0 && rzrate > 0 ? 0 : 1;
}
