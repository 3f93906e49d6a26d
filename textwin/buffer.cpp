// The text window's buffer: the length limit and the trimming of logging
// windows, inserting, appending, loading files, typed keys, the clipboard
// and the edited state.
#include "textwin/textwinint.h"

#include "config/strings.h"
#include "core/mainloop.h"
#include "terminal/scrollback.h"
#include "terminal/clipboard.h"
#include "terminal/keyout.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "core/toolbox.h"
#include "textwin/edit.h"

#include <algorithm>
#include <cstring>
#include <string>

// Edits and loads text in a session's text record, held in tw.te, while keeping it within
// kTEMaxLength. Program output goes through textwappend, which moves the caret to the end and
// hands over to textwinsert; that makes room in logging windows, then feeds runs of visible
// characters and single zero-width ones into the record. Typed keys pass through buffertypedkey to
// keyontext instead. Code that changes the text also reports the range to tagadjust, with 1 for
// characters put in and 0 for characters taken out, so positions kept outside the record stay in
// step. Failures are reported through textwmessage.
int16_t textwlastmessage;
// When set, this receives message texts in place of error(); null selects error().
void (*textwmessageproc)(const char* text) = nullptr;

void textwmessage(int16_t n, const char* fallback)
{
    // The number is stored before the text is looked up, so it is available whichever route then
    // shows the message.
    textwlastmessage = n;
    const char* text = configmessage(n, fallback);
    if (textwmessageproc)
        textwmessageproc(text);
    else
        error(text);
}

// Null means either that emdp is null or that its session has no text record, so callers need only
// this one test before using emdp.
TEHandle textwte()
{
    return emdp ? emdp->tw.te : nullptr;
}

TEHandle textwte(SessionRecord* s)
{
    return s ? s->tw.te : nullptr;
}

namespace {

// The session's screen rows, the unit in which a logging window drops lines.
int32_t screenrows(const SessionRecord* s)
{
    // The fallback of 24 keeps the step in trimoldest positive; a step of zero would never advance
    // its loop.
    return s->term.screen.screenrows > 0 ? s->term.screen.screenrows : 24;
}

// Removes whole screenfuls of the oldest lines until `excess` characters are
// gone; the count removed, or -1 when the window cannot drop enough.
int32_t trimoldest(SessionRecord* s, TEHandle te, int32_t excess)
{
    const int32_t rows = screenrows(s);
    const int32_t lines = tenumlines(te);
    // A window holding no more than one screenful is never trimmed; the caller then refuses the
    // new text.
    if (lines <= rows)
        return -1;
    for (int32_t k = rows; k < lines; k += rows) {
        const int32_t start = te->linestarts[size_t(k)];
        if (start >= excess) {
            // The selection is saved as offsets into the old text, then shifted down by the cut.
            // An end that lay inside the removed part is clamped to 0.
            const int32_t ss = te->selstart, se = te->selend;
            te->text.erase(0, size_t(start));
            tagadjust(s, 0, 0, start);
            // The erase goes straight to the text and leaves linestarts describing the old
            // contents, so the layout must be recalculated before anyone uses it again.
            tecalctext(te);
            te->selstart = std::max(0, ss - start);
            te->selend = std::max(0, se - start);
            return start;
        }
    }
    return -1;
}

// One key handed to the record (or, literally, one character put in); the
// undo range follows what it put in or took out.
void keyontext(SessionRecord* s, TEHandle te, uint8_t c, bool literal)
{
    // The change is measured from the length before and after, because the key handler decides
    // what a key does. Taking the selection off `before` keeps its removal from being counted
    // twice: in 10 characters with 3 to 6 selected, typing x gives before 7 and after 8, so one
    // character is reported at 3.
    int32_t before = tegetlength(te);
    const int32_t a = te->selstart, b = te->selend;
    if (a != b) {
        tagadjust(s, 0, a, b - a);
        before -= b - a;
    }
    if (literal)
        teinsert(&c, 1, te);
    else
        myTEKey(c, te, s->tw.noantialias);
    const int32_t after = tegetlength(te);
    if (after > before)
        tagadjust(s, 1, a, after - before);
    else if (after < before)
        tagadjust(s, 0, c == kTEBackspace ? a - (before - after) : a, before - after);
}

} // namespace

