// Bytes per second of an SCP receive of a 50 MB file through a Quorvel SSH-2
// session (the remote scp started by the typed command, 3des-cbc and
// hmac-sha1), beside OpenSSH's scp client fetching the same file with the
// same algorithms over its own connection, in one run: the two taken in
// turn, five of each, and the medians compared.  Every received copy is
// compared with the file, outside the timed part.
//
// The machine's other work falls on both alike, but not evenly: ours hands
// each 4 KB through the host's pty, theirs 32 KB through a pipe.  For a
// steadier figure, give the run cores of its own: SCP_BENCH_CPUS=12-14 pins
// this process, and so sshd, both scp and the OpenSSH client it starts, to
// those cores (keeping other work off them is the caller's part).
// SCP_ROUNDS=1 for a quick look (under perf, say).
#include "app/connection.h"
#include "core/connect.h"
#include "app/ioservice.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "bench/benchsession.h"
#include "dialogs/dialogs.h"
#include "net/socket.h"
#include "ssh/sshsession.h"
#include "support/sshd.h"
#include "terminal/terminal.h"
#include "config/sessionconfig.h"
#include "transfer/scp.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using benchsession::pumpuntil;
testpeers::TestAccount account;
constexpr size_t kSize = size_t(50) << 20;

int32_t password(const char*, char* user, char* pw)
{
    std::snprintf(user, 256, "%s", account.name.c_str());
    std::snprintf(pw, 256, "%s", account.password.c_str());
    return 0;
}
int32_t hostkey(int16_t, const char*)
{
    return 1;
}

// What the session received and the transfer has not read yet.
std::string inbox;
size_t inpos = 0;

void collect(SessionRecord*, const uint8_t* data, int32_t count)
{
    inbox.append(reinterpret_cast<const char*>(data), size_t(count));
}

int32_t recv(void* ctx, uint8_t* into, int32_t room, int32_t ms)
{
    auto* s = static_cast<SessionRecord*>(ctx);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (inpos >= inbox.size()) {
        if (!s->connected)
            return -1;
        if (std::chrono::steady_clock::now() >= end)
            return 0;
        // As the program's own channel does: block on the socket, then read it.
        pollfd p = {s->net.socket, POLLIN, 0};
        poll(&p, 1, 17);
        io_service();
    }
    size_t n = std::min(size_t(room), inbox.size() - inpos);
    std::memcpy(into, inbox.data() + inpos, n);
    inpos += n;
    if (inpos > (1u << 20)) {
        inbox.erase(0, inpos);
        inpos = 0;
    }
    return int32_t(n);
}

int32_t send(void* ctx, const uint8_t* bytes, size_t count)
{
    getcontext(static_cast<SessionRecord*>(ctx));
    return scpsendbuf(bytes, count);
}

void show(void*, const uint8_t*, size_t) {}

// As the program's channel does: what the inbox holds is not waited for again.
void expect(void* ctx, uint64_t bytes)
{
    uint64_t held = inbox.size() - inpos;
    tcp_setbatch(static_cast<SessionRecord*>(ctx), bytes > held ? bytes - held : 0);
}

// When the file's record came: the start (typing, the echo's quiet, the
// remote shell starting scp) is a fixed cost of each of our runs.
std::chrono::steady_clock::time_point filestart;
void progress(void*, const char*, uint64_t, uint64_t moved)
{
    if (moved == 0)
        filestart = std::chrono::steady_clock::now();
}

// How often this process has slept waiting (the waits for data among them).
long sleeps()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

// This process's CPU seconds so far.
double cpuseconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Setup {
    testpeers::Sshd sshd;
    testpeers::TempDir into;
    std::string file;
    std::string error;
    Setup()
    {
        std::string why;
        if (!testpeers::testaccount(&account, &why)) {
            error = why;
            return;
        }
        testpeers::SshdOptions o;
        o.kbdint = false;
        o.extra = "Ciphers 3des-cbc\nMACs hmac-sha1\n";
        if (!sshd.start(o)) {
            error = sshd.error;
            return;
        }
        chmod(sshd.dir.path.c_str(), 0755);
        chmod((sshd.dir.path + "/authorized_keys").c_str(), 0644);
        file = sshd.dir.path + "/big.bin";
        std::mt19937_64 g(1);
        std::string block(1 << 20, '\0');
        std::ofstream out(file, std::ios::binary);
        for (size_t n = 0; n < kSize; n += block.size()) {
            for (size_t i = 0; i < block.size(); i += 8) {
                uint64_t v = g();
                std::memcpy(&block[i], &v, 8);
            }
            out.write(block.data(), std::streamsize(block.size()));
        }
        out.close();
        chmod(file.c_str(), 0644);
    }
};

Setup& setup()
{
    static std::unique_ptr<Setup> s;
    if (!s)
        s = std::make_unique<Setup>();
    return *s;
}

off_t sizeof_(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Whether two files hold the same bytes.
bool samebytes(const std::string& a, const std::string& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), size_t(x.gcount())) != 0)
            return false;
    }
    return x.eof() && y.eof();
}

// What one of our runs spent: seconds in all, before the file's record,
// this process's CPU seconds, and the times it slept.
struct OurRun {
    double seconds = -1, start = 0, cpu = 0, sleeps = 0;
};

