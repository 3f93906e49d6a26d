// Key output of character sessions: Actions to bytes for the host, through
// the session's put-byte slot (and the target session's, when linked).
#include "terminal/keyout.h"
#include "terminal/selection.h"

#include "config/above.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "terminal/clipboard.h"
#include "core/session.h"
#include "net/shell.h"
#include "core/toolbox.h"
#include "terminal/h19.h"
#include "terminal/vtservices.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"
#include "terminal/vtreport.h"
#include "terminal/scrollback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Turns Actions, a class and a value, into the bytes the host expects. proc_token picks a handler
// by class, in most cases inside ontarget, so that a linked target session is the current one
// while the handler runs; helpers that read emdp then follow it. The handlers choose between
// block-mode, 5250, H19 and VT sequences, and the bytes leave through putbyte. A paste keeps its
// text and position in the session's KeyOutputState, returns -1 when it has to wait, and goes on
// from there once resumetokens or another event has cleared the pause.
uint16_t asciiflush;
// Indexed by class * 256 + value; proc_token drops an action whose entry is not 0.
uint8_t tokenoff[256 * 256];
uint16_t tokenrecording;
Handle recordhandle;
// Characters sent since the last return or line feed when sendmode is not 1; at 0 a backspace has
// nothing left to delete.
int32_t asciisentcount;

// Appends the typed byte as a two-byte Action of class ' '. Returns 0 when nothing is being
// recorded, and -1 if the handle cannot grow.
int32_t recordtyped(uint8_t c)
{
    if (!tokenrecording || !recordhandle)
        return 0;
    const int32_t at = gethandlesize(recordhandle);
    if (sethandlesize(recordhandle, at + 2) != 0)
        return -1;
    // The pointer is taken only after the resize, which may move the handle's block.
    hptr(recordhandle)[at] = ' ';
    hptr(recordhandle)[at + 1] = c;
    return 0;
}

namespace {

KeyOutputState& keys()
{
    return emdp->term.keys;
}

constexpr uint8_t ESC = 0x1B;

// The H19 and a VT in VT52 mode send the short ESC forms.
bool h19()
{
    return emdp->term.termtype == kTermTypeH19 || mode != kModeVt;
}

bool altkeys()
{
    return keys().ibmaltkeymode != 0;
}

bool keys5250()
{
    return emdp->settings.ibm5250keymode != 0;
}

bool keyboardlocked()
{
    return (emdp->term.statusflags & kStatusKeyLock) != 0;
}

// Shows an action message in an alert.
void keyalert(int16_t n, const char* fallback)
{
    char msg[160];
    std::snprintf(msg, sizeof msg, "%s", configmessage(n, fallback));
    conf_dialogs.errortold(msg);
}

// A paste that cannot start: the alert, and a macro running on t stops with an error.
int32_t pastefailed(SessionRecord* t, int16_t n, const char* fallback)
{
    keyalert(n, fallback);
    t->term.keys.editerror = 1;
    // An error already noted is kept, so the first cause is the one that stays.
    if (t->queue.macroerror == 0)
        t->queue.macroerror = -2;
    // Returns 0, from which pastebegin subtracts 1 to report its own failure.
    return 0;
}

// The single way out for bytes in this code. Returns -1 when the session has no put-byte slot or
// the slot refuses; the capture log gets only bytes that were accepted.
int32_t putbyte(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!s->transport.putbyte || s->transport.putbyte(c) != 0)
        return -1;
    if (s->term.rawcapture && typedinputshown(s)) {
        const uint8_t shown[3] = {'<', c, '>'};
        vtlogliteral(shown, 3);
    }
    return 0;
}

int32_t flush()
{
    SessionRecord* s = emdp;
    return s->transport.flush ? s->transport.flush() : 0;
}

// Stops at the first refusal, so part of a sequence may already be out when it returns -1.
int32_t sendbytes(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (putbyte(p[i]) != 0)
            return -1;
    return 0;
}

int32_t sendesc(uint8_t c)
{
    const uint8_t seq[2] = {ESC, c};
    return sendbytes(seq, 2);
}