// Inserts at the end of the current selection without replacing it. Returns 0 on success,
// including for empty text, and -1 when there is no record, memory is short or room cannot be
// made.
int32_t textwinsert(const char* text, size_t length, int16_t scroll)
{
    SessionRecord* s = emdp;
    TEHandle te = textwte();
    if (!te)
        return -1;
    if (length > 0 && !memtest(length, configmessage(307, "Not enough memory for the text")))
        return -1;
    if (length == 0)
        return 0;
    TextWindowState& tw = s->tw;
    te->selstart = te->selend;
    // Capping the length at half of INT32_MAX keeps the sum with the current length below from
    // overflowing 32 bits.
    const int32_t len = int32_t(std::min<size_t>(length, size_t(INT32_MAX / 2)));
    const int32_t total = tegetlength(te);
    if (total + len > kTEMaxLength) {
        // Only logging windows may lose old lines to make room; in others the text is the user's
        // to keep, so the insertion is refused whole.
        if (!tw.sessionlogging && !tw.protocollogging) {
            textwmessage(46, "The text window is full");
            return -1;
        }
        const int32_t removed = trimoldest(s, te, total + len - kTEMaxLength);
        if (removed < 0) {
            textwmessage(273, "The text window cannot drop enough of its oldest lines");
            return -1;
        }
    }
    const uint8_t* zw = s->term.win.zerowidth;
    // The bytes are read as unsigned because they index the zerowidth table; a signed char above
    // 127 would give a negative index.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int32_t i = 0;
    while (i < len) {
        int32_t j = i;
        while (j < len && !zw[p[j]])
            j++;
        if (j > i) {
            // The caret is set again for each run, since a zero-width character handled as a key
            // in the previous round may have moved it.
            tesetselect(te->selend, te->selend, te);
            const int32_t at = te->selstart;
            tagadjust(s, 1, at, teinsert(p + i, j - i, te));
        }
        if (j < len) {
            // A character of no width reaches the record as a key (a marked backspace deletes).
            keyontext(s, te, p[j], false);
            j++;
        }
        i = j;
    }
    seteditchanged(s, 1);
    textctlupd(s);
    if (scroll) {
        SelView(s);
        textctlupd(s);
    }
    if (s->textwindow)
        invalwindowtext(s);
    return 0;
}

// Adds at the end whatever the selection was. With scroll zero the user's selection is put back
// afterwards, also when the insertion failed; otherwise it stays where the insertion left it.
void textwappend(const char* text, size_t length, int16_t scroll)
{
    TEHandle te = textwte();
    if (!te)
        return;
    const int32_t ss = te->selstart, se = te->selend;
    const int32_t end = tegetlength(te);
    te->selstart = te->selend = end;
    const int32_t before = end;
    const int32_t r = textwinsert(text, length, scroll);
    if (!scroll) {
        // A trim moved the old selection down by what it removed.
        const int32_t after = tegetlength(te);
        // What the length falls short of is what was trimmed: 1000 characters plus 100 appended,
        // ending at 800, means 300 went, so a selection at 500 returns to 200.
        const int32_t shift = r == 0 ? before + int32_t(length) - after : 0;
        const int32_t a = std::max(0, ss - std::max(0, shift));
        const int32_t b = std::max(0, se - std::max(0, shift));
        te->selstart = std::min(a, tegetlength(te));
        te->selend = std::min(b, tegetlength(te));
    }
}

// Converts to the CR line ends the record uses and notes in lffile and crlffile how to write them
// back. Returns 1 if the text was converted, 0 if it was left alone; text with no line ends at all
// leaves both flags as they were.
int32_t textlfstocrs(SessionRecord* s, std::string& text)
{
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
            // A file of CR line ends (or mixed ones) is saved back as it came.
            s->tw.lffile = 0;
            s->tw.crlffile = 0;
            return 0;
        }
    if (text.find('\n') == std::string::npos)
        return 0;
    s->tw.lffile = 1;
    if (text.find("\r\n") != std::string::npos) {
        // CR LF line ends show as one CR and are written back as CR LF.
        s->tw.crlffile = 1;
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); i++) {
            // The CR of a pair is dropped and its LF becomes the CR, so "a\r\nb" ends as "a\rb". A
            // bare LF in the same text also becomes one CR.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                continue;
            out.push_back(text[i] == '\n' ? '\r' : text[i]);
        }
        text.swap(out);
        return 1;
    }
    std::replace(text.begin(), text.end(), '\n', '\r');
    return 1;
}

