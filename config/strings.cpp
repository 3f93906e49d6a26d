// String tables from 'STR#' resources: a u16 count, then that many
// length-prefixed strings.  An entry that runs past the resource is missing.
#include "config/strings.h"

#include "config/above.h"
#include "config/globalconfig.h"
#include "config/settingsfile.h"
#include "core/session.h"
#include "net/shell.h"
#include "platform/memory.h"
#include "platform/bytes.h"
#include "platform/events.h"
#include "platform/keys.h"
#include "platform/resources.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

StringTable* strpascal = nullptr;
StringTable* strgeneral = nullptr;
StringTable* strtftp = nullptr;
StringTable* strvtkeys = nullptr;
StringTable* strpfkeys = nullptr;
StringTable* strcolors = nullptr;
StringTable* strtermtypes = nullptr;
StringTable* strfont = nullptr;
StringTable* strerrno = nullptr;
StringTable* PFkeymap[16] = {nullptr};

const uint8_t* setfile = nullptr;
const uint8_t* untitled = nullptr;
const uint8_t* xFontFile = nullptr;
const char* hostwait = "";
const char* badaddress = "";
const char* fileopenerr = "";
const char* filecreateerr = "";
const char* filewriteerr = "";
const char* filereaderr = "";
const char* vt100AVOid = "";
const char* vt102id = "";
const char* vt220id = "";
const char* vt220subid = "";
const char* imokstr = "";

// Missing entries share this one array, and freestringtable compares addresses with it to know
// which entries were never allocated.
static const uint8_t kEmptyP[2] = {0, 0}; // an empty string in both forms

// Detaches the resource and builds the entry pointers over it. With toC 0 the entries point
// straight into the handle's bytes, so the handle must live as long as the table; with toC set
// each text is copied with a terminator. quiet silences only the report of a missing list, not the
// one for lack of memory.
static StringTable* buildtable(int16_t id, int toC, bool quiet)
{
    Handle h = keepresource(getresource(fourcc("STR#"), id));
    if (!h) {
        if (!quiet)
            configerrornumber("Can't load string resource", id);
        return nullptr;
    }
    ByteReader r = br_make(hptr(h), gethandlesize(h));
    uint16_t count = br_u16(r);
    StringTable* t = new (std::nothrow) StringTable;
    uint8_t** entries = t ? new (std::nothrow) uint8_t*[count ? count : 1] : nullptr;
    if (!t || !entries) {
        delete t;
        disposehandle(h);
        configerrornumber(configmessage(112, "Not enough memory for string list %d"), id);
        return nullptr;
    }
    t->resource = h;
    t->entries = entries;
    t->count = int16_t(count);
    t->toC = int16_t(toC);
    for (uint16_t i = 0; i < count; i++) {
        // Once an entry runs past the resource, it and the rest are empty.
        size_t n = br_u8(r);
        const uint8_t* text = br_span(r, n);
        if (!text) {
            entries[i] = const_cast<uint8_t*>(kEmptyP);
            continue;
        }
        if (toC && n) {
            uint8_t* c = new (std::nothrow) uint8_t[n + 1];
            if (c) {
                std::memcpy(c, text, n);
                c[n] = 0;
            }
            entries[i] = c ? c : const_cast<uint8_t*>(kEmptyP);
        } else {
            // The reader has already passed the length byte, so stepping back one gives the whole
            // Pascal string: for the bytes 3 a b c, text is at a and the entry at the 3.
            entries[i] = toC ? const_cast<uint8_t*>(kEmptyP) : const_cast<uint8_t*>(text - 1); // its length byte
        }
    }
    return t;
}

StringTable* buildstringtable(int16_t id, int toC)
{
    return buildtable(id, toC, false);
}

// Ends the life of the pointers that stringentry and pstringentry gave out for this table, so
// names kept from it must be fetched again. Null is accepted, which lets rebuild call it before
// anything was loaded.
void freestringtable(StringTable* t)
{
    if (!t)
        return;
    // Only copied entries are owned one by one; the others lie inside the resource and go with its
    // handle.
    if (t->toC)
        for (int i = 0; i < t->count; i++)
            if (t->entries[i] != kEmptyP)
                delete[] t->entries[i];
    delete[] t->entries;
    disposehandle(t->resource);
    delete t;
}

