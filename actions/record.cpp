// Macro recording: the Actions carried out, each after an await of the host
// text that came before it, ending as macro text on the clipboard.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/fonts.h"
#include "terminal/clipboard.h"
#include "core/session.h"
#include "dialogs/menuuse.h"
#include "platform/menus.h"
#include "terminal/line25.h"
#include "terminal/match.h"
#include "textwin/textwin.h"

#include <cctype>
#include <cstring>
#include <string>

// Keeps a recording in recordhandle as a run of two-byte pairs, the class and value of each
// Action. Host bytes enter through recorddata, which sets aside the echo of the last typed literal
// and gathers the rest in recorddatahandle. Actions enter through recordtoken, which settles the
// watched literal, writes the gathered text as an await and then appends the Action itself.
// recordtokencmd starts, pauses and ends all this; ending decodes the pairs with recordedtext
// before the recording is emptied.
Handle recorddatahandle;
// Set by recorddata when host output calls for an await, even if the byte itself was not kept;
// recordtoken clears it once the await is written.
uint16_t recorddatarcvd;
// The last Action that recordtoken recorded; recorddata compares host bytes with it to tell an
// echo from output.
Action newact;
uint16_t recordtaking;

namespace {

constexpr int32_t kTitleForm = 2 * 258; // ('m', m), 255 title bytes and the NUL, as pairs
constexpr int16_t kHelpMenuId = -16490;
constexpr char kSecretPlaceholder[] = "typed text not recorded";

// A printable literal typed into a session that does not echo it itself
// waits for its echo from the host: without one it was a secret.
struct EchoWatch {
    bool waiting = false;
    bool echoed = false;
    size_t offset = 0; // where the literal lies in the recording
};
// One watch is enough, because recordtoken settles the previous literal with checkecho before it
// starts to watch the next one.
EchoWatch echowatch;

void recordfull()
{
    actnote(actmessage(186, "The recording could not grow; an action was not recorded"));
}

// Creates the recording on first use. Callers pass whole pairs, so the size stays even and
// recordedtext can step through it two bytes at a time.
bool recordappend(const uint8_t* p, size_t n)
{
    if (!recordhandle && !(recordhandle = newhandle(0)))
        return false;
    if (ptrandhand(p, recordhandle, n) != 0) {
        recordfull();
        return false;
    }
    return true;
}

bool appendaction(uint8_t cls, uint8_t value)
{
    const uint8_t pair[2] = {cls, value};
    return recordappend(pair, 2);
}

std::string placeholder()
{
    std::string r;
    r.push_back(34);
    r.push_back(34);
    for (const char* p = kSecretPlaceholder; *p; p++) {
        r.push_back(' ');
        r.push_back(*p);
    }
    r.push_back(' ');
    r.push_back(0);
    return r;
}

// A literal whose echo never came is replaced by the placeholder (once for a run of them).
void checkecho()
{
    if (!echowatch.waiting)
        return;
    // Cleared before the tests below, so a literal is judged once, whichever way the method
    // returns.
    echowatch.waiting = false;
    if (echowatch.echoed || !recordhandle)
        return;
    const size_t at = echowatch.offset;
    if (gethandlesize(recordhandle) < at + 2)
        return;
    const std::string p = placeholder();
    const uint8_t* r = hptr(recordhandle);
    // A placeholder that ends just where the literal begins already stands for this run, so the
    // literal is dropped and nothing is added. The size test keeps the comparison from starting
    // before the recording.
    const bool after = at >= p.size() && std::memcmp(r + at - p.size(), p.data(), p.size()) == 0;
    // Only the literal at the end of the recording is taken out.
    if (gethandlesize(recordhandle) != at + 2)
        return;
    sethandlesize(recordhandle, at);
    if (!after) {
        recordappend(reinterpret_cast<const uint8_t*>(p.data()), p.size());
        prerr25("Text typed while the host did not echo was not recorded; a comment stands for it "
                "(!tp sends the stored macro password)");
    }
}

bool recordprintable(uint8_t c)
{
    return (c >= 0x20 && c < 0x7F) || c >= 0x80;
}

// Whether the last k noted bytes occur earlier, wholly before the last byte.
bool tailfound(const uint8_t* d, size_t n, size_t k)
{
    if (k + 1 > n)
        return false;
    const uint8_t* tail = d + n - k;
    // An earlier match may overlap the tail but must end before the last byte. For "abcab" and k =
    // 2, "ab" is found at 0; for k = 3, "cab" is found at neither 0 nor 1.
    for (size_t start = 0; start + k <= n - 1; start++) {
        size_t i = 0;
        for (; i < k; i++) {
            uint8_t a = d[start + i], b = tail[i];
            if (matchignorecase) {
                a = uint8_t(std::tolower(a));
                b = uint8_t(std::tolower(b));
            }
            if (a != b)
                break;
        }
        if (i == k)
            return true;
    }
    return false;
}

// The host text since the last recorded Action becomes an await of its
// shortest tail that does not occur earlier in it.
void recordhosttext(const SessionRecord* s)
{
    const size_t n = recorddatahandle ? gethandlesize(recorddatahandle) : 0;
    // The flag can be set with no text stored, as when only keys are recorded; then a bare 'D'
    // pair marks the wait.
    if (n == 0) {
        appendaction('D', 2);
        return;
    }
    const uint8_t* d = hptr(recorddatahandle);
    // The tail grows until it is unique, so that the await cannot match too early in the same
    // text. "abcab" yields "cab". At k = n the whole text is taken.
    size_t k = 1;
    while (k < n && tailfound(d, n, k))
        k++;
    std::string out;
    // The await is a 'Z' pair with value 255, one blank-led pair for each byte of the tail, and a
    // closing 'D' pair.
    out.push_back('Z');
    out.push_back(char(255));
    for (size_t i = n - k; i < n; i++) {
        out.push_back(' ');
        out.push_back(char(d[i]));
    }
    out.push_back('D');
    out.push_back(s && s->ibm3270mode ? 0 : 2);
    recordappend(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    sethandlesize(recorddatahandle, 0);
}

int32_t menutitle(int16_t which, int16_t item, uint8_t* out)
{
    out[0] = 0;
    MenuHandle m = nullptr;
    if (which < 0)
        m = getmenuhandle(int16_t(-which));
    else if (which < kMenuCount)
        m = menu[which];
    if (!m)
        return 1;
    getmenuitemtext(m, item, out);
    return 0;
}

bool fontshowscontrols(const SessionRecord* s)
{
    return s && (s->settings.screenfont == uint16_t(quormonafont) || s->settings.screenfont == uint16_t(alafont));
}

} // namespace

int16_t globsessionmenuitemcount = 0;
int16_t globdocmenuitemcount = 0;

int32_t menu2macro(int16_t m, int16_t item, uint8_t* out, int32_t outlength, int16_t force)
{
    // The longest form is a head pair, 255 title pairs and an end pair, 514 bytes, so after this
    // test the writes below need no bounds checks.
    if (outlength < kTitleForm)
        return 0;
    uint8_t head[2] = {0, 0};
    uint8_t title[256] = {0};
    const int16_t plain = int16_t(item & 63); // the item without its modifier codes
    auto bytitle = [&](uint8_t c, uint8_t v) {
        head[0] = c;
        head[1] = v;
        return menutitle(int16_t(m + 128), plain, title) > 0;
    };
    bool found = false;
    if (m == 0) {
        found = bytitle('m', 0);
    } else if (m == 3 && findwindmenutitle(plain, title) > 0) {
        head[0] = 'W';
        head[1] = 'S';
        found = true;
    } else if (m == kHelpMenuId - 128) {
        found = bytitle('F', 'H');
    } else if (m == 23) {
        found = bytitle('F', plain <= globsessionmenuitemcount ? 'X' : 'x');
    } else if (m == 25) {
        found = bytitle('F', plain <= globdocmenuitemcount ? 'W' : 'w');
    } else if ((m >= 15 && m <= 22) || m == 24) {
        found = bytitle('m', uint8_t(m));
    } else if (m == 5) {
        found = (plain >= 17 || force) && bytitle('m', 5);
    } else if (m == 3 || m == 1 || m == 2 || m == 4 || (m >= 6 && m <= 14) || (m >= 26 && m <= 28)) {
        found = force && bytitle('m', uint8_t(m));
    }
    if (!found || title[0] == 0)
        return 0;
    int32_t n = 0;
    out[n++] = head[0];
    out[n++] = head[1];
    // The title carries its length in its first byte. Two characters give a head, two pairs and
    // the end pair, 8 bytes in all.
    for (int i = 1; i <= title[0]; i++) {
        out[n++] = ' ';
        // A NUL inside the title would read as the end pair, so it is written as 127.
        out[n++] = (m == 0 && title[i] == 0) ? 127 : title[i];
    }
    out[n++] = ' ';
    out[n++] = 0;
    return n;
}

// The order matters: checkecho can take out a literal only while it is the last pair, so it must
// run before the await is appended, and the await must precede the Action that answered it.
Action recordtoken(Action a)
{
    if (a.cls == 'R')
        return a;
    SessionRecord* s = emdp;
    checkecho();
    if (recorddatarcvd) {
        recordhosttext(s);
        recorddatarcvd = 0;
    }
    uint8_t form[kTitleForm];
    // Classes below 29 are tried as menu numbers; a result of 0 falls back to the plain pair.
    int32_t n = a.cls < 29 ? menu2macro(a.cls, a.value, form, sizeof form, 0) : 0;
    // Measured after the await is written, so that it is the offset of this Action's own pair. A
    // literal has class ' ', 32, and so takes exactly the two bytes that checkecho removes.
    const size_t at = recordhandle ? gethandlesize(recordhandle) : 0;
    if (n > 0)
        recordappend(form, size_t(n));
    else
        appendaction(a.cls, a.value);
    if (a.cls == ' ' && recordprintable(a.value) && s && !s->ibm3270mode && s->settings.echomode != 1 &&
        s->kind != kConnEditOnly) {
        echowatch.waiting = true;
        echowatch.echoed = false;
        echowatch.offset = at;
    }
    newact = a;
    return a;
}

void unrecordtoken()
{
    if (!recordhandle)
        return;
    size_t n = gethandlesize(recordhandle);
    if (n >= 2)
        sethandlesize(recordhandle, n - 2);
    if (echowatch.waiting && echowatch.offset + 2 >= n)
        echowatch.waiting = false; // the watched literal was taken back
}

void recordtaken(Action a)
{
    if (tokenrecording && recordtaking)
        appendaction(a.cls, a.value);
}

// Returns -1 for a byte that is passed over as an echo or a NUL, and 0 otherwise. In 3270 mode no
// byte is treated as an echo.
int32_t recorddata(uint8_t c)
{
    SessionRecord* s = emdp;
    const bool ibm = s && s->ibm3270mode;
    if (!ibm && (c == 0 || (newact.cls == ' ' && c == newact.value))) {
        if (c != 0 && echowatch.waiting)
            echowatch.echoed = true;
        if (c != 0)
            endrecordpause(); // the echo came: the next key need not wait
        return -1;
    }
    // Excluded output leaves the flag alone, so it causes no await at all.
    if (s && s->queue.recordexcluded)
        return 0;
    if (!(s && s->queue.recordkeysonly)) {
        if (!recorddatahandle && !(recorddatahandle = newhandle(0))) {
            recordfull();
        } else if (ptrandhand(&c, recorddatahandle, 1) != 0) {
            recordfull();
        }
    }
    recorddatarcvd = 1;
    return 0;
}

int32_t recordedtext(std::string* out)
{
    out->clear();
    checkecho();
    const SessionRecord* s = emdp;
    const size_t n = recordhandle ? gethandlesize(recordhandle) : 0;
    // Fetched after checkecho, which may have resized the recording.
    const uint8_t* r = hptr(recordhandle);
    uint8_t piece[32];
    for (size_t i = 0; i + 1 < n; i += 2) {
        int32_t len = actdecode(piece, piece + sizeof piece, Action{r[i], r[i + 1]}, 0, fontshowscontrols(s) ? 1 : 0);
        // On failure the text decoded so far stays in out.
        if (len < 0)
            return -1;
        try {
            out->append(reinterpret_cast<const char*>(piece), size_t(len));
        } catch (...) {
            actnote(actmessage(282, "The recorded macro text could not grow; it ends early"));
            return -1;
        }
    }
    return 0;
}

int32_t recordtokencmd(Action a)
{
    SessionRecord* s = emdp;
    switch (a.value) {
    case 'B':
        tokenrecording = 1;
        // An existing recording is kept, not emptied, so a second 'B' before 'E' goes on with the
        // same pairs.
        if (!recordhandle)
            recordhandle = newhandle(0);
        if (!recorddatahandle)
            recorddatahandle = newhandle(0);
        recorddatarcvd = 0;
        newact = Action{0, 0};
        echowatch = EchoWatch{};
        break;
    case 'P':
        if (recordhandle)
            tokenrecording = tokenrecording ? 0 : 1;
        break;
    case 'E': {
        if (!tokenrecording)
            return 0;
        // Host text after the last Action has no Action to wait for it; left here, it would leak
        // into the first await of the next recording.
        if (recorddatahandle)
            sethandlesize(recorddatahandle, 0);
        recorddatarcvd = 0;
        tokenrecording = 0;
        std::string text;
        // Must run before the recording is emptied below. Its result is not tested, so text that
        // ends early still goes to the clipboard.
        recordedtext(&text);
        if (recordhandle)
            sethandlesize(recordhandle, 0);
        echowatch = EchoWatch{};
        recordpauser = nullptr;
        // The person is told where the macro went (a failure says so itself).
        if (puttextscrap(text.data(), int32_t(text.size())) == 0)
            pr25timed("The macro is on the clipboard", 10);
        break;
    }
    case 'A':
        s->queue.recordkeysonly = 0;
        break;
    case 'a':
        s->queue.recordkeysonly = 1;
        break;
    case 'I':
        s->macros.recordhosttext = 1;
        break;
    case 'i':
        s->macros.recordhosttext = 0;
        break;
    default:
        break;
    }
    return 0;
}
