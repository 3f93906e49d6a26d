// Commands on a text window's text: find, hard wrap and unwrap, one line per
// CR, translation, the Font Table, a line or the selection run as a macro or
// pasted to the session, and the host-edit hooks of file transfers.
#include "textwin/textwinint.h"

#include "config/strings.h"
#include "core/actiontypes.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/controls.h"
#include "platform/textedit.h"
#include "terminal/actiontext.h"
#include "terminal/keyout.h"
#include "terminal/match.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The range a command works on: the selection, or the whole text without one.
void workrange(TEHandle te, int32_t* a, int32_t* b)
{
    *a = te->selstart;
    *b = te->selend;
    // Equal ends mean there is just an insertion point, so the command falls back to offsets 0 up
    // to the text's length. Callers treat b as exclusive.
    if (*a == *b) {
        *a = 0;
        *b = tegetlength(te);
    }
}

// Common ending for commands that write te->text directly instead of going through the editing
// calls. The layout is recomputed before anything is redrawn or scrolled, because the old line
// starts may no longer fit the changed bytes.
void afterchange(SessionRecord* s)
{
    tecalctext(s->tw.te);
    invalwindowtext(s);
    SelView(s);
    textctlupd(s);
    seteditchanged(s, 1);
}

// The window's file name as text.
std::string filenameof(const SessionRecord* s)
{
    // The name is a Pascal string: byte 0 holds the length and the characters start at byte 1,
    // with no reliance on a terminator.
    const FileSpec& f = s->tw.textsave.file;
    return std::string(reinterpret_cast<const char*>(f.name + 1), f.name[0]);
}

} // namespace

// Bounded copy that leaves a terminator in dest whenever there is room for one. With length 10 and
// size 8, n is 7: seven bytes are copied, dest[7] becomes 0 and the result is -1 for the cut.
int32_t textncopy(const uint8_t* text, uint8_t* dest, int32_t length, int32_t size)
{
    if (!dest || size <= 0)
        return -1;
    // One byte of size is held back for the terminator, and a negative length counts as 0.
    const int32_t n = std::clamp(length, 0, size - 1);
    if (text && n > 0)
        std::memcpy(dest, text, size_t(n));
    dest[n] = 0;
    return length > n ? -1 : 0;
}

// Makes the breaks of the current layout permanent by putting a CR over the byte just before each
// line start in the range. For "abc def" laid out with starts 0 and 4, byte 3 becomes the CR. The
// text's length never changes, so the line starts stay usable throughout the loop.
void textwwrap(SessionRecord* s)
{
    if (!s || !s->tw.te || s->tw.te->text.empty())
        return;
    TEHandle te = s->tw.te;
    int32_t a, b;
    workrange(te, &a, &b);
    const int32_t lines = tenumlines(te);
    for (int32_t k = 1; k < lines; k++) {
        const int32_t ls = te->linestarts[size_t(k)];
        if (ls > a && ls <= b && ls - 1 < tegetlength(te))
            te->text[size_t(ls - 1)] = '\r';
    }
    afterchange(s);
}

// Joins lines by turning a CR into a space, but keeps those that look like paragraph breaks: next
// to another CR, or before a line that begins with a space or tab. "a\rb" becomes "a b", while
// "a\r\rb" stays as it is.
void textwunwrap(SessionRecord* s)
{
    if (!s || !s->tw.te || s->tw.te->text.empty())
        return;
    TEHandle te = s->tw.te;
    std::string& t = te->text;
    int32_t a, b;
    workrange(te, &a, &b);
    for (int32_t i = a; i < b && i < int32_t(t.size()); i++) {
        if (t[size_t(i)] != '\r')
            continue;
        // Positions outside the text read as CR, so a CR at the very start or end is kept.
        const char after = i + 1 < int32_t(t.size()) ? t[size_t(i + 1)] : '\r';
        const char before = i > 0 ? t[size_t(i - 1)] : '\r';
        if (after != ' ' && after != '\r' && after != '\t' && before != '\r' && i + 1 < int32_t(t.size()))
            t[size_t(i)] = ' ';
    }
    afterchange(s);
}

