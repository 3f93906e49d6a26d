// The transfer progress dialog (4020): one modeless window per transfer,
// refreshed by its one-second timer and by the engines (at most ten
// redraws a second), and the summary line on the 25th line at the end.
#include "transfer/xfer.h"

#include "config/strings.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "core/session.h"
#include "core/timer.h"
#include "dialogs/dialogs.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "terminal/line25.h"
#include "terminal/windowplace.h"
#include "textwin/formatstr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

WindowPtr FTdialog = nullptr;

namespace {

enum : int16_t {
    kItemCancel = 1,
    kItemTitle = 4,
    kItemName = 5,
    kItemInfo = 6,
    kItemRemaining = 7,
    kItemBytes = 8,
    kItemTotal = 9,
    kItemBar = 10,
    kItemBlock = 11,
    kItemStatus = 12,
    kItemErrors = 13,
    kItemAverage = 20,
    kItemElapsed = 22,
    kItemRate = 24,
};

constexpr int16_t kProgressDialog = 4020;

Rect Box;                  // the bar's frame (item 10)
uint32_t barvalue, barmax; // what the bar shows
// The last status text given to Update, kept with its error count in updateerror; the timer hands
// both back to UpdateProgress.
std::string updatetext;
int32_t updateerror;
// fMark and the tick at the last timed refresh; the rate is the movement between two of these.
uint32_t LastPos, LastTicks;
uint32_t lastdraw;  // tick of the last redraw of the figures
uint32_t shownrate; // bytes a second, from the last timed refresh

StringTable* lists[3];

void settext(int16_t item, const char* text)
{
    if (!FTdialog)
        return;
    uint8_t p[256];
    size_t n = std::min<size_t>(std::strlen(text), 255);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, text, n);
    setdialogitemtext(FTdialog, item, p);
}

// A count with thousands separators.
std::string commas(uint32_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left, giving 1,234,567.
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string minsec(uint32_t seconds)
{
    char t[32];
    // Minutes are padded to four places and not split into hours: 125 seconds give "   2:05" and
    // 3700 give "  61:40".
    std::snprintf(t, sizeof t, "%4lu:%02lu", static_cast<unsigned long>(seconds / 60),
                  static_cast<unsigned long>(seconds % 60));
    return t;
}

// The 25th line of the transfer's session (or the current one), NULs as blanks.
void show25(const uint8_t* p)
{
    char text[256];
    size_t n = p[0];
    for (size_t i = 0; i < n; i++)
        text[i] = p[1 + i] ? char(p[1 + i]) : ' ';
    text[n] = 0;
    pr25(0, text);
}

void progresspstr(uint8_t* p, const char* text)
{
    size_t n = std::min<size_t>(std::strlen(text), 255);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, text, n);
}

} // namespace

const char* xferstring(int16_t list, int16_t n)
{
    // The range check also keeps the index into lists within its three entries: list 143 uses
    // lists[1]. A table is built when first asked for and kept.
    if (list < 142 || list > 144)
        return "";
    StringTable*& t = lists[list - 142];
    if (!t)
        t = buildstringtable(list, 1);
    return stringentry(t, n);
}

void DrawProgressBox_proc(WindowPtr dialog, int16_t)
{
    GrafPtr was = nullptr;
    getport(&was);
    setport(getwindowport(dialog));
    Rect r = Box;
    qd_eraserect(&r);
    framerect(&r);
    if (barmax > 0 && barvalue > 0) {
        Rect fill = r;
        insetrect(&fill, 1, 1);
        // The product is made in 64 bits, as a mark of some gigabytes times the width overflows
        // 32, and min keeps the fill inside the frame. A quarter of the bytes in a 200-pixel bar
        // gives 50 pixels.
        uint64_t width = uint64_t(fill.right - fill.left) * std::min(barvalue, barmax) / barmax;
        fill.right = int16_t(fill.left + int16_t(width));
        RGBColor blue = {0x2000, 0x4000, 0xC000}, black = {0, 0, 0};
        rgbforecolor(&blue);
        paintrect(&fill);
        // Black is put back for the ruler's lines and labels, which use the foreground colour.
        rgbforecolor(&black);
    }
    Rect ruler = {int16_t(r.bottom + 1), int16_t(r.left - 4), int16_t(r.bottom + 20), int16_t(r.right + 30)};
    qd_eraserect(&ruler);
    textsize(9);
    int16_t width = int16_t(r.right - r.left);
    for (int i = 0; i <= 10; i++) {
        int16_t x = int16_t(r.left + width * i / 10);
        // The right edge lies just outside the frame's pixels, so the 100% mark moves in by one.
        if (i == 10)
            x = int16_t(r.right - 1);
        moveto(x, int16_t(r.bottom + 2));
        lineto(x, int16_t(r.bottom + 5));
        char label[8];
        int len = std::snprintf(label, sizeof label, i == 10 ? "%d%%" : "%d", i * 10);
        int16_t w = textwidth(label, 0, int16_t(len));
        moveto(int16_t(x + 4 - w), int16_t(r.bottom + 16));
        drawtext(label, 0, int16_t(len));
    }
    setport(was);
}