// Echo of one typed byte on the session's own screen.
void echobyte(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!s->term.input.chr)
        return;
    auto& in = s->term.input;
    if (c == '\r') {
        in.chr('\r');
        in.chr('\n');
    } else if (c == '\n' || (c >= 32 && c <= 126)) {
        in.chr(c);
    } else if (c == 8 || c == 127) {
        // Back, blank, back: the character is wiped and the cursor ends where it stood.
        in.chr(8);
        in.chr(' ');
        in.chr(8);
    } else if (c == '\t') {
        uint16_t oldx = xpos, oldy = ypos;
        in.chr(c);
        // Adds the columns the tab crossed: from 3 to 8 is 5, and from 76 on an 80-column line to
        // column 2 of the next row is 80 - 76 + 2 = 6.
        asciisentcount += ypos == oldy ? int32_t(xpos) - oldx : int32_t(linelength) - oldx + xpos;
    } else if (c < 32) {
        in.chr(c);
    }
}

// The third block-mode key set's byte, or ESC and a final otherwise.
void altoresc(uint8_t alt, uint8_t final)
{
    if (altkeys())
        putbyte(alt);
    else
        sendesc(final);
}

// A typed byte shown on the session's own screen when the session echoes.
void echo(uint8_t c)
{
    SessionRecord* s = emdp;
    if (s->settings.echomode != 1)
        return;
    emprep();
    echobyte(c);
    emend();
    if (modflg && s->term.draw.screenupd)
        s->term.draw.screenupd();
    setcursor();
    setcursalarm(20);
}

// The checks before a string or a PF key is sent: 0, or -1 (with a beep where the user should hear one).
int32_t canstring(SessionRecord* s)
{
    if ((s && s->transferrequest != kNoTransfer) || !s->connected || !s->sessionstarted) {
        beep();
        return -1;
    }
    return s->term.statusflags & kFt3270Running ? -1 : 0;
}

// Runs body with s's target session current, then s current again.
template <typename Body>
int32_t ontarget(Body body)
{
    SessionRecord* s = emdp;
    // A target that is no longer valid is ignored, and the session serves as its own target.
    SessionRecord* t = (s->target && invalidconn(s->target) == 0) ? s->target : s;
    getcontext(t);
    int32_t r = body();
    // body may service events during which s closes, so s is checked before it becomes current
    // again.
    if (invalidconn(s) == 0)
        getcontext(s);
    return r;
}

// Sends the selection, or the word wordselect finds if there is none, as if it were typed. The
// result is 0 even when a character was refused; the loop just ends there and the selection is
// reset.
int32_t sendselection(int16_t wordmode)
{
    SessionRecord* s = emdp;
    // Returns the view from the scrollback to the live screen before any text is taken.
    if (s->scrollbackview)
        emgotoline(scrollbacklines(s));
    char* text = nullptr;
    // Without a selection the copy would be the whole screen: the word goes instead.
    int32_t n = selnotempty(s) ? getselection(&text, 0, 0) : 0;
    if (n <= 0 && wordselect(wordmode, 0))
        n = getselection(&text, 0, 0);
    int32_t r = 0;
    for (int32_t i = 0; i < n && r == 0; i++)
        r = asciisendchar(uint8_t(text[i]));
    delete[] text;
    selreset(s);
    return 0;
}