// The reverse of textlfstocrs, driven by the flags it set. With lffile zero the CRs stay as they
// are, whatever crlffile holds.
void textcrstolfs(const SessionRecord* s, std::string& text)
{
    if (!s->tw.lffile)
        return;
    if (s->tw.crlffile) {
        std::string out;
        out.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '\r')
                out += "\r\n";
            else
                out.push_back(c);
        }
        text.swap(out);
        return;
    }
    std::replace(text.begin(), text.end(), '\r', '\n');
}

// With a handle, appends the file's raw bytes to it and leaves the window alone; without one,
// converts line ends and appends to the current text window. Returns 0 when done, -1 when the file
// cannot be measured or there is no window, and -2 when memory or room is short.
int32_t textwload(FILE* file, Handle h)
{
    if (!file)
        return -1;
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return -1;
    constexpr size_t kPiece = 65536;
    std::string piece(kPiece, '\0');
    if (h) {
        for (;;) {
            const size_t n = std::fread(piece.data(), 1, kPiece, file);
            if (n > 0) {
                const size_t at = size_t(gethandlesize(h));
                if (sethandlesize(h, int32_t(at + n)) != 0)
                    return -2;
                // The address is taken only after the resize, because growing a handle may move
                // its block.
                std::memcpy(hptr(h) + at, piece.data(), n);
            }
            if (n < kPiece)
                break;
        }
        return 0;
    }
    SessionRecord* s = emdp;
    TEHandle te = textwte();
    if (!te)
        return -1;
    if (!memtest(size_t(size), configmessage(319, "Not enough memory for the file")))
        return -2;
    if (tegetlength(te) + size > kTEMaxLength) {
        textwmessage(279, "The file is too long for a text window");
        return -2;
    }
    int32_t loaded = 0;
    for (;;) {
        // A short read ends the loop. A file of exactly 131072 bytes takes two full reads and a
        // third that returns nothing.
        const size_t n = std::fread(piece.data(), 1, kPiece, file);
        std::string text(piece.data(), n);
        textlfstocrs(s, text);
        const int32_t room = kTEMaxLength - tegetlength(te);
        if (int32_t(text.size()) > room)
            text.resize(size_t(std::max(0, room)));
        if (!text.empty()) {
            // Scroll is zero so that each piece leaves the selection where it was before loading.
            textwappend(text.data(), text.size(), 0);
            loaded += int32_t(text.size());
        }
        if (n < kPiece || room <= 0)
            break;
    }
    if (loaded > 0)
        seteditchanged(s, 1);
    return 0;
}

namespace {

// What steps 2-4 of a typed key share: the limit, the key itself, recording.
void buffertypedkey(SessionRecord* s, TEHandle te, uint8_t c, bool literal)
{
    // An arrow code counts as movement only when typed as a key; entered literally, it is a
    // character and replaces the selection like any other.
    const bool moving = !literal && (c == kTELeftArrow || c == kTERightArrow || c == kTEUpArrow || c == kTEDownArrow);
    if (te->selstart != te->selend && !moving) {
        // Typing over a selection removes it as the Edit menu does, kept for undo.
        s->editfailed = 0;
        edittypeover(s);
        // A selection that is still there means the removal did not go through, so the key is
        // dropped rather than mixed into text that was meant to go.
        if (te->selstart != te->selend)
            return;
    }
    // Keys that add nothing must still work in a full window, or the user could neither move nor
    // delete to make room.
    const bool deleting = moving || (!literal && (c == kTEBackspace || c == kTEForwardDelete));
    if (!deleting && tegetlength(te) >= kTEMaxLength) {
        textwmessage(46, "The text window is full");
        s->tw.editrefused = 1;
        systembeep();
        return;
    }
    keyontext(s, te, c, literal);
    seteditchanged(s, 1);
    SelView(s);
    textctlupd(s);
    invalwindowtext(s);
    if (recordtyped(c) != 0)
        textwmessage(186, "The recording could not grow");
}

} // namespace

void textwkey(uint8_t c)
{
    SessionRecord* s = emdp;
    TEHandle te = textwte();
    if (!te)
        return;
    if (te->selstart != te->selend && (c == kTEBackspace || c == kTEForwardDelete)) {
        // The deleted text is kept for the Edit menu's undo (none when memory is short).
        const int32_t a = te->selstart, b = te->selend;
        // The copy must be taken before textwclear, which removes the characters. If memory is
        // short the deletion still goes ahead, with an empty string kept.
        std::string removed;
        if (memtest(size_t(b - a), configmessage(323, "Not enough memory to keep the text for undo")))
            removed = te->text.substr(size_t(a), size_t(b - a));
        textwclear(s);
        textwkeepforundo(s, 51, a, a, std::move(removed));
        return;
    }
    buffertypedkey(s, te, c, false);
}