// One receive of the file through the session; seconds of -1 when it failed.
OurRun ourrun(Setup& env, SessionRecord* s, std::string* why)
{
    OurRun run;
    inbox.clear();
    inpos = 0;
    std::string target = env.into.path + "/big.bin";
    unlink(target.c_str());
    ScpRequest r;
    r.direction = 1;
    r.remotepath = env.file;
    ScpCommand c;
    scpmakecommand(r, scpstr, &c);
    auto start = std::chrono::steady_clock::now();
    double cpu = cpuseconds();
    long slept = sleeps();
    filestart = start;
    benchsession::typeline(s, c.text + "\r");
    ScpEngine e;
    e.ch = {recv, send, show, nullptr, progress, s, expect};
    e.accept = c.accept;
    if (scprunreceive(&e, env.into.path) != 0 || sizeof_(target) != off_t(kSize)) {
        *why = "the receive failed: " + e.fatal;
        return run;
    }
    run.seconds = seconds(start);
    run.start = std::chrono::duration<double>(filestart - start).count();
    run.cpu = cpuseconds() - cpu;
    run.sleeps = double(sleeps() - slept);
    if (!samebytes(target, env.file)) {
        *why = "the received copy differs from the file";
        run.seconds = -1;
    }
    return run;
}

// One fetch of the file by OpenSSH's scp client; its seconds, or -1.
double theirrun(Setup& env)
{
    std::string target = env.into.path + "/openssh.bin";
    std::string cmd = "scp -O -q -P " + std::to_string(env.sshd.port) + " -i " + env.sshd.clientkey() +
                      " -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                      " -o KexAlgorithms=diffie-hellman-group1-sha1 -o HostKeyAlgorithms=ssh-dss"
                      " -c 3des-cbc -o MACs=hmac-sha1 -o Compression=no " +
                      account.name + "@127.0.0.1:" + env.file + " " + target + " </dev/null";
    unlink(target.c_str());
    auto start = std::chrono::steady_clock::now();
    if (testpeers::runcommand(cmd) != 0 || sizeof_(target) != off_t(kSize))
        return -1;
    double t = seconds(start);
    return samebytes(target, env.file) ? t : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Ours and theirs taken in turn (ours, theirs, ours, ...), so that a load
// elsewhere on the machine falls on both alike; the medians and their ratio.
void BM_ScpReceiveBesideOpenssh(benchmark::State& state)
{
    Setup& env = setup();
    if (!env.error.empty()) {
        state.SkipWithError(env.error.c_str());
        return;
    }
    conn_emulatorinput = collect;
    queryuserpassword_script = password;
    queryhostkey_script = hostkey;
    SessionRecord* s = benchsession::openssh(env.sshd.port, account.name);
    if (!s) {
        state.SkipWithError("the SSH session did not start");
        return;
    }
    benchsession::typeline(s, "echo READY$((1+1))\r");
    if (!pumpuntil([] { return inbox.find("READY2\r\n") != std::string::npos; }, 30)) {
        state.SkipWithError("the shell did not answer");
        return;
    }
    const char* asked = std::getenv("SCP_ROUNDS");
    const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : int(state.range(0));
    std::vector<double> ours, theirs, starts, busy, slept;
    std::string why;
    for (auto _ : state) {
        for (int i = 0; i < rounds && why.empty(); i++) {
            OurRun run = ourrun(env, s, &why);
            if (run.seconds < 0)
                break;
            ours.push_back(run.seconds);
            starts.push_back(run.start);
            busy.push_back(run.cpu / run.seconds);
            slept.push_back(run.sleeps);
            double t = theirrun(env);
            if (t < 0)
                why = "the OpenSSH scp client failed or brought a different file";
            else
                theirs.push_back(t);
            std::printf("run %d: Quorvel %.2f s, OpenSSH scp %.2f s\n", i + 1, run.seconds, t);
        }
    }
    closeconn(s);
    pumpuntil([s] { return !s->connected && !s->ssh; }, 10);
    releaseconn(s, 0);
    conn_emulatorinput = nullptr;
    queryuserpassword_script = nullptr;
    queryhostkey_script = nullptr;
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    double mb = double(kSize) / (1 << 20);
    double ourrate = mb / median(ours), theirrate = mb / median(theirs);
    state.counters["ours_MBps"] = ourrate;
    state.counters["openssh_MBps"] = theirrate;
    state.counters["ratio"] = ourrate / theirrate;
    state.counters["start_s"] = median(starts);
    state.counters["busy"] = median(busy);
    state.counters["sleeps"] = median(slept);
    std::printf("SCP receive of %.0f MB, medians of %d interleaved runs: Quorvel %.2f MB/s (%.2f s of it before the "
                "file's record, this process busy %.0f%% of the time and asleep %.0f times), OpenSSH scp %.2f MB/s, "
                "ratio %.2f\n",
                mb, rounds, ourrate, median(starts), 100 * median(busy), median(slept), theirrate, ourrate / theirrate);
}

} // namespace

BENCHMARK(BM_ScpReceiveBesideOpenssh)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cores of a list such as "12-14" or "3,5-6"; false when it is not one.
bool parsecores(const char* text, cpu_set_t* set)
{
    CPU_ZERO(set);
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        long from = std::strtol(p, &end, 10), to = from;
        if (end == p || from < 0)
            return false;
        if (*end == '-') {
            p = end + 1;
            to = std::strtol(p, &end, 10);
            if (end == p || to < from)
                return false;
        }
        if (to >= CPU_SETSIZE)
            return false;
        for (long c = from; c <= to; c++)
            CPU_SET(int(c), set);
        if (*end == ',' && end[1])
            end++;
        else if (*end)
            return false;
        p = end;
    }
    return CPU_COUNT(set) > 0;
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // nothing here is drawn
    if (const char* cores = std::getenv("SCP_BENCH_CPUS")) {
        cpu_set_t set;
        if (!parsecores(cores, &set) || sched_setaffinity(0, sizeof set, &set) != 0) {
            std::fprintf(stderr, "SCP_BENCH_CPUS=%s: not a list of this machine's cores (such as 12-14)\n", cores);
            return 1;
        }
        std::printf("pinned to cores %s\n", cores);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