// Editing keys that a block-mode host knows as control bytes and others as cursor moves and
// deletes. Here asciiflush is set for the keys that break out of the switch.
int32_t localaction(Action a)
{
    switch (a.value) {
    case ' ':
        // Left, blank, left overwrites the character before the cursor and leaves the cursor in
        // its place.
        sendLeft(1);
        putbyte(' ');
        sendLeft(1);
        break;
    case 'B':
        sendLeft(1);
        putbyte(altkeys() ? 0x04 : 0x7F);
        break;
    case 'D':
        putbyte(altkeys() ? 0x04 : 0x7F);
        break;
    case 'E':
        altoresc(0x05, 0x7F);
        break;
    case 'I':
        if (emdp->ibm_keymode && !emdp->ibm3270mode) {
            sendInsert();
            // The flag mirrors the insert state toggled at the host, so it flips together with
            // each key sent and the indicator follows it.
            emdp->term.statusflags ^= 0x20;
            if (emdp->term.statusflags & 0x20)
                showinsert();
            else
                clrinsert();
        }
        break;
    case 'M':
    case 'S':
        return sendselection('W');
    case 's':
        return sendselection('w');
    case 'R':
        savescreen();
        putbyte(keys5250() || altkeys() ? 0x12 : 0x07);
        break;
    case 'X':
        sendErInput();
        break;
    case 'd':
        sendesc('D');
        break;
    default:
        term_actions.refused(a);
        return 0;
    }
    asciiflush = 1;
    return 0;
}

int32_t cursorkey(Action a)
{
    switch (a.value) {
    case '0':
        putbyte(keys5250() ? 0x0F : 0x08);
        break;
    case '<':
        altoresc(0x02, '\t');
        break;
    case '>':
        putbyte('\t');
        break;
    case 'L':
        sendLeft(1);
        break;
    case 'R':
        sendRight(1);
        break;
    case 'U':
        sendUp(1);
        break;
    case 'D':
        sendDown(1);
        break;
    case 'N':
        // The third key set is asked about first, so it wins when the 5250 setting is on as well.
        if (altkeys())
            putbyte(0x0E);
        else if (keys5250())
            sendesc('\n');
        else
            putbyte('\n');
        break;
    default:
        term_actions.refused(a);
        return 0;
    }
    asciiflush = 1;
    return 0;
}

// Handles class 'P', where values are either key numbers or letters for special keys. Numbers
// above 48 arrive from 0x80 up, because 49 is already '1'; 0x80 gives 128 - 79 = 49.
int32_t pfkey(Action* a)
{
    KeyOutputState& k = keys();
    uint8_t v = a->value;
    if ((v >= 1 && v <= 48) || (v >= 0x80 && v <= 0x98)) {
        int n = v >= 0x80 ? v - 79 : v;
        int shift = k.pfshift12 ? 12 : k.pfshift24 ? 24 : 0;
        if (shift) {
            // A pending shift counts for one key only: with pfshift12 set, key 5 goes out as 17
            // and the next key is plain again.
            k.pfshift12 = k.pfshift24 = 0;
            showpfshift();
            n += shift;
            a->value = uint8_t(a->value + shift);
            if (tokenrecording) { // the recording keeps the shifted key
                term_actions.recorded(*a, true);
            }
        }
        sendpf(n);
        return 0;
    }
    switch (v) {
    case 0:
    case 'E':
        putbyte('\r');
        asciiflush = 1;
        savescreen();
        return 0;
    case '1':
        sendpa1();
        return 0;
    case '2':
    case '3':
        if (altkeys()) {
            const uint8_t seq[2] = {0x10, v};
            sendbytes(seq, 2);
        } else {
            sendesc(v == '2' ? '.' : '/');
        }
        asciiflush = 1;
        savescreen();
        return 0;
    case 'A':
        putbyte(0x01);
        asciiflush = 1;
        return 0;
    case 'C':
        sendClear();
        return 0;
    case 'U':
        // The two shifts exclude each other: one can be switched on only while the other is off,
        // so pfkey never has to add both.
        if (!k.pfshift24)
            k.pfshift12 = uint16_t(!k.pfshift12);
        showpfshift();
        return 0;
    case 'W':
        if (!k.pfshift12)
            k.pfshift24 = uint16_t(!k.pfshift24);
        showpfshift();
        return 0;
    default:
        if (v >= 0x60 && v <= 0x6B) {
            sendaspf(v);
            return 0;
        }
        term_actions.refused(*a);
        return 0;
    }
}

// Paste of the clipboard text ('E','V' with the translate table, 'E','v' without).
} // namespace