void DrawProgressDialog(int16_t title, const char* name)
{
    uint8_t p[256];
    progresspstr(p, xferstring(144, 3));
    show25(p);
    // An open dialog is kept with its title, name and figures; only the 25th line above is written
    // again.
    if (FTdialog)
        return;
    FTdialog = myGetNewDialog(kProgressDialog, nullptr, kInFront);
    if (!FTdialog) {
        xfernote(kXferNoProgress);
        return;
    }
    overwind(FTdialog, 0, 0);
    settext(kItemTitle, xferstring(143, title));
    settext(kItemName, name ? name : "");
    settext(kItemInfo, "");
    getdialogitem(FTdialog, kItemBar, nullptr, nullptr, &Box);
    setdialoguseritem(FTdialog, kItemBar, DrawProgressBox_proc);
    barvalue = barmax = 0;
    updatetext.clear();
    updateerror = 0;
    LastPos = 0;
    LastTicks = tickcount();
    lastdraw = 0;
    shownrate = 0;
    showwindow(FTdialog);
    wm_selectwindow(FTdialog);
    drawdialog(FTdialog);
}

void CloseProgressDialog()
{
    if (zmtimer)
        tm_clear(zmtimer);
    if (FTdialog) {
        WindowPtr d = FTdialog;
        // FTdialog is cleared before the window is disposed of, so code reached during the
        // disposal finds no dialog to draw in.
        FTdialog = nullptr;
        disposedialog(d);
    }
    Transfer = 0;
    TransferWindow = nullptr;
}

void InfoProgress(const char* text)
{
    settext(kItemInfo, text);
}

void NameProgress(const char* text)
{
    settext(kItemName, text);
}

void Update(const char* status, int32_t errors)
{
    // Compared before updatetext is overwritten. A null status never counts as the same, so it
    // still brings the error count up to date and leaves the text alone.
    bool same = status && updatetext == status;
    if (status)
        updatetext = status;
    updateerror = errors;
    if (same && errors == 0)
        return;
    if (!FTdialog)
        return;
    settext(kItemErrors, std::to_string(errors).c_str());
    if (status)
        settext(kItemStatus, status);
    if (frontwindow() == FTdialog)
        setcursorshape(kCursorArrow);
}

void UpdateProgress(uint32_t mark, uint32_t length, int16_t withrate, uint16_t blocksize, int32_t errors,
                    const char* status)
{
    uint32_t now = tickcount();
    // Engines call this for every block; the figures are redrawn at most ten
    // times a second, and at once for the first and the last.
    bool force = mark == 0 || mark >= length || lastdraw == 0;
    // Unsigned subtraction keeps the interval right when the tick count wraps. Timed calls pass in
    // each case, as they work out the rate.
    if (!force && now - lastdraw < kProgressMinTicks && !withrate)
        return;
    // The tests keep the unsigned difference from wrapping when fMark has reached or passed
    // FileLength; the time left is then 0.
    uint32_t remaining = FileLength > StartPos && FileLength > fMark ? FileLength - fMark : 0;
    uint32_t clock = getdatetime();
    uint32_t elapsed = clock >= StartTime ? clock - StartTime : 0;
    uint32_t ticks = now - LastTicks;
    // The rate is worked out once a second (the timer's call); the engines'
    // calls in between show that rate and the time left at it.
    if (withrate) {
        // A file that starts afresh counts from its own beginning.
        uint32_t moved = fMark >= LastPos ? fMark - LastPos : fMark;
        // Over a second or more, dividing first avoids overflow: 12000 bytes in 120 ticks give 100
        // * 60 = 6000. For shorter spans the next lines multiply first, in 64 bits, since 20 bytes
        // in 30 ticks would otherwise give 0 and not 40. No ticks at all gives 1.
        shownrate = ticks ? moved / ticks * 60 : 1;
        if (ticks && ticks < 60)
            shownrate = uint32_t(uint64_t(moved) * 60 / ticks);
        LastPos = fMark;
        LastTicks = now;
    }
    uint32_t rate = shownrate;
    uint32_t left = remaining && rate ? remaining / rate : 0;
    // 0 is kept to mean that nothing was drawn yet, so a tick of 0 is stored as 1.
    lastdraw = now ? now : 1;
    if (FTdialog) {
        barmax = length;
        barvalue = length ? mark : 0;
        drawdialogitem(FTdialog, kItemBar);
        char t[64];
        std::snprintf(t, sizeof t, "%16s", commas(mark).c_str());
        settext(kItemBytes, t);
        std::snprintf(t, sizeof t, "%16s", commas(length).c_str());
        settext(kItemTotal, t);
        // Bytes before StartPos are left out, so a resumed transfer is not credited with them:
        // from 200,000 to 500,000 in 10 seconds is 30,000.
        uint32_t average = elapsed ? (mark >= StartPos ? mark - StartPos : 0) / elapsed : 0;
        settext(kItemAverage, std::to_string(average).c_str());
        settext(kItemRate, std::to_string(rate).c_str());
        settext(kItemElapsed, minsec(elapsed).c_str());
        settext(kItemRemaining, minsec(left).c_str());
        settext(kItemBlock, std::to_string(blocksize).c_str());
        settext(kItemErrors, std::to_string(errors).c_str());
        if (status)
            settext(kItemStatus, status);
    }
    // The engines call this for every block: re-arming the timer on each
    // call would push it out for as long as data flows, and the rate and
    // the time left would never be worked out.  It is armed when idle, and
    // again from its own call.
    if (zmtimer && (withrate || zmtimer->serial == 0))
        tm_tset(60, zmtimerproc, 0, zmtimer);
    if (FTdialog && frontwindow() == FTdialog)
        setcursorshape(kCursorArrow);
}