// Puts the code in as a character, so a backspace or arrow code becomes text instead of acting as
// a key.
void textwkeyinsert(uint8_t c)
{
    SessionRecord* s = emdp;
    TEHandle te = textwte();
    if (!te)
        return;
    buffertypedkey(s, te, c, true);
}

void textwcopy(SessionRecord* s)
{
    if (!s || !s->tw.te)
        return;
    TEHandle te = s->tw.te;
    s->tw.scrapowned = 1;
    textscrapped = 1;
    // The extra byte means that even an empty selection asks for one.
    if (!memtest(size_t(te->selend - te->selstart) + 1, configmessage(310, "Not enough memory for the clipboard")))
        s->tw.editrefused = 1;
    else
        tecopy(te);
}

// Overwrites the previous undo record, so only one step is held. The window is stored along with
// it to tie the range to its text.
void textwkeepforundo(SessionRecord* s, uint16_t kind, int32_t start, int32_t end, std::string removed)
{
    TextWindowState& tw = s->tw;
    tw.undokind = kind;
    tw.undostart = start;
    tw.undoend = end;
    tw.undotext = std::move(removed);
    tw.undowindow = s->textwindow;
}

void textwcut(SessionRecord* s)
{
    if (!s || !s->tw.te)
        return;
    TEHandle te = s->tw.te;
    seteditchanged(s, 1);
    s->tw.scrapowned = 1;
    textscrapped = 1;
    SelView(s);
    if (!memtest(size_t(te->selend - te->selstart) + 1, configmessage(310, "Not enough memory for the clipboard")))
        s->tw.editrefused = 1;
    else {
        // The removed count comes from the length difference, so the tags follow what the cut
        // really took out.
        const int32_t a = te->selstart, before = tegetlength(te);
        myTECut(te, s->tw.noantialias);
        tagadjust(s, 0, a, before - tegetlength(te));
    }
    textctlupd(s);
    invalwindowtext(s);
}

void textwpaste(SessionRecord* s)
{
    if (!s || !s->tw.te)
        return;
    TEHandle te = s->tw.te;
    char* scrap = nullptr;
    const uint32_t n = gettextscrap(&scrap);
    // The scrap stays the clipboard's own.
    const std::string text = scrap ? std::string(scrap, n) : std::string();
    // The selection will be replaced, so its length counts as free room. Likewise memory is tested
    // only for growth: 100 characters over a selection of 30 ask for 70, and 50 over 80 ask for
    // nothing.
    const int32_t sel = te->selend - te->selstart;
    if (tegetlength(te) - sel + int32_t(text.size()) > kTEMaxLength) {
        textwmessage(46, "The text window is full");
        s->tw.editrefused = 1;
        systembeep();
        return;
    }
    if (int32_t(text.size()) > sel &&
        !memtest(text.size() - size_t(sel), configmessage(310, "Not enough memory for the clipboard"))) {
        s->tw.editrefused = 1;
        return;
    }
    seteditchanged(s, 1);
    SelView(s);
    if (te->selstart != te->selend) {
        // The range must be reported before tedelete, while the selection still describes it.
        tagadjust(s, 0, te->selstart, te->selend - te->selstart);
        tedelete(te);
    }
    if (!text.empty()) {
        // Read after the deletion, so the insertion point is the one the new text really gets.
        const int32_t at = te->selstart;
        tagadjust(s, 1, at, teinsert(text.data(), int32_t(text.size()), te));
    }
    textctlupd(s);
    SelView(s);
    invalwindowtext(s);
}

int32_t textwclear(SessionRecord* s)
{
    if (!s || !s->tw.te)
        return -1;
    seteditchanged(s, 1);
    SelView(s);
    TEHandle te = s->tw.te;
    // Reported before the deletion for the same reason as in textwpaste: afterwards the selection
    // no longer gives the range.
    tagadjust(s, 0, te->selstart, te->selend - te->selstart);
    myTEDelete(te, s->tw.noantialias);
    textctlupd(s);
    invalwindowtext(s);
    return 0;
}
