// Bytes per second of an SCP receive of a 50 MB file through a Quorvel SSH-2
// session (3des-cbc and hmac-sha1), beside OpenSSH's scp client fetching the
// same file with the same algorithms over its own connection, in one run:
// the two taken in turn, five of each, and the medians compared.  Ours goes
// the way a person's does: the SCP dialog's request and Start (the typed
// command, the transfer queued through the actions), then the main loop's
// dispatcher with the progress dialog up.  Each round also fetches a file of
// one byte both ways, for what a run costs besides its data.  Every received
// copy is compared with the file, outside the timed part.
//
// The machine's other work falls on both alike, but not evenly: ours hands
// each 4 KB through the host's pty, theirs 32 KB through a pipe, and the
// host's sshd does more for ours (about a third more CPU time, five times
// the context switches).  So each round also fetches the big file with
// OpenSSH's ssh client through a pty on the host ("cat" in a raw pty, the
// road a typed command takes): what the road itself allows, beside which
// our figure can be read.  For a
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
#include "config/fonts.h"
#include "config/settingsfile.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/resources.h"
#include "platform/dialogs.h"
#include "ssh/sshsession.h"
#include "support/sshd.h"
#include "terminal/terminal.h"
#include "config/sessionconfig.h"
#include "transfer/scp.h"
#include "transfer/transfer.h"

#include <benchmark/benchmark.h>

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

// What the session's terminal was given (the shell's text; never the transfer's data).
std::string inbox;

void benchcollect(SessionRecord*, const uint8_t* data, int32_t count)
{
    inbox.append(reinterpret_cast<const char*>(data), size_t(count));
    if (inbox.size() > 4096)
        inbox.erase(0, inbox.size() - 4096);
}

// How often this process has slept waiting (the waits for data among them).
long sleeps()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

