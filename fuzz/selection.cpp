// Host output into a screen with a scrollback, then a selection with ends
// from the input (huge and negative ones too) copied in every form and
// selected by offsets: no read or write past the stores.
#include "fuzz/terminalfuzz.h"
#include "platform/bytes.h"
#include "terminal/copy.h"
#include "terminal/scrollback.h"
#include "terminal/selection.h"
#include "terminal/vt.h"

#include <algorithm>
#include <climits>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 24)
        return 0;
    ByteReader r = br_make(data, 24);
    const uint8_t shape = br_u8(r), flags = br_u8(r), limit = br_u8(r), tabs = br_u8(r);
    const int32_t sr = br_s32(r), sc = br_s32(r), er = br_s32(r), ec = br_s32(r);
    const int32_t offset = br_s32(r);
    setgrowlimit(4096); // small grows: fast runs, and the grow path taken often
    auto rec = fuzzsession();
    rec->term.input.str = vt100str;
    rec->term.input.chr = vt100;
    rec->settings.scrollbackon = 1;
    rec->settings.scrollmax = limit;
    rec->settings.tabthreshold = tabs & 7;
    setcolormask();
    if (emsetsize(uint16_t(1 + shape % 30), uint16_t(2 + (shape >> 3) * 5)) != 0 || scrollinit() != 0)
        return 0;
    vtinit(1);
    rec->term.input.str(data + 24, size - 24);
    selset(sr, sc, er, ec);
    char* text = nullptr;
    getselection(&text, int16_t(flags & 1), int16_t((flags >> 1) & 1));
    delete[] text;
    if (flags & 4) {
        scrollsavescreen();
        emgotoline(uint32_t(sr));
    }
    emsetsel(offset, int32_t(std::min<int64_t>(int64_t(offset) + (ec & 0xFFFF), INT32_MAX)), 0);
    getselection(&text, 1, 1);
    delete[] text;
    emgotoline(scrollbacklines(rec.get()));
    scrollfree(rec.get());
    return feedsession(std::move(rec), nullptr, 0);
}
