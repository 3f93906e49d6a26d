// The printed page's measure: the page format a session keeps, the print
// font's metrics and the lines a page holds.
#include "terminal/printpage.h"

#include "config/fonts.h"
#include "config/globalconfig.h"
#include "core/session.h"
#include "platform/printing.h"
#include "platform/qd.h"

#include <algorithm>

// Works out how many text lines fit on a printed page of the current session. setprintfont sets
// and measures the font, takes the paper height from the running job, the session's format or a
// fixed fallback, and leaves the results in the session's tw state. setprpagelen runs it and
// copies the line count to the VT printer; setprintfont alone leaves that copy as it was.
uint16_t docourierprint = 0;

namespace {

constexpr int16_t kFallbackHeight = 720;
constexpr int16_t kFallbackLines = 52;

// An old document's print record: its paper rectangle (at offset 16) in
// dots of the resolutions at offsets 4 and 6, made into a page format.
std::string formatfromprintrecord(const Handle h)
{
    // The last field read is the word at offset 22, so 24 bytes are needed.
    if (!h || gethandlesize(h) < 24)
        return std::string();
    const uint8_t* p = hptr(h);
    auto i16 = [p](int at) { return int16_t(uint16_t(p[at] << 8 | p[at + 1])); };
    const int32_t vres = i16(4), hres = i16(6);
    const int32_t height = i16(20) - i16(16), width = i16(22) - i16(18);
    if (vres <= 0 || hres <= 0 || width <= 0 || height <= 0)
        return std::string();
    // Dots become 72nds of an inch: 2550 dots across at 300 per inch give 612.
    return prformatfrompaper(width * 72 / hres, height * 72 / vres);
}

} // namespace

std::string formatof(const SessionRecord* s)
{
    const Handle h = s->settings.pageformat;
    if (h && gethandlesize(h) > 0) {
        std::string flat(reinterpret_cast<const char*>(hptr(h)), size_t(gethandlesize(h)));
        // A stored format that fails the check falls through to the older print record.
        if (prformatvalid(flat))
            return flat;
    }
    return formatfromprintrecord(s->settings.printrecord);
}

int16_t setprintfont(int16_t serial)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    const SessionSettings& c = s->settings;
    const int16_t font = docourierprint || c.oscourierprint || globalsettings.courierprint ? int16_t(kFontMonaco)
                                                                                           : int16_t(c.printfont);
    const int16_t size = int16_t(c.printfontsize > 0 ? c.printfontsize : 10);
    prtextfont(font, size, 0);
    FontInfo fi{};
    prfontinfo(&fi);
    TextWindowState& tw = s->tw;
    tw.printcharwidth = std::max<int16_t>(1, prcharwidth('M'));
    // Equal widths for a narrow and a wide character are taken as fixed pitch, so columns need no
    // aligning.
    if (c.printleading == 0 && prcharwidth('|') == prcharwidth('M')) {
        tw.columnsalign = 0;
        tw.printlineheight = int16_t(fi.ascent + fi.descent);
        tw.printdescent = fi.descent;
    } else {
        tw.columnsalign = 1;
        tw.printlineheight = int16_t(fi.ascent + fi.descent + c.leading);
        tw.printdescent = int16_t(fi.descent + fi.leading + c.leading);
    }
    // The height divides the page below, and a negative leading could bring it to zero.
    tw.printlineheight = std::max<int16_t>(1, tw.printlineheight);
    if (serial) {
        tw.printableheight = kFallbackHeight;
        tw.linesperpage = int16_t(c.tprintserialpagelen);
        return font;
    }
    int32_t height;
    // A running job's own paper takes precedence over the session's format.
    if (prjobrunning() || !formatof(s).empty()) {
        Rect paper;
        if (prjobrunning())
            prgetrects(&paper, nullptr);
        else
            prformatpaper(formatof(s), &paper);
        height = paper.bottom - paper.top - c.tprintQDtopmarg - c.tprintQDbottommarg;
    } else
        height = kFallbackHeight - c.tprintQDtopmarg - c.tprintQDbottommarg;
    // Margins can use up the whole paper; the fixed page then stands in.
    if (height <= 0) {
        tw.printableheight = kFallbackHeight;
        tw.linesperpage = kFallbackLines;
    } else {
        // Capped before narrowing to 16 bits. A height of 720 with 12-high lines gives 60 lines,
        // and an oversized line still counts as one.
        tw.printableheight = int16_t(std::min(height, 32767));
        tw.linesperpage = int16_t(std::max(1, height / tw.printlineheight));
    }
    return font;
}

void setprpagelen()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    setprintfont(int16_t(s->printserial || (!s->printserial && printserialdefault)));
    // The VT printer ends its spooled pages at this length.
    s->term.printer.pagelength = s->tw.linesperpage;
}