// Takes the clipboard into pastehandle and starts at position 0. Returns 1 when there is text to
// send, 0 for an empty clipboard and -1 after an alert. No paste may be pending, as pastehandle is
// simply set anew.
int32_t pastebegin(SessionRecord* t, bool translate)
{
    KeyOutputState& k = t->term.keys;
    scraptote();
    char* text = nullptr;
    int32_t n = int32_t(gettextscrap(&text));
    if (n < 0)
        return pastefailed(t, 294, "The clipboard text could not be read") - 1;
    if (n == 0)
        return 0;
    k.pastehandle = newhandlefrom(text, size_t(n));
    if (!k.pastehandle)
        return pastefailed(t, 293, "Not enough memory to paste") - 1;
    k.pastelength = n;
    k.pasteposition = 0;
    if (translate && translateinput) {
        uint8_t* p = hptr(k.pastehandle);
        // Translated once in the stored text, so a paste that pauses and resumes does not pass
        // through the table twice.
        for (int32_t i = 0; i < n; i++)
            p[i] = translateinput[p[i]];
    }
    return 1;
}

namespace {

// Sends pending or clipboard text to the target session. A block-mode session gets all of it in
// one call; for others a wait ends the call with -1, and the next call finds pastehandle set and
// continues at pasteposition.
int32_t paste(Action a)
{
    SessionRecord* s = emdp;
    scraptote();
    return ontarget([&]() -> int32_t {
        SessionRecord* t = emdp;
        KeyOutputState& k = t->term.keys;
        if (t->scrollbackview)
            emgotoline(scrollbacklines(t));
        if (t->ibm_keymode) {
            char* text = nullptr;
            int32_t n = 0;
            std::vector<uint8_t> bytes;
            if (k.pastehandle) {
                // The bytes are copied out and the handle is gone before sending starts, because
                // bkrd_service can run other work between lines.
                bytes.assign(hptr(k.pastehandle), hptr(k.pastehandle) + gethandlesize(k.pastehandle));
                disposehandle(k.pastehandle);
                k.pastehandle = nullptr;
            } else if ((n = int32_t(gettextscrap(&text))) > 0) {
                bytes.assign(text, text + n);
            }
            releasescrap();
            for (uint8_t c : bytes) {
                if (c == '\r') {
                    // Here a return moves to the next line with a line feed, and is not sent as a
                    // carriage return.
                    asciisendchar('\n');
                    flush();
                    bkrd_service(4);
                } else {
                    asciisendchar(c);
                }
            }
            return 0;
        }
        // A handle that is already there means a paste in progress or text from setpastehand, and
        // the clipboard is not read again.
        if (!k.pastehandle && pastebegin(t, a.value == 'V') <= 0)
            return 0;
        const int32_t size = std::min<int32_t>(k.pastelength, int32_t(gethandlesize(k.pastehandle)));
        while (k.pasteposition < size) {
            uint8_t c = hptr(k.pastehandle)[k.pasteposition];
            if (asciisendchar(c) != 0) {
                // While connected the rest is kept for another try; once the connection is gone
                // the loop ends and the cleanup below discards it.
                if (t->connected)
                    return -1;
                break;
            }
            // Counted before any pause, so the resumed paste does not send this byte twice.
            k.pasteposition++;
            if (c != '\r') {
                // Waits after characters other than a return; returns follow pastepause or
                // pastematch instead.
                if (t->settings.pastedelay) {
                    tm_tset(t->settings.pastedelay, resumetokens, intptr_t(t), t->pausetimer);
                    t->queue.actionpause = 1;
                    k.pastewait = 1;
                    return -1;
                }
            } else if (t->settings.pastepause) {
                // The line must reach the host before the wait begins.
                flush();
                tm_tset(t->settings.pastepause, resumetokens, intptr_t(t), t->pausetimer);
                t->queue.actionpause = 1;
                k.pastewait = 1;
                return -1;
            } else if (t->settings.pastematch) {
                // No timer is set in this case, so something other than the pause timer has to end
                // the wait.
                flush();
                t->queue.actionpause = 1;
                k.pastewait = 1;
                return -1;
            }
        }
        flush();
        disposehandle(k.pastehandle);
        k.pastehandle = nullptr;
        k.pastelength = k.pasteposition = 0;
        return 0;
    });
    (void)s;
}

// Return as CR, LF or both; a CR alone goes as CR NUL on a telnet connection
// whose output is not BINARY, as an NVT must send it (RFC 854).
int32_t sendreturn(SessionRecord* s, bool cr, bool lf)
{
    if (cr && putbyte('\r'))
        return -1;
    // A line feed after the return completes the pair, so the NUL below is meant only for a return
    // on its own.
    if (lf)
        return putbyte('\n') ? -1 : 0;
    const bool nvt = (s->kind == kConnTelnet || s->kind == kConnNone) && s->settings.telnetprotocol &&
        s->telnet.us[kOptBinary] != kOptYes;
    if (cr && nvt && putbyte(0))
        return -1;
    return 0;
}

// Sends one cursor key n times; n of 0 or less sends nothing, which cursmoveto counts on. The
// third key set uses the single byte alt, H19 forms use ESC and the final, and a VT puts
// cursorkeyfinal between them, as in ESC [ A when that is '['.
void sendrepeat(int32_t n, uint8_t vtfinal, uint8_t alt)
{
    for (int32_t i = 0; i < n; i++) {
        if (altkeys()) {
            putbyte(alt);
        } else if (h19()) {
            sendesc(vtfinal);
        } else {
            const uint8_t seq[3] = {ESC, emdp->term.cursorkeyfinal, vtfinal};
            sendbytes(seq, 3);
        }
    }
}

} // namespace

