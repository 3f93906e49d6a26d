// Key macros: a key with its modifiers replaced by Actions.  They live as
// 'KEYX' (character key mode) and 'KEYI' (3270 key mode) resources of the
// settings file (global) and of session documents; the resource name
// describes the key, which also tells the byte order of its key word.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/above.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "terminal/scrollback.h"
#include "config/fonts.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/bytes.h"
#include "platform/events.h"
#include "platform/resources.h"
#include "terminal/terminal.h"
#include "textwin/textwin.h"

#include <cstdio>
#include <cstring>

// The queue's slots for the floors above it (actions/actions.h), filled
// before main by app/tables.cpp.

std::vector<KeyMacro> keyxheadglobal;

namespace {

constexpr ResType kKeyx = fourcc("KEYX");
constexpr ResType kKeyi = fourcc("KEYI");
// Size of the text buffer for one listed macro. listmacro takes a nearly full buffer as a macro
// that did not fit.
constexpr size_t kListingRoom = 32000;

// keyxfind returns this for a macro without Actions, because a null result means no macro was
// found. The count is then 0, so keymap queues nothing but still treats the key as handled.
const uint8_t kNoActions[2] = {0, 0};

ResType sessiontype(const SessionRecord* s)
{
    return s && s->ibm_keymode ? kKeyi : kKeyx;
}

// With global 0 this dereferences emdp, so callers must first make sure there is a current
// session, as keyxinit and keyxkill do.
std::vector<KeyMacro>& listof(int16_t global)
{
    return global ? keyxheadglobal : emdp->macros.keymacros;
}

std::string pstrtext(const uint8_t* p)
{
    return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

// The key word of a resource: big-endian as written, or in this machine's
// (little-endian) order when the name says so.
bool readkeyword(const uint8_t* p, size_t n, const std::string& name, uint32_t* key)
{
    // The result tells only whether the word was in native order, not whether the read succeeded.
    // A resource shorter than four bytes also gives false and leaves *key unset, so callers check
    // the size beforehand.
    ByteReader r = br_make(p, n);
    const uint32_t big = br_u32(r);
    if (!br_ok(r))
        return false;
    uint32_t native;
    std::memcpy(&native, p, sizeof native);
    // Bytes 00 7A 00 01 read big-endian as 0x007A0001 and natively as 0x01007A00, which is key
    // code 0x7A with modifiers 0x0100. The native reading wins only if its description equals the
    // resource name; an unnamed resource is taken as big-endian.
    if (!name.empty() && keydescription(native) == name) {
        *key = native;
        return true;
    }
    *key = big;
    return false;
}

// One macro from a resource handle; false when it holds no key word.
bool readmacro(Handle h, KeyMacro* m, bool* native)
{
    int16_t id;
    ResType type;
    uint8_t pname[256] = {0};
    getresinfo(h, &id, &type, pname);
    const uint8_t* p = hptr(h);
    const size_t n = gethandlesize(h);
    if (!p || n < kActionMacroHeaderSize)
        return false;
    *native = readkeyword(p, n, pstrtext(pname), &m->key);
    m->type = type;
    // The Actions are byte pairs after the header, so an odd last byte is dropped: 7 bytes give 3
    // pairs.
    size_t pairs = (n - kActionMacroHeaderSize) / 2;
    if (pairs > kKeyMacroMaxActions)
        pairs = kKeyMacroMaxActions;
    // The bytes are copied, so keyxinit can release the handle as soon as this function returns.
    m->actions.assign(p + kActionMacroHeaderSize, p + kActionMacroHeaderSize + 2 * pairs);
    return true;
}

void appendtowindow(const std::string& text)
{
    textwappend(text.data(), text.size(), 1);
}

// One macro of a listing: its name, then its Actions as text between quotes.
bool listmacro(const KeyMacro& m, bool ibmform, bool raw)
{
    // False stops the whole listing in listall and is kept for lack of memory. A macro that is
    // merely too long is reported and skipped with true.
    std::string entry = "\r\r" + keydescription(m.key) + "\r         \"";
    std::vector<uint8_t> text(kListingRoom);
    uint8_t* at = text.data();
    uint8_t* end = text.data() + text.size();
    for (int32_t i = 0; i < m.count(); i++) {
        int32_t n = actdecode(at, end, Action{m.actions[2 * i], m.actions[2 * i + 1]}, ibmform, raw);
        // An Action that cannot be decoded ends the loop, and the text gathered up to that point
        // is still listed.
        if (n < 0)
            break;
        at += n;
    }
    const size_t used = size_t(at - text.data());
    // Fewer than 10 bytes left counts as too long: 31990 used bytes are still listed, 31991 are
    // not.
    if (text.size() - used < 10) {
        actnote(actmessage(277, "A key macro too long to list was left out"));
        return true;
    }
    entry.append(reinterpret_cast<const char*>(text.data()), used);
    entry += "\"";
    // Text of a single byte is also shown as a decimal code, since it may be unprintable: byte 13
    // adds \013 after the closing quote.
    if (used == 1) {
        char code[16];
        std::snprintf(code, sizeof code, "    \\%03u", unsigned(text[0]));
        entry += code;
    }
    if (memtest(entry.size(), actmessage(313, "No memory to list the key macros")) == 0)
        return false;
    appendtowindow(entry);
    return true;
}

void listall(const std::vector<KeyMacro>& list, bool ibmform, bool raw)
{
    for (const KeyMacro& m : list)
        if (!listmacro(m, ibmform, raw))
            return;
}

} // namespace

// This text is also the resource name: readkeyword compares against it to find the byte order, and
// keyxkill looks the resource up by it. Changing a word, a space or the order would break both for
// files already written. The character in the low byte is not part of it.
std::string keydescription(uint32_t key)
{
    const uint16_t mods = uint16_t(key >> 16);
    const char* name = keyname(int16_t((key >> 8) & 0xFF));
    // The bit works in reverse: Alt is named when btnState is clear. keymap sets the bit on every
    // event unless altkeymacros is on.
    std::string d = (mods & btnState) ? "" : "Alt";
    if (mods & alphaLock)
        d += "CapsLock";
    if (mods & shiftKey)
        d += " Shift";
    if (mods & optionKey)
        d += " Option";
    if (mods & cmdKey)
        d += " Command";
    if (mods & controlKey)
        d += " Control";
    d += " ";
    d += name ? name : "";
    return d;
}

// Puts the key word at the start of the handle into this machine's order, in place. Returns 1 if
// the name shows that it already was, which is tested only when check is non-zero, and 0
// otherwise.
int32_t flipKEYX(Handle h, const uint8_t* name, int16_t check)
{
    uint8_t* p = hptr(h);
    if (!p || gethandlesize(h) < 4)
        return 0;
    uint32_t key;
    bool native = check && name && name[0] && readkeyword(p, 4, pstrtext(name), &key);
    if (native) {
        if (emdp)
            emdp->macros.nativeorder = 1;
        return 1;
    }
    // File order (big-endian) to this machine's order.
    const uint32_t big = be_get32(p);
    std::memcpy(p, &big, 4);
    return 0;
}

// Rebuilds one list from the current resource file, so the right file must be open and current
// before the call. setibm_keymode does this with reopenconfig. Returns -1 if a session list is
// asked for without a session.
int32_t keyxinit(int16_t global)
{
    SessionRecord* s = emdp;
    if (!global && !s)
        return -1;
    std::vector<KeyMacro>& list = listof(global);
    list.clear();
    // A session without a document of its own reads the settings file: its
    // macros are the global list itself, and a copy of them here would hide
    // every later change of a global macro from the session.
    if (!global && setresfid != kResClosed && curresfile() == setresfid)
        return 0;
    std::vector<ResType> types;
    // The global list holds both types, while a session loads only the type of its present key
    // mode and must reload when that changes. KEYX comes first, so it wins in keyxfind if both
    // types define the same key.
    if (global)
        types = {kKeyx, kKeyi};
    else
        types = {sessiontype(s)};
    for (ResType type : types) {
        const int16_t n = count1resources(type);
        // Resource indexes start at 1.
        for (int16_t i = 1; i <= n; i++) {
            Handle h = get1indresource(type, i);
            if (!h)
                continue; // one that cannot be loaded is skipped
            KeyMacro m;
            bool native = false;
            bool ok = readmacro(h, &m, &native);
            releaseresource(h);
            if (!ok)
                continue;
            if (native && s)
                s->macros.nativeorder = 1;
            list.push_back(std::move(m));
        }
    }
    return 0;
}

// Returns a pointer into the list's own storage, valid only until that list is changed or
// reloaded. A non-zero *foundglobal on entry skips the session's list; when nothing is found,
// neither output is written.
const uint8_t* keyxfind(SessionRecord* s, uint32_t key, int32_t* count, int16_t* foundglobal, int16_t searchglobal)
{
    // The low byte, the character, is ignored: 0x0280240D and 0x02802400 are the same key. Only
    // modifiers and key code decide.
    const uint32_t k = key & ~uint32_t(0xFF);
    auto search = [&](const std::vector<KeyMacro>& list) -> const KeyMacro* {
        for (const KeyMacro& m : list)
            if ((m.key & ~uint32_t(0xFF)) == k)
                return &m;
        return nullptr;
    };
    const KeyMacro* m = nullptr;
    // The session's macro hides a global one for the same key.
    if (*foundglobal == 0 && s && (m = search(s->macros.keymacros))) {
        *foundglobal = 0;
    } else if (searchglobal && (m = search(keyxheadglobal))) {
        *foundglobal = 1;
    } else {
        return nullptr;
    }
    *count = m->count();
    return m->actions.empty() ? kNoActions : m->actions.data();
}

// Rewrites native-order key words of the current resource file as big-endian. readkeyword returns
// true only for native order, so keys already in file order are released unchanged.
void fixkeymacros()
{
    for (ResType type : {kKeyx, kKeyi}) {
        const int16_t n = count1resources(type);
        for (int16_t i = 1; i <= n; i++) {
            Handle h = get1indresource(type, i);
            if (!h)
                continue;
            int16_t id;
            ResType t;
            uint8_t pname[256] = {0};
            getresinfo(h, &id, &t, pname);
            uint8_t* p = hptr(h);
            uint32_t key;
            if (p && gethandlesize(h) >= 4 && readkeyword(p, 4, pstrtext(pname), &key)) {
                be_put32(p, key);
                // The resource must be marked as changed first, because writeresource writes only
                // marked resources.
                changedresource(h);
                writeresource(h);
            } else {
                releaseresource(h);
            }
        }
    }
}

// Opens the file that holds the chosen list and returns 0 on success. Every success must be paired
// with closeisglobal using the same argument. A session never saved must first get through
// querynewconf.
int32_t openisglobal(int16_t global)
{
    if (global)
        return opensettings() == 0 ? 0 : 1;
    SessionRecord* s = emdp;
    if (!s)
        return 1;
    if (s->unsaved && querynewconf(1) != 0)
        return 1;
    return reopenconfig(s, fsRdWrPerm, 0, 0) == 0 ? 0 : 1;
}

void closeisglobal(int16_t global)
{
    if (global)
        closesettings();
    else if (emdp)
        closeconfig(emdp, 0);
}

// index is a position in the in-memory list, not a resource index. The resource is found by type
// and name; if the file has none, the list entry is still erased.
int32_t keyxkill(int32_t index, int16_t global)
{
    SessionRecord* s = emdp;
    if (!global && !s)
        return -1;
    std::vector<KeyMacro>& list = listof(global);
    if (index < 0 || size_t(index) >= list.size())
        return -1;
    if (openisglobal(global) != 0)
        return -1;
    const KeyMacro& m = list[size_t(index)];
    const std::string name = keydescription(m.key);
    uint8_t pname[256];
    ctopstr(name.c_str(), pname, sizeof pname);
    bool failed = false;
    Handle h = get1namedresource(m.type, pname);
    if (h) {
        // Removing the resource detaches the handle from the file, so it then has to be disposed
        // of here. updateresfile writes the removal out, and reserror is read straight after it.
        removeresource(h);
        disposehandle(h);
        updateresfile(curresfile());
        failed = reserror() != noErr;
    }
    if (failed) {
        char text[128];
        std::snprintf(text, sizeof text, "%s", actmessage(192, "The key macro could not be removed from its file"));
        error(text);
    }
    list.erase(list.begin() + index);
    closeisglobal(global);
    return 0;
}

// The text goes to the current session's window and follows that session's font, while the macros
// come from s, which may be null. Without session macros only the global list is written.
int32_t keyxappend(SessionRecord* s)
{
    SessionRecord* cur = emdp;
    if (!cur || !cur->textwindow)
        return -1;
    const bool ibmform = cur->settings.screenfont == uint16_t(quorchicagofont);
    const bool raw = cur->settings.screenfont == uint16_t(quormonafont) ||
        cur->settings.screenfont == uint16_t(alafont);
    appendtowindow(actmessage(218, "\rKey macros"));
    seteditchanged(cur, 1);
    const std::string separator = actmessage(219, "\r--------");
    if (s && !s->macros.keymacros.empty()) {
        listall(s->macros.keymacros, ibmform, raw);
        appendtowindow(separator);
        if (!keyxheadglobal.empty()) {
            listall(keyxheadglobal, ibmform, raw);
            appendtowindow(separator);
        }
    } else {
        appendtowindow(separator);
        listall(keyxheadglobal, ibmform, raw);
    }
    appendtowindow(actmessage(220, "\rEnd of key macros\r"));
    return 0;
}

void togglemacros()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    // With the flag at 0, keymap does not look up macros at all.
    s->settings.usekeymacros = s->settings.usekeymacros ? 0 : 1;
    showmacroflag(s);
}

void setlaunchmacro()
{
    // The launch macro is 'CONN' 2 of the settings file, edited like any
    // program-wide macro.
    const char* name = generalmessage(62);
    Str255 title;
    // A Pascal string holds its length in the first byte, so the text is cut at 255 bytes; a
    // missing message gives an empty title.
    const size_t n = std::min<size_t>(name ? std::strlen(name) : 0, 255);
    title[0] = uint8_t(n);
    if (n)
        std::memcpy(title + 1, name, n);
    setkeymacro(fourcc("CONN"), 2, title, nullptr, nullptr, 1);
}

const ConfigActions act_confcalls = {
    .lockchanged = shieldscreen,
};
