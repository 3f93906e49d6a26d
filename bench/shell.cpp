// Bytes per second through the local shell transport: a `cat` of a large
// file in the session's shell, read from the pty and delivered to the
// emulator entry.
#include "app/ioservice.h"
#include "core/mainloop.h"
#include "app/connection.h"
#include "core/connect.h"
#include "core/session.h"
#include "bench/benchsession.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "terminal/terminal.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using benchsession::countbytes;
using benchsession::typeline;

void BM_ShellCatToEmulator(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    char dir[] = "/tmp/quorvel-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string file = std::string(dir) + "/big.txt";
    benchsession::writebigfile(file, size);
    // The menus, as start-up builds them: a shell session asks them whether shells are barred.
    if (!menu[28] && openresfilepath(applicationresourcepath(), fsRdPerm) != -1)
        setupmenu();
    conn_emulatorinput = countbytes;
    makeconn();
    SessionRecord* s = emdp;
    s->kind = kConnShell;
    if (openconn(s) != 0) {
        state.SkipWithError("the shell did not start");
        return;
    }
    if (!benchsession::shellready(s)) {
        state.SkipWithError("the shell did not answer");
        return;
    }
    benchsession::catrounds(state, s, file);
    typeline(s, "exit\r");
    for (int i = 0; i < 100000 && s->connected; i++)
        io_service();
    releaseconn(s, 0);
    conn_emulatorinput = nullptr;
    std::remove(file.c_str());
    rmdir(dir);
}

} // namespace

BENCHMARK(BM_ShellCatToEmulator)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