// Sends one typed character and echoes it if the session echoes. With sendmode 1 it asks for a
// flush after every character; otherwise only a return or line feed does, and asciisentcount keeps
// track of the line so far. Returns -1 if the character was not sent.
int32_t asciisendchar(uint8_t c)
{
    SessionRecord* s = emdp;
    if (s && s->transferrequest != kNoTransfer)
        return -1; // during a transfer without a beep
    if (canstring(s) != 0)
        return -1;
    // Newline mode forces both CR and LF; without it the two session settings decide.
    const bool newline = s->term.newlinemode != 0;
    KeyOutputState& k = s->term.keys;
    if (s->settings.sendmode == 1) {
        asciiflush = 1;
        // With crplain set, a return skips the CR and LF settings and goes out as a single byte.
        if (c == '\r' && !k.crplain) {
            if (sendreturn(s, newline || s->settings.crtocr, newline || s->settings.crtonl))
                return -1;
        } else {
            uint8_t b = c;
            if (charsetGL != 0 && s->term.nrcmode)
                b = vtcharsetbackmap(b);
            if (putbyte(b))
                return -1;
        }
    } else if (c == '\n') {
        if (putbyte('\n'))
            return -1;
        asciiflush = 1;
        asciisentcount = 0;
    } else if (c == '\r') {
        if (sendreturn(s, newline || s->settings.crtocr, newline || s->settings.crtonl))
            return -1;
        asciiflush = 1;
        asciisentcount = 0;
    } else if ((c == 8 || c == 127) && asciisentcount == 0) {
        // Nothing is left on this line to delete, so the key is swallowed without a byte or an
        // echo, and that counts as success.
        return 0;
    } else {
        if (putbyte(c))
            return -1;
        asciisentcount += (c == 8 || c == 127) ? -1 : 1;
    }
    echo(c);
    return 0;
}

// Sends a string through the translate table, if there is one, and flushes at the end. The echo
// shows the text before translation.
int32_t asciisendstr(const uint8_t* text, size_t length)
{
    SessionRecord* s = emdp;
    if (!text)
        return 0;
    if (canstring(s) != 0)
        return -1;
    for (size_t i = 0; i < length; i++) {
        uint8_t c = translateinput ? translateinput[text[i]] : text[i];
        if (putbyte(c) != 0)
            return -1;
        echo(text[i]);
    }
    return flush();
}

int32_t sendUp(int32_t n)
{
    sendrepeat(n, 'A', 0x0B);
    return 0;
}