void textwcronly()
{
    SessionRecord* s = emdp;
    if (!s || !s->tw.te)
        return;
    TEHandle te = s->tw.te;
    // Both scroll positions go back to the origin before the mode flips, since the rectangles set
    // further down describe an unscrolled view.
    ScrollToLine(s, 0, 0);
    if (s->tw.hscroll && getcontrolvalue(s->tw.hscroll) != 0) {
        tescroll(int16_t(getcontrolvalue(s->tw.hscroll)), 0, te);
        setcontrolvalue(s->tw.hscroll, 0);
    }
    te->cronly = !te->cronly;
    if (s->tw.buttons[7])
        hilitecontrol(s->tw.buttons[7], te->cronly ? kControlButtonPart : 0);
    if (s->tw.hscroll)
        setcontrolmaximum(s->tw.hscroll, te->cronly ? 10000 : 0);
    Rect view;
    setteview(&view);
    te->viewrect = view;
    // With cronly the destination is 32000 wide, leaving room for long lines to run past the
    // view's edge; otherwise its right edge is the view's, and lines wrap there.
    te->destrect = Rect{view.top, view.left, te->destrect.bottom, int16_t(te->cronly ? 32000 : view.right)};
    te->destrect.top = view.top;
    s->tw.topline = 0;
    tecalctext(te);
    invalwindowtext(s);
    textctlupd(s);
    SelView(s);
}

void edittranslate(SessionRecord* s, int16_t direction)
{
    if (!s || !s->tw.te || s->tw.te->text.empty())
        return;
    Handle table = s->settings.tablehandle;
    if (!s->settings.outputtranslate || !table || gethandlesize(table) < 512)
        return;
    // The table holds two 256-byte maps back to back, hence the 512-byte minimum above. A nonzero
    // direction picks the first, zero the second.
    const uint8_t* map = reinterpret_cast<const uint8_t*>(hptr(table)) + (direction ? 0 : 256);
    TEHandle te = s->tw.te;
    int32_t a, b;
    workrange(te, &a, &b);
    for (int32_t i = a; i < b; i++)
        te->text[size_t(i)] = char(map[uint8_t(te->text[size_t(i)])]);
    afterchange(s);
}

void textfontwindow()
{
    if (newconn("Font Table", "", kConnEditOnly) != 0) {
        textwmessage(104, "Could not open a window for the font table");
        return;
    }
    // Read after newconn, because the table has to go into the window just opened.
    SessionRecord* s = emdp;
    if (!s || !s->tw.te)
        return;
    // Where the table will begin; text already in the window stays ahead of it.
    const int32_t begin = tegetlength(s->tw.te);
    std::string t = configmessage(221, "Characters of the window's font by row and column");
    t += "\r      0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F";
    const uint8_t* zw = s->term.win.zerowidth;
    for (int r = 0; r < 16; r++) {
        t += "\r\r";
        t.push_back("0123456789ABCDEF"[r]);
        t += "     ";
        for (int c = 0; c < 16; c++) {
            const uint8_t code = uint8_t(16 * r + c);
            // Row 4, column 1 gives code 65, "A". A real CR would break the row, so a space stands
            // in for it.
            t.push_back(code == '\r' ? ' ' : char(code));
            // A zero-width character takes up no column, so a space is added to keep the rest of
            // the row aligned.
            if (zw[code])
                t.push_back(' ');
            t += "   ";
        }
    }
    t += "\r";
    t += configmessage(222, "Each character with its decimal code");
    for (int code = 0; code < 256; code++) {
        t += "\r   ";
        t.push_back(code == '\r' ? ' ' : char(code));
        if (zw[code])
            t.push_back(' ');
        t += "   \\";
        uint8_t digits[3];
        dectrans(digits, uint8_t(code));
        t.append(reinterpret_cast<const char*>(digits), 3);
    }
    // Pieces at the end, the zero-width marks inserted as text (never as keys).
    for (size_t at = 0; at < t.size(); at += 4096) {
        const std::string piece = t.substr(at, 4096);
        TEHandle te = s->tw.te;
        const int32_t ss = te->selstart, se = te->selend;
        tesetselect(tegetlength(te), tegetlength(te), te);
        teinsert(piece.data(), int32_t(piece.size()), te);
        tesetselect(ss, se, te);
    }
    tesetsel(begin, begin, s->tw.te, s->tw.noantialias);
    SelView(s);
    textctlupd(s);
    // The generated table is not counted as an edit.
    seteditchanged(s, 0);
}

