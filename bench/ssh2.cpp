// Bytes per second of a `cat` of a large file from Debian's sshd through a
// Quorvel SSH-2 session (3des-cbc, hmac-sha1) to the emulator entry, beside
// the OpenSSH client doing the same with the same algorithms, in one run;
// once straight through (passing again at once, and waiting between passes as
// the program's event loop does) and once under a small rekey limit, which
// shows what each key re-exchange costs.
#include "core/mainloop.h"
#include "app/connection.h"
#include "core/connect.h"
#include "tn3270/tn3270.h"
#include "core/session.h"
#include "bench/benchsession.h"
#include "dialogs/dialogs.h"
#include "ssh/sshsession.h"
#include "support/sshd.h"
#include "terminal/terminal.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using benchsession::countbytes;
using benchsession::pumpuntil;
testpeers::TestAccount account;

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

// One sshd for both clients, with the file to send; a rekey limit in KiB (0: none) makes
// the server exchange keys again after that much data.
struct Setup {
    testpeers::Sshd sshd;
    std::string file;
    std::string error;
    Setup(size_t size, int64_t rekeykib)
    {
        std::string why;
        if (!testpeers::testaccount(&account, &why)) {
            error = why;
            return;
        }
        testpeers::SshdOptions o;
        o.kbdint = false;
        o.extra = "Ciphers 3des-cbc\nMACs hmac-sha1\n";
        if (rekeykib > 0)
            o.rekeylimit = std::to_string(rekeykib) + "K";
        if (!sshd.start(o)) {
            error = sshd.error;
            return;
        }
        // The account reads the file and its login key through the folder.
        chmod(sshd.dir.path.c_str(), 0755);
        chmod((sshd.dir.path + "/authorized_keys").c_str(), 0644);
        file = sshd.dir.path + "/big.txt";
        benchsession::writebigfile(file, size);
        chmod(file.c_str(), 0644);
    }
};

Setup& setup(const benchmark::State& state)
{
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<Setup>> all;
    auto& s = all[{state.range(0), state.range(1)}];
    if (!s)
        s = std::make_unique<Setup>(size_t(state.range(0)), state.range(1));
    return *s;
}

void BM_QuorvelSsh2Cat(benchmark::State& state)
{
    Setup& env = setup(state);
    if (!env.error.empty()) {
        state.SkipWithError(env.error.c_str());
        return;
    }
    conn_emulatorinput = countbytes;
    queryuserpassword_script = password;
    queryhostkey_script = hostkey;
    SessionRecord* s = benchsession::openssh(env.sshd.port, account.name);
    if (!s) {
        state.SkipWithError("the SSH session did not start");
        return;
    }
    if (!benchsession::shellready(s)) {
        state.SkipWithError("the shell did not answer");
        return;
    }
    // The third argument set: between passes the client waits as the program's loop does.
    benchsession::catrounds(state, s, env.file, state.range(2) != 0);
    closeconn(s);
    pumpuntil([s] { return !s->connected && !s->ssh; }, 10);
    releaseconn(s, 0);
    conn_emulatorinput = nullptr;
    queryuserpassword_script = nullptr;
    queryhostkey_script = nullptr;
}

void BM_OpensshClientCat(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    Setup& env = setup(state);
    if (!env.error.empty()) {
        state.SkipWithError(env.error.c_str());
        return;
    }
    std::string cmd = "ssh -tt -q -p " + std::to_string(env.sshd.port) + " -i " + env.sshd.clientkey() +
        " -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
        " -o KexAlgorithms=diffie-hellman-group1-sha1 -o HostKeyAlgorithms=ssh-dss"
        " -o Ciphers=3des-cbc -o MACs=hmac-sha1 -o Compression=no " +
        account.name + "@127.0.0.1 cat " + env.file + " >/dev/null 2>&1 </dev/null";
    for (auto _ : state) {
        if (testpeers::runcommand(cmd) != 0) {
            state.SkipWithError("the OpenSSH client failed");
            break;
        }
        state.SetBytesProcessed(state.bytes_processed() + int64_t(size));
    }
}

} // namespace

// 100 MiB straight through, and 1 MiB under a 64 KiB rekey limit (about sixteen re-exchanges).
BENCHMARK(BM_QuorvelSsh2Cat)
    ->Args({100 << 20, 0, 0})
    ->Args({100 << 20, 0, 1})
    ->Args({1 << 20, 64, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_OpensshClientCat)
    ->Args({100 << 20, 0})
    ->Args({1 << 20, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // nothing here is drawn
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
