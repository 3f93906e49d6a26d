// The VT interpreter on arbitrary host output: no overrun, no runaway count.
#include "fuzz/terminalfuzz.h"
#include "terminal/h19.h"
#include "terminal/vt.h"

#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    auto rec = fuzzsession();
    rec->term.input.str = vt100str;
    rec->term.input.chr = vt100;
    wrapped = 0;
    wrap_around = data[0] & 1;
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
    return feedsession(std::move(rec), data + 3, size - 3);
}