void textdomacro(int16_t asmacro)
{
    SessionRecord* s = emdp;
    if (!s || !s->tw.te)
        return;
    TEHandle te = s->tw.te;
    const std::string& t = te->text;
    int32_t a = te->selstart, b = te->selend;
    // Without a selection the command takes the whole line around the insertion point, CR
    // included. In "ab\rcd\r" with the point at 4, a becomes 3 and b 6.
    const bool line = a == b;
    bool lastwithoutcr = false;
    if (line) {
        int32_t ls = a;
        while (ls > 0 && t[size_t(ls - 1)] != '\r')
            ls--;
        int32_t le = a;
        while (le < int32_t(t.size()) && t[size_t(le)] != '\r')
            le++;
        if (le < int32_t(t.size()))
            le++; // through the CR
        else
            lastwithoutcr = true;
        a = ls;
        b = le;
    }
    // An empty line sends nothing, and the insertion point stays where it is.
    if (b <= a || (line && b - a == 1 && t[size_t(a)] == '\r'))
        return;
    // A copy, because t refers to the live text, which the actions below might change.
    const std::string text = t.substr(size_t(a), size_t(b - a));
    SessionRecord* target = s->target && !invalidconn(s->target) ? s->target : s;
    const bool outtrans = s->settings.outputtranslate != 0;
    if (asmacro) {
        std::vector<uint8_t> acts(10000);
        const int32_t n = actencode(nullptr, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()),
                                    acts.data(), int32_t(acts.size()), 0);
        if (n < 0)
            return;
        // Actions are pairs of bytes, so an odd count cannot be a whole macro. This return comes
        // before the context switch and has nothing to restore.
        if (n & 1) {
            stoperror(configmessage(278, "The macro text could not be read"));
            return;
        }
        // The actions are addressed to emdp, so the target must be made current first; the
        // window's own session is put back afterwards.
        getcontext(target);
        for (int32_t i = 0; i + 1 < n; i += 2) {
            const uint8_t cls = acts[size_t(i)] == ' ' && outtrans ? 0x40 : acts[size_t(i)];
            if (term_actions.actionmade({.s = emdp, .a = {cls, acts[size_t(i + 1)]}}) != 0)
                break;
        }
    } else {
        // A last line lacking its CR is given one, so a line sent this way ends like the others. A
        // selection goes exactly as it stands.
        std::string paste = text;
        if (line && lastwithoutcr)
            paste.push_back('\r');
        getcontext(target);
        setpastehand(reinterpret_cast<const uint8_t*>(paste.data()), int32_t(paste.size()));
        // The paste goes ahead of what the target's queue holds.
        term_actions.actionmade({.s = emdp, .a = {'E', uint8_t(outtrans ? 'V' : 'v')}, .ahead = true});
    }
    getcontext(s);
    if (line) {
        // Moving to the next line lets a repeated command step through the text. The limit covers
        // text that has become shorter meanwhile.
        const int32_t next = std::min(b, tegetlength(te));
        tesetsel(next, next, te, s->tw.noantialias);
        SelView(s);
    }
}

// Gives -1 without a text window and 0 when the name is not the armed file's; otherwise the
// window's text goes to that file and the result is 1.
int32_t textupedit(const char* filename)
{
    SessionRecord* s = emdp;
    if (!s || !s->textwindow || !s->tw.te)
        return -1;
    // Only the file this window edits, by its whole name, while a host edit is armed.
    if (!filename || !s->tw.hosteditarmed || !s->tw.textsave.chosen || filenameof(s) != filename)
        return 0;
    seteditchanged(s, 1);
    // Wrapping changes the window's own text, and must precede the copy below for the breaks to
    // reach the file.
    if (s->tw.wrapbeforeupload)
        textwwrap(s);
    // Line ends are converted in a copy, so the window keeps its CRs.
    std::string text = s->tw.te->text;
    textcrstolfs(s, text);
    const std::string path = pathfromfsspec(s->tw.textsave.file);
    if (writewholefile(path, text, 0600) != noErr)
        textwmessage(275, "Could not write the edited file before sending it");
    return 1;
}

int32_t textdownedit(const char* filename)
{
    SessionRecord* s = emdp;
    if (!s || !s->textwindow || !s->tw.te)
        return -1;
    if (!filename || !s->tw.hosteditarmed || !s->tw.textsave.chosen || filenameof(s) != filename)
        return 0;
    FILE* f = fspfopen(s->tw.textsave.file, "rb");
    if (!f || textwload(f, nullptr) != 0)
        textwmessage(276, "Could not read the received file into its window");
    if (f)
        std::fclose(f);
    seteditchanged(s, 1);
    term_actions.actionmade({.s = emdp, .a = {'C', 'E'}}); // Command-E: the loaded text goes on to the host
    // Unwrapping works on the text in the window, so it has to follow the load.
    if (s->tw.unwrapafterdownload)
        textwunwrap(s);
    return -1;
}
