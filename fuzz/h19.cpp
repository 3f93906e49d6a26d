// The H19 interpreter on arbitrary host output, with the hand-over to the VT
// interpreter (ESC <) and back (DECANM reset) for a VT session in VT52 mode.
#include "fuzz/terminalfuzz.h"
#include "terminal/h19.h"
#include "terminal/vt.h"

#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    auto rec = fuzzsession();
    const uint8_t kind = data[2];
    // An H19 session, or a VT session that has gone into VT52 mode.
    rec->term.termtype = (kind & 1) ? kTermTypeH19 : 0;
    rec->term.os8font = (kind >> 1) & 1;
    rec->settings.outputtranslate = (kind >> 2) & 1;
    rec->settings.ZAutoReceive = (kind >> 3) & 1;
    setcolormask();
    rec->term.screen.screenrows = uint16_t(1 + data[0] % 60);
    linelength = uint16_t(2 + data[1] % 140);
    if (h19reset() != 0)
        return 0;
    h19init();
    if (rec->term.termtype != kTermTypeH19)
        vtinit(1);
    mode = kH19Ground;
    wrap_around = (kind >> 4) & 1;
    rec->term.input.str = h19str;
    rec->term.input.chr = h19;
    return feedsession(std::move(rec), data + 3, size - 3);
}
