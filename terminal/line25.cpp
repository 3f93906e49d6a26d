// The 25th line of a session (its status message and the timer that clears
// it) and the teletype writer used for plain messages on the screen.
#include "terminal/line25.h"

#include "config/above.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "terminal/chrome.h"
#include "terminal/vtservices.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

Line25& line25of(SessionRecord* s)
{
    return s->term.line25;
}

// The status strip is shown above the text (a window setting).
bool stripshown()
{
    return emdp->term.drawtopzone != 0;
}

// Messages may come before any session exists; they then have nowhere to go.
bool nosession()
{
    return emdp == nullptr;
}

// Writes text at col keeping what stands to its left; the line always ends
// inside its 256 bytes, so at most 255 - col bytes of text are kept.
int32_t store25(uint32_t col, const char* text, bool blankleft)
{
    if (col > kLine25Size - 1)
        return -1;
    char* line = line25of(emdp).line25text;
    size_t len = text ? strnlen(text, kLine25Size) : 0;
    if (len > kLine25Size - 1 - col)
        len = kLine25Size - 1 - col;
    for (uint32_t i = 0; i < col; i++) {
        if (blankleft || line[i] == 0)
            line[i] = ' ';
    }
    if (len)
        memcpy(line + col, text, len);
    line[col + len] = 0;
    return 0;
}

std::string sessionname(SessionRecord* s)
{
    uint8_t* p = hptr(s->name);
    if (!p)
        return std::string();
    size_t n = p[0];
    if (n > gethandlesize(s->name) - 1)
        n = gethandlesize(s->name) - 1;
    return std::string(reinterpret_cast<char*>(p + 1), n);
}

} // namespace

int32_t pr25(uint32_t col, const char* text)
{
    if (nosession())
        return col > kLine25Size - 1 ? -1 : 0;
    if (!stripshown())
        return 0;
    const bool wasempty = line25of(emdp).line25text[0] == 0;
    if (store25(col, text, false) < 0)
        return -1;
    if (!emdp->termwindow)
        return 0;
    tm_clear(line25of(emdp).line25timer);
    drawline25(col, wasempty);
    return 0;
}

int32_t pr25edit(uint32_t col, const char* text)
{
    if (nosession())
        return col > kLine25Size - 1 ? -1 : 0;
    return store25(col, text, true);
}

void set25(uint32_t seconds)
{
    if (nosession())
        return;
    tm_set(int32_t(seconds), reset25, reinterpret_cast<intptr_t>(emdp), line25of(emdp).line25timer);
}

void prerr25(const char* text)
{
    beep();
    if (nosession() || !text)
        return;
    if (!line25cmp(emdp, text))
        pr25(0, text);
    if (!stripshown() || emdp->textwindowmode) {
        pr25edit(0, text);
        std::string name = sessionname(emdp);
        std::string shown = name.empty() ? std::string(text) : name + ":  " + text;
        std::vector<char> writable(shown.begin(), shown.end());
        writable.push_back(0);
        conf_dialogs.errortold(writable.data());
    }
    set25(5);
}

void pr25timed(const char* text, uint32_t seconds)
{
    if (nosession())
        return;
    if (!line25cmp(emdp, text))
        pr25(0, text);
    set25(seconds);
}

void prerrint25(SessionRecord* s, const char* text)
{
    SessionRecord* previous = emdp;
    getcontext(s);
    pr25(0, text);
    getcontext(previous);
}

void restore25()
{
    if (nosession() || !emdp->termwindow || !emdp->connected)
        return;
    line25of(emdp).line25text[0] = 0;
    // The field is erased now: a message the window shows must not outlive its line.
    drawline25(0, true);
}

void reset25(intptr_t session)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(session);
    SessionRecord* previous = emdp;
    getcontext(s);
    if (emdp == s) {
        tm_clear(line25of(s).line25timer);
        restore25();
    }
    getcontext(previous);
}

int32_t line25on(SessionRecord* s)
{
    return s && line25of(s).line25text[0] != 0;
}

int32_t line25cmp(SessionRecord* s, const char* text)
{
    return s && text && strncmp(line25of(s).line25text, text, kLine25Size) == 0;
}

void ttystr(const uint8_t* text, size_t len)
{
    if (nosession() || !charp || !text)
        return;
    if (emdp->term.rawcapture)
        vtlogliteral(text, len);
    const ScreenBuffer& scr = emdp->term.screen;
    for (size_t i = 0; i < len; i++) {
        uint8_t c = text[i];
        if (c >= 32) {
            *charp = c;
            emmarkrow(ypos);
            if (xpos < lastcol) {
                emsetcursor(xpos + 1, ypos);
            } else if (ypos < scr.lastrow) {
                emsetcursor(0, ypos + 1);
            } else {
                emscrollup();
                emsetcursor(0, ypos);
            }
            continue;
        }
        switch (c) {
        case '\n':
            if (ypos < scr.lastrow)
                emsetcursor(xpos, ypos + 1);
            else
                emscrollup();
            break;
        case '\r':
            emsetcursor(0, ypos);
            break;
        case '\t':
            if (xpos + 8 < lastcol)
                emsetcursor((xpos / 8 + 1) * 8, ypos);
            else if (xpos < lastcol)
                emsetcursor(xpos + 1, ypos);
            break;
        default:
            break;
        }
    }
    // The drawn cursor follows the text, as after host data.
    newcursor();
    drawcursorpos();
}

void tty(uint8_t c)
{
    ttystr(&c, 1);
}