// This process's CPU seconds so far.
double cpuseconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Setup {
    testpeers::Sshd sshd;
    testpeers::TempDir into;
    std::string file, small; // the 50 MB file and one of a byte (what a run costs besides its data)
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
        small = sshd.dir.path + "/one.bin";
        std::ofstream(small, std::ios::binary) << 'x';
        chmod(small.c_str(), 0644);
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

// What one of our runs spent: seconds in all, this process's CPU seconds,
// and the times it slept.
struct OurRun {
    double seconds = -1, cpu = 0, sleeps = 0;
};

// One receive of the file as a person asks for it: the SCP dialog's request
// (the file, the folder) and its Start, which types the command and queues
// the transfer through the actions; the main loop's dispatcher then runs it,
// progress dialog and all.  Seconds of -1 when it failed.
OurRun ourrun(Setup& env, SessionRecord* s, const std::string& file, std::string* why)
{
    OurRun run;
    std::string target = env.into.path + file.substr(file.rfind('/'));
    unlink(target.c_str());
    getcontext(s);
    ScpRequest& r = *scprequest(s);
    r = ScpRequest{};
    r.localfolder = env.into.path;
    r.direction = 1;
    r.remotepath = file;
    auto start = std::chrono::steady_clock::now();
    double cpu = cpuseconds();
    long slept = sleeps();
    if (sendscpcommand() != 0 || transferrequest(s) != kScpReceive) {
        *why = "the SCP request was not made";
        return run;
    }
    zmodem_service();
    if (transferrequest(s) != kNoTransfer || sizeof_(target) != sizeof_(file)) {
        *why = "the receive failed (" + std::to_string(sizeof_(target)) + " bytes arrived): " + inbox;
        return run;
    }
    run.seconds = seconds(start);
    run.cpu = cpuseconds() - cpu;
    run.sleeps = double(sleeps() - slept);
    if (!samebytes(target, file)) {
        *why = "the received copy differs from the file";
        run.seconds = -1;
    }
    return run;
}

// The OpenSSH options both of its fetches use: the session's algorithms, the
// test key, no questions.
std::string opensshoptions(Setup& env)
{
    return " -i " + env.sshd.clientkey() +
        " -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
        " -o KexAlgorithms=diffie-hellman-group1-sha1 -o HostKeyAlgorithms=ssh-dss"
        " -c 3des-cbc -o MACs=hmac-sha1 -o Compression=no ";
}

// The seconds a command takes to bring the file to target, or -1 when it
// fails or brings something else.
double fetchseconds(const std::string& cmd, const std::string& target, const std::string& file)
{
    unlink(target.c_str());
    auto start = std::chrono::steady_clock::now();
    if (testpeers::runcommand(cmd) != 0 || sizeof_(target) != sizeof_(file))
        return -1;
    double t = seconds(start);
    return samebytes(target, file) ? t : -1;
}

// One fetch of the file by OpenSSH's scp client; its seconds, or -1.
double theirrun(Setup& env, const std::string& file)
{
    std::string target = env.into.path + "/openssh.bin";
    return fetchseconds("scp -O -q -P " + std::to_string(env.sshd.port) + opensshoptions(env) + account.name +
                            "@127.0.0.1:" + file + " " + target + " </dev/null",
                        target, file);
}

// One fetch of the file by OpenSSH's ssh client through a pty on the host,
// the road our typed command takes ("cat" with the pty raw, in place of
// "scp -f"); its seconds, or -1.  A figure for where the time goes, not
// part of the ratio.
double theirptyrun(Setup& env, const std::string& file)
{
    std::string target = env.into.path + "/openssh-pty.bin";
    return fetchseconds("ssh -tt -q -p " + std::to_string(env.sshd.port) + opensshoptions(env) + account.name +
                            "@127.0.0.1 'stty raw -echo; exec cat " + file + "' > " + target + " </dev/null",
                        target, file);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// An alert nobody would answer: said, and closed as OK closes it.
std::vector<std::string> alerts;
bool closealert(WindowPtr d, int16_t* item, void*)
{
    uint8_t text[256];
    getdialogitemtext(d, 2, text);
    alerts.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    std::fprintf(stderr, "alert: %s\n", alerts.back().c_str());
    *item = 1;
    return true;
}

// What start-up makes that a user's transfer needs: the program's resources
// (the progress dialog, the texts), its menus and its settings store, here in
// a private home.  Without the store the SSH session's random seed asks for
// a settings file nobody made, and the alert saying so waits for a person.
bool startprogram(Setup& env)
{
    std::string home = env.into.path + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    mkdir((home + "/Documents").c_str(), 0755);
    setmodaldialogscript(closealert, nullptr);
    std::string rsrc = applicationresourcepath();
    appresfid = openresfilepath(rsrc, fsRdPerm);
    if (appresfid == -1)
        return false;
    fsspecfrompath(rsrc, &appresfsp);
    useresfile(appresfid);
    globalconfig();
    setupmenu();
    openconfiguration();
    return true;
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
    if (!startprogram(env)) {
        state.SkipWithError("the program's resources did not open");
        return;
    }
    conn_emulatorinput = benchcollect;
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
    std::vector<double> ours, theirs, theirpty, busy, slept, ourfixed, theirfixed;
    std::string why;
    for (auto _ : state) {
        for (int i = 0; i < rounds && why.empty(); i++) {
            OurRun run = ourrun(env, s, env.file, &why);
            if (run.seconds < 0)
                break;
            ours.push_back(run.seconds);
            busy.push_back(run.cpu / run.seconds);
            slept.push_back(run.sleeps);
            double t = theirrun(env, env.file);
            if (t < 0) {
                why = "the OpenSSH scp client failed or brought a different file";
                break;
            }
            theirs.push_back(t);
            double pt = theirptyrun(env, env.file);
            if (pt < 0) {
                why = "the OpenSSH ssh client failed or brought a different file through the pty";
                break;
            }
            theirpty.push_back(pt);
            // A file of one byte: the cost of a run besides its data.
            OurRun one = ourrun(env, s, env.small, &why);
            double theirone = theirrun(env, env.small);
            if (one.seconds < 0 || theirone < 0) {
                why = why.empty() ? "the OpenSSH scp client failed on a one-byte file" : why;
                break;
            }
            ourfixed.push_back(one.seconds);
            theirfixed.push_back(theirone);
            std::printf("run %d: Quorvel %.2f s (busy %.0f%%, asleep %.0f times), OpenSSH scp %.2f s, OpenSSH ssh "
                        "through a pty %.2f s; one byte: Quorvel %.3f s, OpenSSH scp %.3f s\n",
                        i + 1, run.seconds, 100 * run.cpu / run.seconds, run.sleeps, t, pt, one.seconds, theirone);
        }
    }
    closeconn(s);
    pumpuntil([s] { return !s->connected && !s->ssh; }, 10);
    releaseconn(s, 0);
    conn_emulatorinput = nullptr;
    queryuserpassword_script = nullptr;
    queryhostkey_script = nullptr;
    if (why.empty() && !alerts.empty())
        why = "an alert came up: " + alerts[0];
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    double mb = double(kSize) / (1 << 20);
    double ourrate = mb / median(ours), theirrate = mb / median(theirs);
    state.counters["ours_MBps"] = ourrate;
    state.counters["openssh_MBps"] = theirrate;
    state.counters["ratio"] = ourrate / theirrate;
    state.counters["openssh_pty_MBps"] = mb / median(theirpty);
    state.counters["fixed_s"] = median(ourfixed);
    state.counters["openssh_fixed_s"] = median(theirfixed);
    state.counters["busy"] = median(busy);
    state.counters["sleeps"] = median(slept);
    std::printf("SCP receive of %.0f MB, medians of %d interleaved runs: Quorvel %.2f MB/s (this process busy %.0f%% "
                "of the time and asleep %.0f times; a one-byte file takes %.3f s), OpenSSH scp %.2f MB/s (%.3f s), "
                "ratio %.2f; OpenSSH ssh through the host's pty %.2f MB/s\n",
                mb, rounds, ourrate, 100 * median(busy), median(slept), median(ourfixed), theirrate, median(theirfixed),
                ourrate / theirrate, mb / median(theirpty));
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