int32_t sendDown(int32_t n)
{
    sendrepeat(n, 'B', '\n');
    return 0;
}

int32_t sendRight(int32_t n)
{
    sendrepeat(n, 'C', 0x0C);
    return 0;
}

int32_t sendLeft(int32_t n)
{
    sendrepeat(n, 'D', 0x08);
    return 0;
}

// Outside block mode, or in 3270 mode, this key sends nothing and reports 0.
int32_t sendInsert()
{
    if (!emdp->ibm_keymode || emdp->ibm3270mode)
        return 0;
    if (altkeys())
        return sendesc(' ');
    if (keys5250())
        return sendesc('I');
    // A VT gets ESC O n, the H19 form is ESC ? n.
    const uint8_t seq[3] = {ESC, uint8_t(h19() ? '?' : 'O'), 'n'};
    return sendbytes(seq, 3);
}

int32_t sendClear()
{
    int32_t r;
    if (altkeys())
        r = putbyte(0x1A);
    else if (keys5250())
        r = sendesc('C');
    else {
        const uint8_t seq[3] = {ESC, uint8_t(h19() ? '?' : 'O'), 'M'};
        r = sendbytes(seq, 3);
    }
    asciiflush = 1;
    savescreen();
    return r;
}

int32_t sendErInput()
{
    int32_t r;
    if (altkeys())
        r = putbyte(0x17);
    else if (keys5250())
        r = putbyte(0x05);
    else {
        const uint8_t seq[3] = {ESC, uint8_t(h19() ? '?' : 'O'), 0x7F};
        r = sendbytes(seq, 3);
    }
    asciiflush = 1;
    return r;
}

void sendpa1()
{
    // During an FT3270 transfer the key is handed to the transfer and no bytes go to the host from
    // here.
    if (emdp && (emdp->term.statusflags & kFt3270Running)) {
        term_transfers.ft3270pa1pressed();
        return;
    }
    if (altkeys()) {
        const uint8_t seq[2] = {0x10, '1'};
        sendbytes(seq, 2);
    } else {
        sendesc(',');
    }
    asciiflush = 1;
    savescreen();
}

// Handles codes 0x60 to 0x6B, and only in block mode. Two of them need more than a table byte and
// are sent before the lookup; a 0 in the table means the key sends nothing.
int32_t sendaspf(int32_t code)
{
    if (!emdp->ibm_keymode)
        return 0;
    static const uint8_t bytes[12] = {0x1F, 0, 0, 0x10, 0, 0x14, 0x02, 0x04, 0x0B, 0x12, 0x03, 0};
    if (code < 0x60 || code > 0x6B)
        return 0;
    if (code == 0x62)
        return sendClear();
    if (code == 0x6B) {
        asciiflush = 1;
        return sendesc('M');
    }
    if (bytes[code - 0x60] == 0)
        return 0;
    asciiflush = 1;
    return putbyte(bytes[code - 0x60]);
}

int32_t sendpf(int32_t n)
{
    SessionRecord* s = emdp;
    if (s->ibm_keymode) {
        // The key number picks its character: 1 gives '1', 13 gives '!' and 24 gives '+'.
        static const char names[] = "1234567890-=!@#$%^&*()_+";
        putbyte(ESC);
        if (n >= 1 && n <= 24) {
            putbyte(uint8_t(names[n - 1]));
        } else {
            keyalert(297, "This PF key has no sequence in block mode");
        }
        asciiflush = 1;
        savescreen();
        return 0;
    }
    // A macro the host has assigned to one of the first 20 keys replaces the key's own sequence.
    if (n >= 1 && n <= 20 && s->term.keys.pfmacros[n - 1]) {
        term_actions.macrodue(s, s->term.keys.pfmacros[n - 1], MacroCause::hostpfkey);
        return 0;
    }
    return sendpfmap(n);
}

