// Keys, buttons and labels a host defines with DECUDK strings.  What a host
// defines runs as host-origin Actions, as action text only while the session
// lets the host run macros; URLs it asks for open only after the user agrees.
#include "terminal/keyout.h"

#include "config/above.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/session.h"
#include "platform/hex.h"
#include "terminal/actiontext.h"
#include "terminal/line25.h"
#include "core/toolbox.h"
#include "terminal/vtservices.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Room for the action bytes of one macro; makemacro hands this limit to hosttextactions along with
// the buffer.
constexpr int32_t kUdkMacroBuffer = 10000;

KeyOutputState& keys()
{
    return emdp->term.keys;
}

// Takes the handle by reference so that the slot itself is cleared and cannot keep pointing at a
// disposed handle.
void freeslot(Handle& h)
{
    disposehandle(h);
    h = nullptr;
}

// The function-key number (1-20) of a VT220 key code, 0 for another code.
int functionkeyof(int code)
{
    static const uint8_t codes[20] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 20; i++)
        if (codes[i] == code)
            return i + 1;
    return 0;
}

// Only web and mail links open, and only links without blanks or controls.
bool urlallowed(const std::string& url)
{
    // Bytes from 0x7F up are refused too, so a link must be plain printable ASCII; an embedded NUL
    // also fails here.
    for (unsigned char c : url)
        if (c <= ' ' || c >= 0x7F)
            return false;
    // The match is case-sensitive and must be at the very start of the link.
    auto starts = [&](const char* scheme) { return url.rfind(scheme, 0) == 0; };
    return starts("http://") || starts("https://") || starts("mailto:");
}

// Adds an accepted link to udkurls. Nothing is opened here.
void queueurl(const std::string& data)
{
    std::string url = data;
    if (url.find(':') == std::string::npos)
        url = "mailto:" + url; // a bare address is a mail address
    if (!urlallowed(url) || url.size() > 1024) {
        pr25(0, "The host asked to open a link that is not a web or mail address; it was refused");
        return;
    }
    KeyOutputState& k = keys();
    if (!k.udkurls && !(k.udkurls = newhandle(0)))
        return;
    // The terminating NUL is stored as well, so links queued one after another stay separate
    // strings.
    ptrandhand(url.c_str(), k.udkurls, url.size() + 1);
}

// Builds a macro handle: four 0x20 bytes, then the action bytes made from the data. The caller
// owns the result. It is null when the data cannot be converted or memory runs out; data that
// yields no actions still gives a handle with the header alone.
Handle makemacro(const std::vector<uint8_t>& data, bool actiontext)
{
    std::vector<uint8_t> acts(kUdkMacroBuffer);
    const int32_t n = hosttextactions(data.data(), int32_t(data.size()), acts.data(), kUdkMacroBuffer, actiontext);
    if (n < 0)
        return nullptr;
    const uint8_t header[4] = {0x20, 0x20, 0x20, 0x20};
    Handle h = newhandlefrom(header, sizeof header);
    if (h && n > 0 && ptrandhand(acts.data(), h, size_t(n)) != 0) {
        disposehandle(h);
        h = nullptr;
    }
    return h;
}

Handle texthandle(const std::string& text)
{
    return newhandlefrom(text.c_str(), text.size() + 1);
}

// One definition as parseUDKstring collects it, in the form key/data or key/title?data. It is
// reset after each separator.
struct Definition {
    long key = -1; // -1: no key number
    bool indata = false;
    bool hastitle = false;
    std::vector<uint8_t> data;
    std::vector<uint8_t> title;
    // The first hex digit of a pair while its second is awaited, or -1 when none is waiting.
    int halfbyte = -1;
};

// Stores one finished definition; 1 when a button or label was defined.
int finishudk(Definition& d, int32_t mode, bool literal, bool actiontext)
{
    SessionRecord* s = emdp;
    KeyOutputState& k = keys();
    long key = d.key;
    bool label = false;
    int slot = -1;
    // Numbers 101 to 172 name labels, slots 0 to 71.
    if (key >= 101 && key <= 172) {
        label = true;
        slot = int(key - 101);
    } else if (!literal && functionkeyof(int(key))) {
        // VT220 codes win over plain slot numbers unless the string is literal: key 17 is F6 and
        // gives slot 5, but in a literal string it gives slot 16. Key 5 is no VT220 code, so it
        // gives slot 4 either way.
        slot = functionkeyof(int(key)) - 1;
    } else if (key >= 1 && key <= kHostKeySlots) {
        slot = int(key - 1);
    }
    // The setting may come from a document: what it lets the host do is said each time.
    if (mode == 3) {
        if (k.hostmacros) {
            pr25(0, "The host opens a link: host macros are on in this session");
            queueurl(std::string(d.data.begin(), d.data.end()));
        }
        return 0;
    }
    // Mode 4 stores nothing, yet it still needs a key number that maps to a slot.
    if (slot < 0 || mode < 0 || mode > 4 || (mode == 4 && !k.hostmacros))
        return 0;
    Handle macro = makemacro(d.data, actiontext);
    if (!macro) {
        pr25(0, "A key definition from the host could not be read; it was skipped");
        return 0;
    }
    std::string title = d.hastitle ? std::string(d.title.begin(), d.title.end()) : std::string();
    if (title.find('\0') != std::string::npos)
        title.resize(title.find('\0'));
    Handle& macroslot = label ? k.labelmacros[slot] : k.buttonmacros[slot];
    Handle& titleslot = label ? k.labeltitles[slot] : k.buttontitles[slot];
    // Mode 0 sets both the key and its button or label, mode 1 the key alone, mode 2 the button or
    // label alone. The slot that receives macro becomes its owner.
    switch (mode) {
    case 0:
        freeslot(macroslot);
        freeslot(titleslot);
        if (title.empty())
            title = "F" + std::to_string(slot + 1);
        freeslot(k.pfmacros[slot]);
        k.pfmacros[slot] = handtohand(macro); // each slot owns its copy
        macroslot = macro;
        titleslot = texthandle(title);
        return 1;
    case 1:
        freeslot(k.pfmacros[slot]);
        k.pfmacros[slot] = macro;
        return 0;
    case 2:
        freeslot(macroslot);
        freeslot(titleslot);
        macroslot = macro;
        // Without a title the slot stays null here, whereas mode 0 falls back to a name such as F6
        // for slot 5.
        titleslot = d.hastitle ? texthandle(title) : nullptr;
        return 1;
    default: // 4: run at once, as the host's
        pr25(0, "The host runs a macro: host macros are on in this session");
        term_actions.macrodue(s, macro, MacroCause::hostran);
        disposehandle(macro);
        return 0;
    }
}

} // namespace