void zmtimerproc(intptr_t)
{
    if (!FTdialog)
        return;
    // The 1 asks for a new rate and makes UpdateProgress arm the timer again. Once the dialog is
    // gone, the return above ends the chain.
    UpdateProgress(fMark, FileLength, 1, BlockSize, updateerror, updatetext.c_str());
    bkrd_service(0);
}

std::string statisticstext(uint32_t bytes, uint32_t seconds, int32_t code)
{
    uint8_t time[256], format[256], out[256];
    progresspstr(time, minsec(seconds).c_str());
    progresspstr(format, xferstring(144, 2));
    // A transfer under one second counts as one, which avoids dividing by zero: 900 bytes in 0
    // seconds give 900.
    int32_t rate = int32_t(seconds ? bytes / seconds : bytes);
    // The order of the four values has to fit the placeholders of string 2 in list 144.
    FormatStr(out, format, {int32_t(bytes), time, rate, code});
    std::string text(reinterpret_cast<const char*>(out + 1), out[0]);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

namespace {
std::string laststatistics, pendingnote;
} // namespace

void Statistics(uint32_t bytes, uint32_t seconds, int32_t code)
{
    laststatistics = statisticstext(bytes, seconds, code);
    pr25(0, laststatistics.c_str());
}

void xfernote(const std::string& text)
{
    // One note is held; a later one replaces it.
    pendingnote = text;
}

bool xfershownote()
{
    if (pendingnote.empty())
        return false;
    std::string text = laststatistics.empty() ? pendingnote : pendingnote + " (" + laststatistics + ")";
    pendingnote.clear();
    prerr25(text.c_str());
    return true;
}

void MakeInfoZM(int16_t crc, int16_t onek, int16_t macbinary)
{
    SessionRecord* s = emdp;
    std::string text = xferstring(143, s && s->settings.batch ? 23 : 8);
    text += xferstring(143, crc ? 9 : 10);
    if (onek)
        text += xferstring(143, 17);
    // Versions 0 to 2 select strings 11 to 13; a value outside the range adds nothing.
    if (macbinary >= 0 && macbinary <= 2)
        text += xferstring(143, int16_t(11 + macbinary));
    if (text.size() > 255)
        text.resize(255);
    InfoProgress(text.c_str());
}

void MakeInfoPD(int16_t receiving)
{
    SessionRecord* s = emdp;
    std::string text = Zctlesc ? "Escape-Ctrl " : "";
    // A MacBinary file is named by its version alone. When receiving, a value other than 0, 1 or 2
    // adds nothing, while a send goes on to the details below.
    if (MBVers == 1 || MBVers == 2) {
        text += xferstring(143, int16_t(11 + MBVers));
    } else if (MBVers == 0 || !receiving) {
        if (isBinHex)
            text += "BinHex";
        else if (PureBinary)
            text += "Binary";
        else {
            text += xferstring(143, 11);
            text += ' ';
            if (receiving) {
                // Wrapping and newline conversion exclude each other in the text, wrapping first;
                // translation and unstuffing are added independently.
                if (DownWrap)
                    text += xferstring(143, 30);
                else if (ConvertNL)
                    text += xferstring(143, 31);
                if (s && s->settings.zmtranslate)
                    text += xferstring(143, 32);
                if (s && s->settings.autounstuff)
                    text += xferstring(143, 33);
            } else {
                if (s && s->settings.autoupwrap)
                    text += xferstring(143, 34);
                else if (ConvertNL)
                    text += xferstring(143, 35);
                if (s && s->settings.zmtranslate)
                    text += xferstring(143, 32);
            }
        }
    }
    InfoProgress(text.c_str());
}