// Looks the key up in the session's PF key table and sends the string found there. Returns -1 if
// the session cannot send, the key or table is out of range, or the entry is empty.
int32_t sendpfmap(int32_t n)
{
    SessionRecord* s = emdp;
    if (canstring(s) != 0 || n < 1 || n > 72)
        return -1;
    int map = s->term.keys.pfmapnumber;
    // Map 0 stands for no choice made, so the SCO flags may select map 3 instead.
    if (map == 0 && s->term.scoflags)
        map = 3;
    if (map < 0 || map >= 16 || !PFkeymap[map])
        return -1;
    const StringTable* t = PFkeymap[map];
    if (n - 1 >= t->count)
        return -1;
    const uint8_t* entry = pstringentry(t, n - 1);
    if (!entry)
        return -1;
    if (entry[0] == 0) {
        // Key 61 with an empty entry acts locally: it switches autoprint and sends nothing.
        if (n == 61) {
            s->term.autoprint = uint16_t(!s->term.autoprint);
        }
        return -1;
    }
    for (int i = 1; i <= entry[0]; i++) {
        if (putbyte(entry[i]) != 0)
            return -1;
        echo(entry[i]);
    }
    return flush();
}

void sendanswerback()
{
    Handle h = emdp->settings.answerback;
    if (h && gethandlesize(h) > 0) {
        const uint8_t* p = hptr(h);
        // The length byte is not trusted beyond the handle: a block of 6 bytes yields at most 5
        // characters.
        size_t n = std::min<size_t>(p[0], gethandlesize(h) - 1);
        // Copied first, because sending may let the handle's block move.
        std::vector<uint8_t> text(p + 1, p + 1 + n);
        for (uint8_t c : text)
            if (asciisendchar(c) != 0)
                break;
    }
    flush();
}

// Moves the host's cursor to a 0-based column and row by sending keys, and relies on xpos and ypos
// for where it stands now.
int32_t cursmoveto(int32_t col, int32_t row)
{
    SessionRecord* s = emdp;
    if (!s->ibm_keymode && s->settings.curseekmode) {
        char text[16];
        if (row != ypos) {
            // Sent as plain text without an escape, in the form vi takes as a command: row 4 goes
            // as 5H and column 9 as 10|.
            std::snprintf(text, sizeof text, "%dH", row + 1);
            sendbytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
        }
        if (col != xpos) {
            std::snprintf(text, sizeof text, "%d|", col + 1);
            sendbytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
        }
    } else if (!s->ibm_keymode && row != ypos) {
        // Goes to column 0 first, so the result does not depend on which column the host keeps
        // while changing rows. From column 10, row 5 to column 3, row 7 this sends 10 lefts, 2
        // downs and 3 rights.
        sendLeft(xpos);
        if (row < ypos)
            sendUp(ypos - row);
        else
            sendDown(row - ypos);
        sendRight(col);
    } else {
        if (col > xpos)
            sendRight(col - xpos);
        else
            sendLeft(xpos - col);
        if (s->ibm_keymode) {
            if (row > ypos)
                sendDown(row - ypos);
            else
                sendUp(ypos - row);
        }
    }
    return flush();
}

// Adds text to the target session's pending paste. Returns the length, at most 32767, only if this
// call began the paste; 0 means the text joined an earlier one or could not be taken.
int16_t setpastehand(const uint8_t* text, int32_t length)
{
    if (length < 1)
        return 0;
    if (memtest(size_t(length), configmessage(322, "Not enough memory for the paste")) == 0)
        return 0;
    SessionRecord* s = emdp;
    SessionRecord* t = (s->target && invalidconn(s->target) == 0) ? s->target : s;
    KeyOutputState& k = t->term.keys;
    int16_t started = 0;
    if (!k.pastehandle) {
        if (!(k.pastehandle = newhandle(0))) {
            keyalert(296, "Not enough memory for the paste");
            return 0;
        }
        k.pastelength = k.pasteposition = 0;
        started = 1;
    }
    if (ptrandhand(text, k.pastehandle, size_t(length)) != 0)
        return 0;
    k.pastelength += length;
    return started ? int16_t(std::min<int32_t>(length, 32767)) : 0;
}

