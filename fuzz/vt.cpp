// The VT interpreter on arbitrary host output: no overrun, no runaway count.
#include "fuzz/terminalfuzz.h"
#include "core/session.h"
#include "terminal/h19.h"
#include "terminal/vt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    auto rec = std::make_unique<SessionRecord>();
    emdp = rec.get();
    rec->term.input.str = vt100str;
    rec->term.input.chr = vt100;
    vtmode = 0;
    wrapped = 0;
    wrap_around = data[0] & 1;
    translateoutput = nullptr;
    // The third byte picks the session's kind and settings.
    const uint8_t kind = data[2];
    rec->term.pcansi = kind & 1;
    rec->term.colour16 = (kind >> 1) & 1;
    rec->term.ansicolor = (kind >> 2) & 1;
    rec->settings.vt100wrap = (kind >> 3) & 1;
    rec->settings.vtapplechars = (kind >> 4) & 1;
    rec->settings.ZAutoReceive = (kind >> 5) & 1;
    rec->term.termtype = int16_t(kind >> 6);
    setcolormask();
    // The first bytes also pick a screen size, small ones included.
    uint16_t rows = uint16_t(1 + (data[0] >> 1) % 60);
    uint16_t cols = uint16_t(2 + data[1] % 140);
    if (emsetsize(rows, cols) != 0)
        return 0;
    vtinit(1);
    // Fed in two pieces through the session's entry, so that sequences split
    // across calls and the VT52 hand-over and back are exercised.
    data += 3;
    size -= 3;
    size_t half = size / 2;
    rec->term.input.str(data, half);
    rec->term.input.str(data + half, size - half);
    ascii_free(rec.get());
    emdp = nullptr;
    return 0;
}
