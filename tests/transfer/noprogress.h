// A transfer whose progress window cannot be opened, run with a bound: the
// window's template made broken, the engine's waits bounded, the alerts it
// shows read and closed.
#pragma once
#include "core/session.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "support/peers.h"
#include "transfer/transfer.h"
#include "transfer/xfer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace noprogress {

// The progress window made impossible to open: a resource file on top of the
// chain holds a broken template of it.
struct NoProgressWindow {
    testpeers::TempDir dir;
    int16_t was = curresfile(), ref = -1;
    NoProgressWindow()
    {
        std::string path = dir.path + "/broken";
        std::ofstream(path).close();
        FileSpec spec;
        if (fsspecfrompath(path, &spec) != noErr)
            return;
        fspcreateresfile(spec, fourcc("QRVL"), fourcc("rsrc"));
        ref = fspopenresfile(spec, fsRdWrPerm);
        if (ref >= 0)
            addresource(newhandlefrom("\0", 1), fourcc("DLOG"), 4020, nullptr);
    }
    ~NoProgressWindow()
    {
        if (ref >= 0)
            closeresfile(ref);
        useresfile(was);
    }
};

// The engine's waits: the session's descriptor polled as the line I/O polls
// it, and a transfer still running past the bound stopped as the user would
// stop it, so that a fault shows as a failure rather than a hung test.
inline std::chrono::steady_clock::time_point waitbound;
inline bool overran = false;
inline void boundedpoll(uint32_t ticks)
{
    SessionRecord* s = emdp;
    pollfd p = {s ? (s->kind == kConnSerial ? s->net.serial.fd : s->net.socket) : -1, POLLIN, 0};
    poll(&p, p.fd >= 0 ? 1 : 0, ticks ? 17 : 0);
    if (std::chrono::steady_clock::now() > waitbound && Transfer != 0) {
        overran = true;
        Transfer = 0;
    }
}

// Runs `run` (a transfer) with its waits bounded to `seconds`: false when it overran.
template <class Run>
bool boundedrun(Run run, int seconds = 30)
{
    waitbound = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    overran = false;
    xferpollproc = boundedpoll;
    run();
    xferpollproc = nullptr;
    return !overran;
}

// Alerts shown meanwhile: their text kept (in the vector `arg`), each closed with OK.
inline bool keepalert(WindowPtr d, int16_t* item, void* arg)
{
    uint8_t text[256];
    getdialogitemtext(d, 2, text);
    static_cast<std::vector<std::string>*>(arg)->emplace_back(reinterpret_cast<char*>(text + 1), text[0]);
    *item = 1;
    return true;
}

// The session's request served as the main loop serves it, its waits
// bounded; the alerts it showed.
inline std::vector<std::string> servebounded(SessionRecord* s)
{
    std::vector<std::string> said;
    setmodaldialogscript(keepalert, &said);
    EXPECT_TRUE(boundedrun(zmodem_service)) << "the transfer kept waiting";
    setmodaldialogscript(nullptr, nullptr);
    EXPECT_EQ(Transfer, 0);
    EXPECT_EQ(s->transferrequest, kNoTransfer);
    return said;
}

// Why the transfer stopped, on the session's 25th line.
inline void expectnoteshown(SessionRecord* s)
{
    std::string line = s->term.line25.line25text;
    EXPECT_EQ(line.rfind(kXferNoProgress, 0), 0u) << line;
}

} // namespace noprogress