// Carries out one Action. Returns 0 when it is done or dropped, and -1 when it could not be done
// now, such as with the keyboard locked or a paste waiting.
int32_t proc_token(Action a)
{
    SessionRecord* s = emdp;
    KeyOutputState& k = s->term.keys;
    if (k.localedit)
        return term_actions.passedon(a) == 0 ? 0 : -1;
    if (tokenoff[a.cls * 256 + a.value])
        return 0;
    switch (a.cls) {
    case ' ':
    case '@':
        if (keyboardlocked())
            return -1;
        return ontarget([&]() -> int32_t {
            SessionRecord* t = emdp;
            uint8_t c = a.value;
            if ((t->kind == kConnTelnet || t->kind == kConnNone) && t->settings.telnetprotocol && c == 0xFF &&
                putbyte(0xFF) != 0)
                return -1;
            if (t->settings.xoffbyte && c == t->settings.xoffbyte)
                t->outputhold = 1;
            else if (!t->settings.xonbyte || c == t->settings.xonbyte)
                t->outputhold = 0;
            // Applies to one character only. The flag belongs to the session that was typed in,
            // not to its target.
            if (k.metapending) {
                k.metapending = 0;
                c |= 0x80;
            }
            return asciisendchar(c) == 0 ? 0 : -1;
        });
    case 'A':
        if (keyboardlocked())
            return -1;
        return ontarget([&] { return localaction(a); });
    case 'E':
        if (term_actions.editkeyed(a.value) == 0)
            return 0;
        if (keyboardlocked())
            return -1;
        if (a.value != 'V' && a.value != 'v') {
            term_actions.refused(a);
            return 0;
        }
        // Called without ontarget here because paste switches to the target session itself.
        return paste(a);
    case 'M':
        if (keyboardlocked())
            return -1;
        return ontarget([&] { return cursorkey(a); });
    case 'P':
        if (keyboardlocked())
            return -1;
        // Passed by address because a pending shift changes the value before it is recorded.
        return ontarget([&] { return pfkey(&a); });
    case 'X':
        if (keyboardlocked())
            return -1;
        // 'Y' comes first and only stores the row; the 'X' that follows makes the whole move.
        // Without a stored row, -1, the cursor stays in its current one.
        if (k.pendingrow >= 0) {
            cursmoveto(a.value, k.pendingrow);
            k.pendingrow = -1;
        } else {
            cursmoveto(a.value, ypos);
        }
        return 0;
    case 'Y':
        if (keyboardlocked())
            return -1;
        // Clamped to the screen's last row, and to 0 if lastrow is negative, so the stored row
        // cannot be mistaken for the -1 that means none.
        k.pendingrow = int16_t(std::min<int>(a.value, std::max<int>(s->term.screen.lastrow, 0)));
        return 0;
    default:
        return term_actions.passedon(a) == 0 ? 0 : -1;
    }
}

// Releases what key output holds for a session. The handles are set to null, so later checks find
// no macro and no paste.
void keyoutfree(SessionRecord* s)
{
    KeyOutputState& k = s->term.keys;
    killUDKcontrols(s);
    for (Handle& h : k.pfmacros) {
        disposehandle(h);
        h = nullptr;
    }
    disposehandle(k.pastehandle);
    disposehandle(k.udkstring);
    disposehandle(k.udkurls);
    k.pastehandle = k.udkstring = k.udkurls = nullptr;
}

// The program reads the key without Option itself (the platform gives every
// key's plain character), so no keyboard layout is switched in.
int32_t keyinit()
{
    return 0;
}

uint32_t keyclose()
{
    return 0;
}

void keyxrelease(SessionRecord* s)
{
    // Swapping with an empty vector gives the storage back, which clearing alone need not do.
    if (s)
        std::vector<KeyMacro>().swap(s->macros.keymacros);
}

// Timer callback for a waiting paste. The session may have closed since the timer was set, so it
// is checked before its fields are touched.
void resumetokens(intptr_t session)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(session);
    if (invalidconn(s) == 0) {
        s->queue.actionpause = 0;
        s->term.keys.pastewait = 0;
    }
}