const char* stringentry(const StringTable* t, int n)
{
    if (!t || n < 0 || n >= t->count)
        return "";
    const uint8_t* e = t->entries[n];
    if (t->toC)
        return reinterpret_cast<const char*>(e);
    return ""; // length-prefixed tables are read through pstringentry
}

const uint8_t* pstringentry(const StringTable* t, int n)
{
    if (!t || n < 0 || n >= t->count || t->toC)
        return kEmptyP;
    return t->entries[n];
}

const char* configmessage(int16_t n, const char* fallback)
{
    const char* s = generalmessage(n);
    return *s ? s : fallback;
}

// cap must be at least 1, because the terminator is written even when nothing else fits; longer
// results are cut. Inserted text is not scanned again, and a second %s or %d is copied as it
// stands: "%d of %s, %d" with 5 and "x" gives "5 of x, %d".
void formatmessage(char* out, size_t cap, const char* message, const char* text, int32_t number)
{
    size_t o = 0;
    bool dids = false, didd = false;
    auto put = [&](const char* t) {
        for (; *t && o + 1 < cap; t++)
            out[o++] = *t;
    };
    for (const char* m = message ? message : ""; *m && o + 1 < cap; m++) {
        if (m[0] == '%' && m[1] == 's' && !dids) {
            put(text ? text : "");
            dids = true;
            m++;
        } else if (m[0] == '%' && m[1] == 'd' && !didd) {
            char n[16];
            std::snprintf(n, sizeof n, "%d", int(number));
            put(n);
            didd = true;
            m++;
        } else {
            out[o++] = *m;
        }
    }
    out[o] = 0;
}

void configerror(const char* text)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", text ? text : "");
    conf_dialogs.errortold(buf);
}

void configerrornumber(const char* text, int32_t number)
{
    char buf[256];
    if (text && std::strstr(text, "%d")) { // the message places the number itself
        formatmessage(buf, sizeof buf, text, "", number);
        conf_dialogs.errortold(buf);
        return;
    }
    std::snprintf(buf, sizeof buf, "%s:  %d", text ? text : "", int(number));
    conf_dialogs.errortold(buf);
}

const char* untitledstr()
{
    static char buf[256];
    ptocstr(untitled, buf, sizeof buf);
    return buf[0] ? buf : "untitled";
}

const char* termtypeentry(int16_t type)
{
    return type >= 0 && type <= 6 ? stringentry(strtermtypes, type) : "";
}

const char* pty_termname(SessionRecord* s)
{
    Handle h = s ? s->settings.termtypestring : nullptr;
    // The pointer is returned as a C string, so the handle must hold a zero byte within its size;
    // without one the session's text is passed over and the terminal type decides.
    if (h && gethandlesize(h) > 0 && hptr(h)[0] != 0 && std::memchr(hptr(h), 0, gethandlesize(h)))
        return reinterpret_cast<const char*>(hptr(h));
    // An H19 or PC-ANSI screen told "vt100" would be sent what it cannot show;
    // told a name the system has no entry for, its programs would refuse to run.
    const char* name = s ? termtypeentry(s->term.termtype) : nullptr;
    return name && *name && pty_terminfoknows(name) ? name : "vt100";
}

const char* nosessionstr()
{
    const char* s = stringentry(strgeneral, 17);
    return *s ? s : "No session";
}

// Start-up may run again (tests do): a table built before is freed first.
static void rebuild(StringTable*& t, int16_t id, int toC)
{
    freestringtable(t);
    t = buildstringtable(id, toC);
}