// Frees button and label definitions only; the key macros in pfmacros stay, and udkend clears
// those separately.
void killUDKcontrols(SessionRecord* s)
{
    KeyOutputState& k = s->term.keys;
    for (int i = 0; i < kHostKeySlots; i++) {
        freeslot(k.buttonmacros[i]);
        freeslot(k.buttontitles[i]);
    }
    for (int i = 0; i < kKeyLabels; i++) {
        freeslot(k.labelmacros[i]);
        freeslot(k.labeltitles[i]);
    }
}

// Collects the string one byte at a time, creating the handle on the first byte.
void udkbyte(uint8_t c)
{
    KeyOutputState& k = keys();
    if (!k.udkstring && !(k.udkstring = newhandle(0))) {
        char msg[] = "Can't create handle for VT100 strings";
        conf_dialogs.errortold(msg);
        return;
    }
    if (gethandlesize(k.udkstring) >= kUdkStringMax)
        return; // the interpreter abandons the string at its next byte
    if (ptrandhand(&c, k.udkstring, 1) != 0) {
        char msg[] = "Can't create handle for VT100 strings";
        conf_dialogs.errortold(msg);
    }
}

void udkabandon()
{
    freeslot(keys().udkstring);
}

// Old definitions go before the new string is parsed, since clearing afterwards would delete what
// it just defined. A first parameter other than 0 keeps them, and the string then replaces only
// the keys it names.
void udkend()
{
    SessionRecord* s = emdp;
    TerminalState& t = s->term;
    const int32_t p1 = t.vtparams[0], p2 = t.vtparams[1];
    if (p1 == 0)
        for (Handle& h : t.keys.pfmacros)
            freeslot(h);
    if (p2 == 0 || p2 == 2) {
        killcontrols(s);
        if (p1 == 0)
            killUDKcontrols(s);
    }
    // Only modes 0 and 2 can return 1, so the controls are rebuilt only when a button or label was
    // defined.
    if (parseUDKstring(p2) == 1 && reopenconfig(s, 1, 0, 0) == 0) {
        controlinit(s, s->ibm_keymode ? 256 : 128);
        closeconfig(s, 0);
    }
}

int32_t parseUDKstring(int32_t mode)
{
    SessionRecord* s = emdp;
    KeyOutputState& k = keys();
    if (!k.udkstring) {
        beep();
        return 0;
    }
    const bool literal = s->term.vtparams[2] != 0;
    // Action text only while the host may run macros; otherwise the data is typed as it is.
    const bool actiontext = s->term.vtparams[3] != 0 && k.hostmacros;
    // The bytes are copied and the handle released before any definition is acted on, so the next
    // string starts empty.
    std::vector<uint8_t> bytes(hptr(k.udkstring), hptr(k.udkstring) + gethandlesize(k.udkstring));
    freeslot(k.udkstring);
    // The added terminator makes the loop finish the last definition even when no semicolon
    // follows it.
    bytes.push_back(0x9C);
    int32_t result = 0;
    Definition d;
    auto append = [&](uint8_t c) {
        std::vector<uint8_t>& into = d.data;
        if (literal) {
            into.push_back(c);
            return;
        }
        // Digits pair up across skipped characters, so "4 A" gives the byte 0x4A; an odd digit at
        // the end is dropped.
        int h = hexdigit(char(c));
        if (h < 0)
            return; // not a digit: skipped
        if (d.halfbyte < 0) {
            d.halfbyte = h;
        } else {
            into.push_back(uint8_t(d.halfbyte * 16 + h));
            d.halfbyte = -1;
        }
    };
    for (uint8_t c : bytes) {
        if (c == ';' || c == 0x9C) {
            // Empty stretches, as between two semicolons, define nothing.
            if (d.key >= 0 || d.indata)
                result |= finishudk(d, mode, literal, actiontext);
            d = Definition{};
            // Checked after each definition, because mode 4 may just have run a macro in this
            // session.
            if (invalidconn(s) != 0)
                return result;
            continue;
        }
        if (!d.indata) {
            // The cap keeps a long run of digits from overflowing the number.
            if (c >= '0' && c <= '9')
                d.key = std::min<long>((d.key < 0 ? 0 : d.key) * 10 + (c - '0'), 100000);
            else if (c == '/')
                d.indata = true;
            continue;
        }
        // What came before the first question mark was the title, so it moves over and data starts
        // afresh. In hex form 17/4F4B?41 gives key 17 the title "OK" and the data "A". Clearing
        // halfbyte keeps a stray title digit from pairing with the data.
        if (c == '?' && !d.hastitle) {
            d.title = d.data;
            d.data.clear();
            d.halfbyte = -1;
            d.hastitle = true;
            continue;
        }
        append(c);
    }
    return result;
}
