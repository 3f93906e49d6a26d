// Set-up and feed shared by the terminal fuzz targets (each is its own program).
#pragma once
#include "nodialogs.h"
#include "actions/actions.h"
#include "config/globalconfig.h"
#include "core/session.h"
#include "terminal/keyout.h"
#include "terminal/screen.h"
#include "transfer/transfer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// A page printed through the Printing Manager runs the event loop, which
// needs a display and waits for events: print to the serial spool instead.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    answerdialogsbydefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    printserialdefault = 1;
    return 0;
}

// A fresh session, current, with the interpreter's state cleared.
inline std::unique_ptr<SessionRecord> fuzzsession()
{
    auto rec = std::make_unique<SessionRecord>();
    emdp = rec.get();
    vtmode = 0;
    translateoutput = nullptr;
    return rec;
}

// Feeds host output to the session's entry in two pieces, so that sequences
// split across calls and the hand-overs between interpreters are exercised,
// then frees the session.
inline int feedsession(std::unique_ptr<SessionRecord> rec, const uint8_t* data, size_t size)
{
    size_t half = size / 2;
    rec->term.input.str(data, half);
    rec->term.input.str(data + half, size - half);
    ascii_free(rec.get());
    keyoutfree(rec.get()); // keys and buttons a DECUDK string defined
    actionqueuefree(&rec->queue);
    ftrecovermem(); // what a ZMODEM start on the screen set up, as releasing the session frees it
    emdp = nullptr;
    return 0;
}
