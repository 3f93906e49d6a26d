// What the transfer benchmarks share: private folders, a random file, the
// median of the runs, and lrzsz against itself over a pty pair (the sender on
// the terminal side, the receiver on the master, as a session reads it).
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace transferbench {

inline double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Folder {
    std::string path;
    Folder()
    {
        char t[] = "/tmp/quorvel-bench-xfer-XXXXXX";
        path = mkdtemp(t) ? t : "";
    }
    ~Folder()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (!path.empty() && std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// `size` random bytes in `folder`/big.bin; its path.
inline std::string randomfile(const Folder& folder, size_t size)
{
    std::string file = folder.path + "/big.bin";
    std::mt19937_64 rng(50);
    FILE* out = std::fopen(file.c_str(), "wb");
    std::vector<uint64_t> block(8192);
    for (size_t done = 0; out && done < size; done += block.size() * 8) {
        for (uint64_t& x : block)
            x = rng();
        std::fwrite(block.data(), 1, std::min(size - done, block.size() * 8), out);
    }
    if (out)
        std::fclose(out);
    return file;
}

inline size_t filesize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline pid_t spawn(const std::vector<std::string>& argv, int fd, int other, const std::string& folder, bool leader)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (leader)
        setsid();
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(other);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// lrzsz against itself: `sender` on a raw pty's terminal side, `receiver` on
// its master in `into`; its seconds, or -1 when `arrived` did not come whole.
inline double lrzszpair(const std::vector<std::string>& sender, const std::vector<std::string>& receiver,
                        const std::string& into, const std::string& arrived, size_t size, std::string* why)
{
    auto start = std::chrono::steady_clock::now();
    int master = -1, slave = -1;
    termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        *why = "no pty";
        return -1;
    }
    pid_t out = spawn(sender, slave, master, "", true);
    pid_t in = spawn(receiver, master, slave, into, false);
    close(slave);
    close(master);
    waitpid(in, nullptr, 0);
    waitpid(out, nullptr, 0);
    double t = seconds(start);
    if (filesize(arrived) != size) {
        *why = receiver[0] + " did not receive the file whole from " + sender[0];
        return -1;
    }
    return t;
}

// CPU seconds used so far by this process (`who` RUSAGE_SELF) or by its
// children that have been waited for (RUSAGE_CHILDREN), user and system.
inline double cpuseconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds of the last run's transfer proper, when the run sets it
// (the shell's prompt and the pumping around it left out); else the whole run counts.
inline double runcpu = -1;

// Megabytes a second of each side, from the medians of interleaved runs, and
// the CPU milliseconds a megabyte cost: this process's for our two runs, the
// sender's and receiver's together for lrzsz's.
struct Rates {
    double receive = 0, send = 0, lrzsz = 0;
    double receivecpu = 0, sendcpu = 0, lrzszcpu = 0;
};
using Run = std::function<double(std::string* why)>;

// `rounds` of ours receiving, lrzsz, ours sending, lrzsz, ... (each run its
// seconds, or -1 with the reason); false with `why` set when one failed.
inline bool interleave(int rounds, const Run& receive, const Run& send, const Run& lrzsz, size_t size, Rates* out,
                       std::string* why)
{
    std::vector<double> received, sent, theirs, receivedcpu, sentcpu, theircpu;
    struct Kind {
        const Run* run;
        std::vector<double>* seconds;
        std::vector<double>* cpu;
        int who;
    };
    for (int i = 0; i < rounds; i++) {
        for (const Kind& k :
             {Kind{&receive, &received, &receivedcpu, RUSAGE_SELF}, Kind{&lrzsz, &theirs, &theircpu, RUSAGE_CHILDREN},
              Kind{&send, &sent, &sentcpu, RUSAGE_SELF}, Kind{&lrzsz, &theirs, &theircpu, RUSAGE_CHILDREN}}) {
            const double before = cpuseconds(k.who);
            runcpu = -1;
            double t = (*k.run)(why);
            if (t < 0)
                return false;
            k.seconds->push_back(t);
            k.cpu->push_back(runcpu >= 0 ? runcpu : cpuseconds(k.who) - before);
        }
    }
    double mb = double(size) / 1e6;
    *out = {mb / median(received),          mb / median(sent),          mb / median(theirs),
            1e3 * median(receivedcpu) / mb, 1e3 * median(sentcpu) / mb, 1e3 * median(theircpu) / mb};
    return true;
}

} // namespace transferbench