void getstringtables()
{
    // The order matters: a named pointer leads into its table and must be taken again right after
    // that table is rebuilt, or it would still lead into freed memory. Lists built with 0 keep
    // their length bytes for pstringentry.
    rebuild(strpascal, 128, 0);
    setfile = pstringentry(strpascal, 2);
    untitled = pstringentry(strpascal, 3);
    xFontFile = pstringentry(strpascal, 7);
    rebuild(strgeneral, 130, 1);
    hostwait = stringentry(strgeneral, 18);
    badaddress = stringentry(strgeneral, 19);
    fileopenerr = stringentry(strgeneral, 20);
    filecreateerr = stringentry(strgeneral, 21);
    filewriteerr = stringentry(strgeneral, 22);
    filereaderr = stringentry(strgeneral, 23);
    rebuild(strtftp, 132, 1);
    rebuild(strvtkeys, 134, 1);
    rebuild(strpfkeys, 135, 1);
    rebuild(strcolors, 136, 1);
    rebuild(strtermtypes, 137, 1);
    vt100AVOid = stringentry(strtermtypes, 16);
    vt102id = stringentry(strtermtypes, 17);
    vt220id = stringentry(strtermtypes, 18);
    vt220subid = stringentry(strtermtypes, 19);
    imokstr = stringentry(strtermtypes, 20);
    rebuild(strfont, 140, 0);
    rebuild(strerrno, 145, 1);
    for (StringTable*& t : PFkeymap) {
        freestringtable(t);
        t = nullptr;
    }
    int k = 0;
    // Gaps in the ids are skipped, so a slot number is not the id less 192: with only 192 and 200
    // present, they fill slots 0 and 1.
    for (int16_t id = 192; id <= 255 && k < 16; id++) {
        Handle h = getresource(fourcc("STR#"), id);
        if (!h)
            continue;
        // This was only a probe, which keeps buildstringtable from raising an alert for an absent
        // id; that call fetches the resource again for itself.
        releaseresource(h);
        PFkeymap[k++] = buildstringtable(id, 0);
    }
}

// Messages may be asked for before the start-up loads (and in tests without
// them): the two lists are then read on first use.
const char* generalmessage(int16_t n)
{
    if (!strgeneral)
        strgeneral = buildtable(130, 1, true);
    return stringentry(strgeneral, n);
}

const char* prompttext(int16_t n)
{
    static char text[256];
    if (!strpascal)
        strpascal = buildtable(128, 0, true);
    ptocstr(pstringentry(strpascal, n), text, sizeof text);
    return text;
}

// ---- the key names ('STR#' 129) ----

namespace {

constexpr int kKeyTitles = 128;
std::string keytitle[kKeyTitles];
bool keytitlesbuilt = false;

} // namespace

// Copies the names into keytitle, so the table can be freed at the end. If the list cannot be
// loaded it returns -1 and leaves the earlier names and keytitlesbuilt as they were.
int32_t buildkeytitles()
{
    StringTable* t = buildstringtable(129, 1);
    if (!t)
        return -1;
    int missing = 0;
    for (int i = 0; i < kKeyTitles; i++) {
        // With 120 entries, codes 120 to 127 get the text of message 188 or "?", and missing
        // reaches 8.
        if (i < t->count) {
            keytitle[i] = stringentry(t, i);
        } else {
            keytitle[i] = configmessage(188, "?");
            missing++;
        }
    }
    freestringtable(t);
    keytitlesbuilt = true;
    if (missing) {
        // One report for the whole list, not one alert per name.
        char text[128];
        std::snprintf(text, sizeof text, "%s (%d)", configmessage(187, "Some key names are missing"), missing);
        configerror(text);
    }
    return 0;
}

const char* keyname(int16_t code)
{
    if (code < 0 || code >= kKeyTitles)
        return configmessage(191, "Key");
    if (!keytitlesbuilt)
        return nullptr;
    return keytitle[code].c_str();
}

uint8_t layoutchar(uint16_t code, uint16_t modifiers)
{
    uint8_t c = keylayoutchar(uint8_t(code), modifiers);
    if (c)
        return c;
    if (code < 48 && code != kVKReturn) {
        const char* name = keyname(int16_t(code));
        if (name && name[0])
            return uint8_t(name[0]);
    }
    return ' ';
}

// The characters 64 to 95 map to 0 to 31, and small letters share the codes of the capitals: C is
// 67 - 64 = 3 and c is 99 - 96 = 3. Since @ gives 0, zero is a real result and 0xFF has to mean
// none.
uint8_t controlof(uint8_t c)
{
    if (c == '?')
        return 0x7F;
    if (c >= 64 && c - 64 < 32)
        return uint8_t(c - 64);
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 96);
    return 0xFF;
}

uint32_t makecontrol(uint8_t* c, uint16_t code)
{
    // The shifted character is tried first, then the plain one. On a US layout the 2 key gives @
    // with Shift and so 0, while the [ key gives {, which has no control, and falls back to [ and
    // so 27. The caller's byte is left untouched when both fail.
    uint8_t cc = controlof(layoutchar(code, shiftKey));
    if (cc == 0xFF)
        cc = controlof(layoutchar(code, 0));
    if (cc == 0xFF)
        return 0;
    *c = cc;
    return 1;
}
