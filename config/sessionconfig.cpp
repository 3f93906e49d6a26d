// The session settings: defaults, the reader with its companion resources,
// the writer, and saving a session as a document.
#include "config/sessionconfig.h"

#include "config/above.h"
#include "config/confrecord.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "net/serial.h"
#include "core/menustate.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/resources.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>

// Counts the clonebookkeeping calls that could not keep a count in the document and so gave the
// session clone number 0.
int32_t clonecount = 0;
// The shell line saves the terminal modes with stty -g, switches to raw without echo so the
// transfer's bytes pass unaltered, and puts the saved modes back after scp ends. Its four %s are
// filled in order by the caller, so their number and order must stay in step with that call.
const char scpstr[] = "sh -c 'scpsave=`stty -g`; stty raw -echo; scp -p -q %s%s%s%s; stty $scpsave'";
// Has the same save, raw and restore sequence as scpstr, but runs rcp, without the -q option.
const char rcpstr[] = "sh -c 'scpsave=`stty -g`; stty raw -echo; rcp -p %s%s%s%s; stty $scpsave'";

// A length-prefixed string of length 0, passed to addresource for resources that carry no name.
static const uint8_t kEmptyName[1] = {0};

// The parameter accepts only an array of five chars, four letters and the NUL, so a type written
// with too few or too many letters does not compile.
static ResType rt(const char (&s)[5])
{
    return fourcc(s);
}

// Fills the current session's settings in layers: the field table first, then the values a table
// cannot hold because they depend on the desktop, the menus or other fields. Later lines override
// what confdefaults set, so the order matters. Does nothing without a current session.
void defaultconf()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    SessionSettings& c = s->settings;
    confdefaults(sessionsettingsfields, sessionsettingsfieldcount, reinterpret_cast<uint8_t*>(&c), false);
    // Until a document or the Transfer settings name one, files go where this desktop keeps downloads.
    c.downvref = kMainVolume;
    c.downdirid = folderidforpath(downloadsfolder());
    std::memset(c.termtypesbarred, 0, sizeof c.termtypesbarred);
    c.termtype = c.savedtermtype = 0;
    // Copied from the line count and length that confdefaults has just filled in, so these two
    // lines must stay below that call.
    c.screenrows = c.olinecount;
    c.screencols = c.olinelength;
    // The first palette is copied from the start of the color map and the second from element 16
    // on. Without a map both keep what the field table gave them.
    if (aschostcolormap) {
        std::memcpy(c.palette1, aschostcolormap, sizeof c.palette1);
        std::memcpy(c.palette2, aschostcolormap + 16, sizeof c.palette2);
    }
    if (itemisdisabled(28, 3))
        c.oconntype = 2;
    c.csvdelimiter[0] = ',';
    c.csvdelimiter[1] = 0;
    c.printfontsize = 10;
    // A table left from earlier settings is freed here, and the number is set to 0 to match. After
    // releaseconfig the handle is already null.
    if (c.tablehandle) {
        disposehandle(c.tablehandle);
        c.tablehandle = nullptr;
    }
    c.tablenumber = 0;
    c.outputtranslate = 1;
    settranslatedefaults(s);
    c.translatestate = 0;
    // Comes last, so the context is set from the finished defaults.
    setcontext(s);
}

// Frees the handles the session owns for its settings and sets each to null. The nulls matter to
// getconfig: loadmacros fills only empty slots, so a macro handle left here would survive into the
// next document. Returns -1 for a null session.
int32_t releaseconfig(SessionRecord* s)
{
    if (!s)
        return -1;
    SessionSettings& c = s->settings;
    for (Handle* h : {&s->connectmacro, &s->closemacro, &s->hostspec, &c.kerberosname, &c.termtypestring, &c.sockshost,
                      &c.socksuser, &s->clickmacro, &s->dblclickmacro, &c.brackettable, &c.fsiz, &c.beepsound,
                      &c.pageformat, &c.printrecord, &c.answerback, &c.tablehandle}) {
        disposehandle(*h);
        *h = nullptr;
    }
    return 0;
}

// ---- 'CLON' ----

int32_t clonebookkeeping()
{
    SessionSettings& c = emdp->settings;
    int16_t file = curresfile();
    Handle c258 = get1resource(rt("CLON"), 258);
    Handle c257 = get1resource(rt("CLON"), 257);
    Handle c256 = get1resource(rt("CLON"), 256);
    // Both stay 0 when there is no count yet, when its first word is 0, and when 'CLON' 257 is
    // present: that resource is removed and the count starts again at 0.
    uint32_t copy = 0, closed = 0;
    if (!c256) {
        c256 = newhandle(12);
        if (c256) {
            addresource(c256, rt("CLON"), 256, kEmptyName);
            if (reserror() != noErr) {
                disposehandle(c256);
                c256 = nullptr;
            }
        }
        if (c257) {
            removeresource(c257);
            disposehandle(c257);
        }
    } else if (c257) {
        removeresource(c257);
        disposehandle(c257);
    } else {
        const uint8_t* p = hptr(c256);
        size_t len = gethandlesize(c256);
        if (getbe32at(p, len, 0, 0) != 0) {
            copy = getbe32at(p, len, 4, 0) + 1;
            closed = getbe32at(p, len, 8, 0);
        }
    }
    // 'CLON' 258 has no data and is added when absent. It plays no part in the number, so failing
    // to make it does not stop the count.
    if (!c258) {
        c258 = newhandle(0);
        if (c258) {
            addresource(c258, rt("CLON"), 258, kEmptyName);
            if (reserror() != noErr) {
                disposehandle(c258);
                c258 = nullptr;
            }
        }
    }
    // A count too short to grow is left alone, as one that could not be made.
    if (c256 && gethandlesize(c256) < 12 && sethandlesize(c256, 12) != noErr) {
        releaseresource(c256);
        c256 = nullptr;
    }
    // With no usable count the session gets number 0 and only the global counter records the call.
    // The file is still updated, because 'CLON' 257 may have been removed or 258 added.
    if (!c256) {
        clonecount++;
        if (c258)
            releaseresource(c258);
        updateresfile(file);
        c.clonenumber = 0;
        return 0;
    }
    // The pointer is taken after sethandlesize, since growing a handle may move its block and
    // leave an earlier pointer stale.
    uint8_t* p = hptr(c256);
    putbe32(p, 1);
    putbe32(p + 4, copy);
    putbe32(p + 8, closed);
    // The handle must be marked changed for updateresfile to write it, and it is released only
    // after that write.
    changedresource(c256);
    updateresfile(file);
    releaseresource(c256);
    if (c258)
        releaseresource(c258);
    c.clonenumber = int32_t(copy);
    return int32_t(copy);
}

// ---- 'Fsiz' ----

constexpr size_t kFsizSize = 26;

// Reads a font record that may be shorter than 26 bytes. The data is copied into a 26-byte handle
// so fields sit at fixed offsets, but a field is mostly taken only when the stored length covers
// it. A 6-byte record thus sets size, leading and width and leaves the printing size and table
// number to the caller. The copy then becomes c->fsiz, replacing the old one.
void readfsiz(Handle res, SessionSettings* c)
{
    size_t len = gethandlesize(res);
    Handle h = newhandle(kFsizSize);
    if (!h)
        return;
    if (len)
        std::memcpy(hptr(h), hptr(res), std::min(len, kFsizSize));
    uint8_t* p = hptr(h);
    uint16_t size = getbe16(p);
    // Sizes outside 1 to 127 fall back to 9: both 0 and 128 give 9, while 127 is kept.
    c->fontsize = (size < 1 || size > 127) ? 9 : size;
    if (len >= 4)
        c->leading = getbe16(p + 2);
    if (len >= 6)
        c->fontwidthword = getbe16(p + 4);
    if (len >= 22) {
        uint16_t ps = getbe16(p + 16);
        c->printfontsize = (ps < 1 || ps > 127) ? 10 : ps;
        c->tablenumber = getbe16(p + 18);
        c->outputtranslate = getbe16(p + 20);
    } else {
        std::memset(p + 6, 0, 10); // no text-window data in a short record
    }
    // A record under 24 bytes has no word of its own for this, so the table number at offset 18
    // serves. A 22-byte record with 5 there gives 5 for both the table number and
    // ibmtranslateword.
    c->ibmtranslateword = len < 24 ? getbe16(p + 18) : getbe16(p + 22);
    // Falls back to the screen leading, so it must follow the assignment of leading above.
    c->printleading = len >= 26 ? getbe16(p + 24) : c->leading;
    disposehandle(c->fsiz);
    c->fsiz = h;
}

// ---- the download folder path ----

int32_t resolvedownloadpath(const uint8_t* pstr, int16_t* vol, int32_t* dir)
{
    // "Volume:folder:folder:" as the path builder writes it; the volume is the root.
    std::string text(reinterpret_cast<const char*>(pstr + 1), pstr[0]);
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return -1;
    std::string path;
    size_t at = colon + 1;
    while (at < text.size()) {
        size_t next = text.find(':', at);
        if (next == std::string::npos)
            next = text.size();
        std::string comp = text.substr(at, next - at);
        at = next + 1;
        // Skips the empty piece between two adjacent colons, so it adds nothing to the path; a
        // doubled colon does not climb to the parent folder.
        if (comp.empty())
            continue;
        // Each component must pass as a plain leaf name before it joins the path, so one component
        // cannot stand for several levels.
        if (!leafnameok(comp.data(), comp.size()))
            return -1;
        uint8_t mac[64];
        ctopstr(comp.c_str(), mac, sizeof mac);
        path += "/" + macnametoposix(mac);
    }
    if (path.empty())
        path = "/";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    *vol = kMainVolume;
    *dir = folderidforpath(path);
    return 0;
}

// ---- companion resources ----

// A length-prefixed string resource of the current file as a zero-terminated
// handle; an empty string when absent.
static Handle stringres(ResType type, int16_t id, bool emptywhenabsent)
{
    Handle r = get1resource(type, id);
    if (!r)
        return emptywhenabsent ? newhandle(1) : nullptr;
    Handle h = pstringhandle(r);
    releaseresource(r);
    return h;
}

// With chain set, the search goes on through the other open resource files, so a resource missing
// from the document can come from one of them; otherwise only the current file is looked at.
static Handle detached(ResType type, int16_t id, bool chain)
{
    return keepresource(chain ? getresource(type, id) : get1resource(type, id));
}

// Copies a 'str ' resource (bounded) into a zero-terminated field of `cap` bytes.
static bool strfield(int16_t id, char* out, size_t cap)
{
    Handle r = get1resource(rt("str "), id);
    if (!r)
        return false;
    size_t len = gethandlesize(r);
    const uint8_t* p = hptr(r);
    // The length byte is not trusted beyond the data: a 6-byte resource claiming 10 characters
    // yields 5. The next line then leaves room for the terminating zero. A missing resource
    // returns false earlier and leaves the field as it was.
    size_t n = (p && len) ? std::min<size_t>(p[0], len - 1) : 0;
    n = std::min(n, cap - 1);
    if (n)
        std::memcpy(out, p + 1, n);
    out[n] = 0;
    releaseresource(r);
    return true;
}

// Loads a stored password slot without deciphering it. Only a resource marked 255 is taken; one
// with another first byte leaves the slot marked empty, so a clear text found in a document is not
// used.
static void passwordslot(int16_t id, uint8_t* slot)
{
    slot[0] = 0;
    Handle r = get1resource(rt("str "), id);
    if (!r)
        return;
    size_t len = gethandlesize(r);
    const uint8_t* p = hptr(r);
    if (p && len && p[0] == 255) {
        // The whole slot is cleared first, so a resource shorter than 256 bytes leaves zeros
        // rather than old contents behind it.
        std::memset(slot, 0, 256);
        std::memcpy(slot, p, std::min<size_t>(len, 256));
    }
    releaseresource(r);
}

// Loads the connection and click macros from the current file, but only into empty slots, so it
// can be called again without replacing or leaking a macro already held.
void loadmacros()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    struct {
        Handle* slot;
        const char* type;
        int16_t id;
    } macros[] = {{&s->connectmacro, "CONN", 0},
                  {&s->closemacro, "CONN", 1},
                  {&s->clickmacro, "CLIK", 1},
                  {&s->dblclickmacro, "CLIK", 0}};
    for (auto& m : macros)
        if (!*m.slot)
            *m.slot = detached(typecode(m.type), m.id, false);
}

// Loads what the settings record does not hold: each companion is a separate resource of the
// current file. Most handle fields are assigned without freeing the old value, so releaseconfig
// must have run first.
static void readcompanions(SessionRecord* s)
{
    SessionSettings& c = s->settings;
    c.brackettable = detached(rt("BRCK"), 0, true);
    loadmacros();
    if (Handle h = detached(rt("LHST"), 0, false)) {
        // The host is used as a zero-terminated string: make sure it ends.
        size_t len = gethandlesize(h);
        if (len == 0 || hptr(h)[len - 1] != 0) {
            static const uint8_t nul = 0;
            // Adds one zero byte at the end of the handle, which also covers an empty resource.
            ptrandhand(&nul, h, 1);
        }
        disposehandle(s->hostspec);
        s->hostspec = h;
    }
    c.termtypestring = stringres(rt("TTyp"), 0, true);
    c.answerback = detached(rt("ANSB"), 0, false);
    c.beepsound = detached(rt("snd "), 0, false);
    c.sockshost = stringres(rt("SOCK"), 0, true);
    c.socksuser = stringres(rt("SOCK"), 1, true);
    c.printrecord = detached(rt("PREC"), 0, false);
    c.pageformat = detached(rt("PREK"), 0, false);
    if (Handle r = get1resource(rt("str "), 128)) {
        size_t len = gethandlesize(r);
        uint8_t path[256] = {0};
        if (len)
            std::memcpy(path, hptr(r), std::min<size_t>(len, 256));
        // Cuts the length byte to the data present: a 10-byte resource claiming 200 characters is
        // read as 9.
        if (len && size_t(path[0]) + 1 > len)
            path[0] = uint8_t(len - 1);
        releaseresource(r);
        int16_t vol;
        int32_t dir;
        // When the stored folder no longer resolves, the download folder set by defaultconf stays
        // in force.
        if (len && resolvedownloadpath(path, &vol, &dir) == 0) {
            c.downvref = vol;
            c.downdirid = dir;
        }
    }
    strfield(135, c.username, sizeof c.username);
    // A nonempty name in 'KERB' 0 overrides the one just read from 'str ' 135. The resource is
    // then removed from the file, and the next save writes the name to 135, so this happens once
    // per document.
    if (Handle k = get1resource(rt("KERB"), 0)) {
        char older[128];
        size_t len = gethandlesize(k);
        const uint8_t* p = hptr(k);
        size_t n = (p && len) ? std::min<size_t>({p[0], len - 1, sizeof older - 1}) : 0;
        if (n)
            std::memcpy(older, p + 1, n);
        older[n] = 0;
        if (n)
            std::memcpy(c.username, older, n + 1);
        removeresource(k);
        disposehandle(k);
        updateresfile(curresfile());
    }
    c.kerberosname = stringres(rt("KERB"), 1, true);
    passwordslot(136, c.autologinpassword);
    passwordslot(141, c.macropassword);
    strfield(134, c.keyfilepath, sizeof c.keyfilepath);
    strfield(133, c.sshcommand, sizeof c.sshcommand);
}

// A length-prefixed string in a new handle (null for an empty one).
static Handle pstringtohandle(const uint8_t* p)
{
    return p[0] ? newhandlefrom(p, size_t(p[0]) + 1) : nullptr;
}

// The serial settings of the open document: 'CONF' 1, the port name (130) and modem string (131).
static int32_t getserialconfig()
{
    SessionRecord* s = emdp;
    serial_printerdefaults();
    Handle h = get1resource(fourcc("CONF"), 1);
    if (!h)
        return -1;
    int32_t rc = serial_decodeconf(&s->net.serial, hptr(h), gethandlesize(h));
    releaseresource(h);
    uint8_t text[256];
    for (auto [id, slot] :
         {std::pair{int16_t(130), &s->net.serial.portname}, {int16_t(131), &s->net.serial.modemstring}}) {
        // getstrres empties the text when the resource is absent, so a port name or modem string
        // from an earlier document is replaced by null rather than kept.
        getstrres(text, id, 0);
        disposehandle(*slot);
        *slot = pstringtohandle(text);
    }
    return rc;
}

// The length-prefixed text of a handle (empty for none), bounded by the handle.
static void handletopstring(Handle h, uint8_t out[256])
{
    out[0] = 0;
    if (!h || gethandlesize(h) == 0)
        return;
    // Bounds the length byte by the handle's size, so at most 255 characters reach the 256-byte
    // buffer.
    size_t n = std::min<size_t>(hptr(h)[0], gethandlesize(h) - 1);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, hptr(h) + 1, n);
}

// Replaces the serial record and its two strings in the current file. The old record is removed
// before the session kind is tested, so an edit-only document ends up with no 'CONF' 1.
static int32_t setserialconfig()
{
    SessionRecord* s = emdp;
    if (Handle old = get1resource(fourcc("CONF"), 1)) {
        removeresource(old);
        disposehandle(old);
    }
    if (s->kind == kConnEditOnly)
        return 0;
    Handle h = newhandle(14);
    if (!h)
        return -1;
    serial_encodeconf(&s->net.serial, hptr(h));
    const uint8_t noname[1] = {0};
    addresource(h, fourcc("CONF"), 1, noname);
    if (reserror() != noErr) {
        disposehandle(h);
        return -1;
    }
    changedresource(h);
    updateresfile(curresfile());
    if (reserror() != noErr)
        return -1;
    uint8_t text[256];
    handletopstring(s->net.serial.portname, text);
    savestrres(text, 130, 0);
    handletopstring(s->net.serial.modemstring, text);
    savestrres(text, 131, 0);
    return 0;
}

// Loads the session's settings from the current resource file, in the order release, defaults,
// record, fonts, companions, serial. Returns 0 when loaded, 1 when the file names neither a host
// nor a readable serial setup, and -1 when the record's version is unknown. Without a current
// session it returns 0.
int32_t getconfig(int16_t clone)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    SessionSettings& c = s->settings;
    releaseconfig(s);
    defaultconf();
    int16_t file = curresfile();
    bool unreadable = false;
    if (Handle h = get1resource(rt("CONF"), 0)) {
        // The decoder works through a raw pointer into the handle, so the block is locked against
        // moving until it returns.
        hlock(h);
        uint32_t problems = decodesessionsettings(hptr(h), gethandlesize(h), &c,
                                                  aschostcolormap ? aschostcolormap + 16 : nullptr,
                                                  asccolormap ? asccolormap + 16 : nullptr);
        hunlock(h);
        releaseresource(h);
        // An unknown version is reported but does not stop the load: fonts, companions and serial
        // settings are still read, and -1 is returned only at the end.
        unreadable = (problems & kConfBadVersion) != 0;
        if (unreadable)
            configerror(configmessage(133, "The session settings are of an unknown version"));
        if (problems & kConfAllTypesBarred)
            configerror(configmessage(134, "Every terminal type is barred"));
        // The presence of this resource is the whole message. It is moved into ibmmodelflag and
        // deleted from the file; setconfig writes it again while the flag is set.
        if (Handle m = get1resource(rt("IBMM"), 0)) {
            s->ibmmodelflag = 1;
            removeresource(m);
            disposehandle(m);
            updateresfile(file);
        }
    }
    // The session's own copies follow the record, or its defaults when there is none.
    wrap_around = uint16_t(c.wrap_around);
    s->ctx.wrap_around = uint16_t(c.wrap_around);
    s->ibm_keymode = c.ibm_keymode;
    s->ibmmodelindex = c.ibm_type;
    s->usessl = c.usessl;
    s->printserial = uint8_t(c.printserial);
    if (clone)
        clonebookkeeping();

    // These are reset because 'Fsiz' decides them, whatever the defaults or the record gave. They
    // must come before readfsiz, which leaves fields alone when the stored record is too short for
    // them.
    c.fontsize = 9;
    c.printfontsize = 10;
    c.leading = c.fontwidthword = 0;
    c.tablenumber = 0;
    c.outputtranslate = 0;
    if (Handle f = get1resource(rt("Fsiz"), 0)) {
        readfsiz(f, &c);
        releaseresource(f);
    }
    getfonts();
    // Number 0 means no table, which is also what a missing or short 'Fsiz' leaves.
    if (c.tablenumber == 0)
        resettranslate();
    else
        gettranslatenum(c.tablenumber);
    readcompanions(s);
    bool hashost = s->hostspec != nullptr;
    setcontext(s);
    int32_t serial = getserialconfig();
    if (unreadable)
        return -1;
    return (serial != 0 && !hashost) ? 1 : 0;
}

// Encodes the current session into h, normally the 'CONF' 0 resource that updateconfig holds, then
// writes the model marker and the serial record to the current file. It grows a handle that is too
// small but leaves marking and writing h to the caller.
int32_t setconfig(Handle h)
{
    SessionRecord* s = emdp;
    if (!s || !h)
        return -1;
    if (gethandlesize(h) < kSessionSettingsSize && sethandlesize(h, kSessionSettingsSize) != noErr) {
        configerror(configmessage(136, "Not enough memory for the session settings"));
        return -1;
    }
    // The record is built from a copy, so the adjustments below reach the document without
    // altering the running session.
    SessionSettings out = s->settings;
    out.wrap_around = int16_t(wrap_around);
    if (s->kind == kConnEditOnly)
        out.oconntype = kConnEditOnly; // reopened, the document is a text window again
    hlock(h);
    encodesessionsettings(out, trydsdraw, hptr(h));
    hunlock(h);
    if (s->ibmmodelflag) {
        int16_t file = curresfile();
        if (Handle m = newhandle(0)) {
            addresource(m, rt("IBMM"), 0, kEmptyName);
            if (reserror() != noErr) {
                disposehandle(m); // only the marker is lost
            } else {
                updateresfile(file);
                if (reserror() != noErr)
                    configerrornumber(configmessage(135, "Could not mark the 3270 model"), reserror());
                releaseresource(m);
            }
        }
    }
    return setserialconfig();
}

// Writes the settings record into the current resource file, creating it when absent. The caller
// must have made the session's document current and stored its reference in docresfile[0], which
// is the file updated here.
int32_t updateconfig(SessionRecord* s)
{
    if (!s)
        return -1;
    Handle h = get1resource(rt("CONF"), 0);
    if (!h) {
        h = newhandle(kSessionSettingsSize);
        if (!h) {
            configerror(configmessage(136, "Not enough memory for the session settings"));
            return -1;
        }
        addresource(h, rt("CONF"), 0, kEmptyName);
        if (reserror() != noErr) {
            configerrornumber(configmessage(137, "Could not add the session settings"), reserror());
            disposehandle(h);
            return -1;
        }
    }
    // Sets the exact record size, so a longer record already in the document is cut as well as a
    // shorter one grown.
    if (sethandlesize(h, kSessionSettingsSize) != noErr) {
        releaseresource(h);
        configerror(configmessage(136, "Not enough memory for the session settings"));
        return -1;
    }
    {
        SessionScope in(s); // setconfig reads the live context of the session it saves
        setconfig(h);
    }
    changedresource(h);
    // reserror reports the latest resource call, so this result is kept before updateresfile
    // replaces it. The first failure is the one shown.
    OSErr err = reserror();
    updateresfile(int16_t(s->docresfile[0]));
    if (err == noErr)
        err = reserror();
    releaseresource(h);
    if (err != noErr) {
        configerrornumber(configmessage(124, "Could not save the session settings"), err);
        return -1;
    }
    return 0;
}

// ---- host name and string resources ----

void sethhostname(const char* text, Handle* h, int16_t shortname)
{
    disposehandle(*h);
    size_t n = text ? std::strlen(text) : 0;
    if (shortname && n >= 26)
        n = 25;
    else if (n > 31)
        n = 31;
    *h = newhandle(n + 1);
    if (*h) {
        hptr(*h)[0] = uint8_t(n);
        if (n)
            std::memcpy(hptr(*h) + 1, text, n);
    }
}

// Renames an edit-only session after the file chosen for its text. The session name is cut to 25
// characters, while the window title shows the name in full.
void savetextwindname(SessionRecord* s)
{
    if (!s || s->kind != kConnEditOnly || !s->textwindow)
        return;
    const FileSpec& f = s->tw.textsave.file;
    if (!s->tw.textsave.chosen || f.name[0] == 0)
        return;
    const std::string name(reinterpret_cast<const char*>(f.name + 1), f.name[0]);
    SessionScope scope(s);
    // Runs inside the scope so that setappfilename works with this session as the current one. The
    // name was copied into a string beforehand because sethhostname frees the old handle.
    sethhostname(name.c_str(), &s->name, 1);
    setappfilename();
    setwtitle(s->textwindow, name.c_str());
}

// Drops the host both from the current resource file and from the session, which no longer has a
// host to connect to afterwards.
void killhost(SessionRecord* s)
{
    if (!s)
        return;
    if (Handle old = get1resource(rt("LHST"), 0)) {
        // Removal makes the resource an ordinary handle, which may then be disposed. The error is
        // checked before updateresfile can overwrite it.
        removeresource(old);
        if (reserror() != noErr)
            configerrornumber(configmessage(138, "Could not remove the host name"), reserror());
        updateresfile(curresfile());
        disposehandle(old);
    }
    disposehandle(s->hostspec);
    s->hostspec = nullptr;
}

int32_t savehostres(SessionRecord* s)
{
    if (!s || !s->hostspec)
        return -1;
    // The copy is taken first because killhost frees the session's own handle along with the
    // stored one.
    Handle copy = handtohand(s->hostspec);
    if (!copy)
        return -1;
    killhost(s);
    s->hostspec = copy;
    int16_t file = curresfile();
    addresource(copy, rt("LHST"), 0, kEmptyName);
    if (reserror() != noErr) {
        configerrornumber(configmessage(139, "Could not save the host name"), reserror());
        return -1;
    }
    changedresource(copy);
    updateresfile(file);
    // Closing a resource file frees the handles that belong to it. Detaching leaves the session as
    // owner of the copy, so hostspec stays valid after the document is closed.
    detachresource(copy);
    return 0;
}

int32_t savestrres(const uint8_t* pstring, int16_t id, int reopen)
{
    if (reopen && reopenconfig(emdp, fsRdWrPerm, 0, 0) != 0)
        return 0;
    int32_t rc = 0;
    Handle h = newhandlefrom(pstring, size_t(pstring[0]) + 1);
    if (!h || updateresource(h, rt("str "), id, "") != noErr)
        rc = -1;
    disposehandle(h);
    if (reopen)
        closeconfig(emdp, 0);
    return rc;
}

// Reads a string resource into pstring, which needs room for 256 bytes. It is emptied first, so it
// is a valid empty string whenever 0 is returned; 1 means the resource was found, even if empty.
// With reopen set the document is opened and closed around the read; otherwise the current file is
// used.
int32_t getstrres(uint8_t* pstring, int16_t id, int reopen)
{
    pstring[0] = 0;
    if (reopen && reopenconfig(emdp, fsRdPerm, 0, 0) != 0)
        return 0;
    int32_t found = 0;
    if (Handle r = get1resource(rt("str "), id)) {
        size_t len = gethandlesize(r);
        const uint8_t* p = hptr(r);
        size_t n = (p && len) ? std::min<size_t>(p[0], len - 1) : 0;
        pstring[0] = uint8_t(n);
        if (n)
            std::memcpy(pstring + 1, p + 1, n);
        releaseresource(r);
        found = 1;
    }
    if (reopen)
        closeconfig(emdp, 0);
    return found;
}

// ---- saving a document ----

// Replaces a string resource of the current file by a zero-terminated handle's text.
static void savezstring(Handle h, const char* type, int16_t id)
{
    uint8_t p[256];
    const char* text = h ? reinterpret_cast<const char*>(hptr(h)) : "";
    // Stops at the end of the handle in case it holds no zero byte. A null handle gives an empty
    // text, which still replaces the stored one, so a cleared setting does not come back.
    size_t n = h ? strnlen(text, gethandlesize(h)) : 0;
    std::string t(text ? text : "", n);
    ctopstr(t.c_str(), p, sizeof p);
    Handle r = newhandlefrom(p, size_t(p[0]) + 1);
    if (r)
        updateresource(r, typecode(type), id, "");
    disposehandle(r);
}

static void savezfield(const char* text, int16_t id)
{
    uint8_t p[256];
    ctopstr(text, p, sizeof p);
    if (savestrres(p, id, 0) != 0)
        configerror(configmessage(143, "Could not save a setting of the document"));
}

// Closes whatever document the session has open, without reopening it.
static void closeopendocument(SessionRecord* s)
{
    uint16_t& ref = s->docresfile[0];
    if (ref != kClosedResFile) {
        // The file appresfid refers to is never closed here; the session only forgets it. When the
        // settings file is closed, setresfid is reset too, so no one goes on using a closed
        // reference.
        if (int16_t(ref) != appresfid) {
            if (int16_t(ref) == setresfid)
                setresfid = kResClosed;
            closeresfile(int16_t(ref));
        }
        ref = kClosedResFile;
    }
}

// Makes the document a session is saved to; kResClosed when it cannot be made.
static int16_t createdocument(SessionRecord* s, int16_t vol, int32_t dir, const uint8_t* name, OSType filetype,
                              bool editonly)
{
    uint16_t& ref = s->docresfile[0];
    char cname[64];
    ptocstr(name, cname, sizeof cname);
    FileSpec spec;
    makefsspec(vol, dir, cname, &spec);
    // A refused creation is not fatal by itself, since the file may already exist. The open that
    // follows decides whether there is a document to save to.
    if (leafnameok(cname, std::strlen(cname)) && createfile(spec, kQuorCreator, filetype, kFilePrivate) == noErr)
        fspcreateresfile(spec, kQuorCreator, filetype);
    int16_t target = myopenresfile(vol, dir, name, fsRdWrPerm, 0);
    if (target == kResClosed) {
        configerror(filecreateerr);
        return kResClosed;
    }
    // The new file starts with the session's own resources; a session whose
    // document did not exist yet takes them from the settings file.
    int16_t source = kResClosed;
    if (reopenconfig(s, fsRdPerm, 0, 1) == 0)
        source = int16_t(ref);
    // If the session's document turns out to be the new file itself, there is nothing to copy from
    // it, so the settings file is used instead.
    if (source == target && opensettings() == 0)
        source = setresfid;
    if (source != kResClosed && source != target) {
        copyresourceall(source, target, editonly);
        if (source != appresfid) {
            if (source == setresfid)
                setresfid = kResClosed;
            closeresfile(source);
        }
    }
    // The reference may still name the source just closed, so it is cleared; the caller stores the
    // returned target there.
    ref = kClosedResFile;
    useresfile(target);
    s->settings.newfile = 1;
    return target;
}

// The connection's own resources: host, names, the passwords that are not kept, key file, command.
static void saveconnection(SessionRecord* s)
{
    SessionSettings& c = s->settings;
    savehostres(s);
    savezstring(c.kerberosname, "KERB", 1);
    savezstring(c.termtypestring, "TTyp", 0);
    savezstring(c.socksuser, "SOCK", 1);
    savezfield(c.username, 135);
    // Marker 0 is saved as an empty string and marker 255 as the enciphered slot. The marker
    // doubles as the length byte savestrres reads, so 255 writes exactly 255 + 1 = 256 bytes, the
    // whole slot. Markers 1 to 254 mean clear text and are skipped, which keeps such a password
    // out of the document.
    for (auto [slot, id] : {std::pair<uint8_t*, int16_t>{c.autologinpassword, 136}, {c.macropassword, 141}})
        if ((slot[0] == 0 || slot[0] == 255) && savestrres(slot, id, 0) != 0)
            configerror(configmessage(143, "Could not save a setting of the document"));
    savezfield(c.keyfilepath, 134);
    savezfield(c.sshcommand, 133);
}

void setconfchanged(SessionRecord* s, int16_t flag)
{
    if (!s)
        return;
    s->confchanged = uint16_t(flag);
    if (s->termwindow)
        setwindowmodified(s->termwindow, flag != 0);
}

// ---- the stored window records ----

namespace {

void putrect(std::string& b, const Rect& r)
{
    bw_u16(b, uint16_t(r.top));
    bw_u16(b, uint16_t(r.left));
    bw_u16(b, uint16_t(r.bottom));
    bw_u16(b, uint16_t(r.right));
}

// Builds a 'WIND' resource of 20 bytes: the rectangle (8), procid (2), a zero visible word (2),
// the close-box byte and its filler (2), refcon (4), and an empty title padded to an even length
// (2). Being stored invisible, the window's state has to travel in refcon.
std::string windrecord(const Rect& r, int16_t procid, uint8_t goaway, uint32_t refcon)
{
    std::string b;
    putrect(b, r);
    bw_u16(b, uint16_t(procid));
    bw_u8(b, 0);
    bw_u8(b, 0);
    bw_u8(b, goaway);
    bw_u8(b, 0);
    bw_u32(b, refcon);
    bw_u8(b, 0);
    bw_u8(b, 0);
    return b;
}

// Removes any earlier resource of this type and number before adding the new bytes to the current
// file, so two never share an id. The caller runs updateresfile once after its last replacement.
void replaceresource(ResType type, int16_t id, const std::string& bytes)
{
    if (Handle old = get1resource(type, id)) {
        removeresource(old);
        disposehandle(old);
    }
    Handle h = newhandlefrom(bytes.data(), bytes.size());
    if (!h)
        return;
    static const uint8_t empty[1] = {0};
    addresource(h, type, id, empty);
    if (reserror() != noErr)
        disposehandle(h);
    else
        releaseresource(h);
}

} // namespace

// Writes the font record and window places into the file chosen by which: 0 is the document, 1 the
// session's text file. Opens and closes that file itself. Returns 1 for a session that has no name
// yet, and -1 when there is no terminal document or the file cannot be opened.
int32_t saveonewindpos(SessionRecord* s, int16_t which)
{
    if (!s || !s->term.win.hasdocument)
        return -1;
    if (!s->name)
        return 1;
    if (reopenconfig(s, fsRdWrPerm, which, 0) != 0)
        return -1;
    TermWindow& w = s->term.win;
    const SessionSettings& c = s->settings;
    // The fields must follow the offsets readfsiz uses: size 0, leading 2, width 4, ten zero bytes
    // from 6, then printing size 16, table number 18, output translation 20, ibmtranslateword 22
    // and printing leading 24, for 26 bytes in all.
    std::string fsiz;
    // With zoomednot clear, the saved size is stored in place of the live one; the terminal
    // window's rectangle below is chosen the same way.
    bw_u16(fsiz, w.zoomednot ? w.fontsize : w.savedsize);
    bw_u16(fsiz, c.leading);
    bw_u16(fsiz, c.fontwidthword);
    bw_u32(fsiz, 0);
    bw_u32(fsiz, 0);
    bw_u16(fsiz, 0);
    bw_u16(fsiz, c.printfontsize);
    bw_u16(fsiz, c.tablenumber);
    bw_u16(fsiz, c.outputtranslate);
    bw_u16(fsiz, c.ibmtranslateword);
    bw_u16(fsiz, c.printleading);
    replaceresource(fourcc("Fsiz"), 0, fsiz);
    if (which == 0 && s->termwindow) {
        Rect r;
        getwindowbounds(s->termwindow, &r);
        replaceresource(fourcc("WIND"), 0, windrecord(w.zoomednot ? r : w.savedrect, 8, 1, w.zoomednot ? 2 : 0));
    }
    if (s->iconwindow) {
        Rect r;
        getwindowbounds(s->iconwindow, &r);
        replaceresource(fourcc("WIND"), 1, windrecord(r, 2, 0, 0));
    }
    if (s->textwindow) {
        Rect r;
        getwindowbounds(s->textwindow, &r);
        // Bit 1 records textzoomed and bit 0 visibility, so a zoomed, visible text window stores 3
        // and a hidden, unzoomed one 0.
        uint32_t flags = (w.textzoomed ? 2u : 0u) | (iswindowvisible(s->textwindow) ? 1u : 0u);
        replaceresource(fourcc("WIND"), 2, windrecord(r, 8, 1, flags));
    }
    updateresfile(curresfile());
    closeconfig(s, which);
    return 0;
}

// After the save: the session's name, its window places, the count of the folder it went into.
static void aftersave(SessionRecord* s, const uint8_t* name, int32_t dir, bool editonly)
{
    char cname[64];
    ptocstr(name, cname, sizeof cname);
    // The name must be set before the window places are saved, because saveonewindpos does nothing
    // for a session without one.
    sethhostname(cname, &s->name, 1);
    if (s->name)
        std::memcpy(s->namecopy, hptr(s->name), std::min<size_t>(gethandlesize(s->name), sizeof s->namecopy));
    setconfchanged(s, 0);
    s->unsaved = 0;
    // Window places go into the document, and the text file's into the text file.
    if (reopenconfig(s, fsRdWrPerm, 0, 0) == 0) {
        saveonewindpos(s, 0);
        closeconfig(s, 0);
    }
    if (!editonly && s->settings.textfile.name[0] && reopenconfig(s, fsRdWrPerm, 1, 0) == 0) {
        saveonewindpos(s, 1);
        closeconfig(s, 1);
    }
    // A folder id of 0 counts for neither group. The session folders are tested first, so a folder
    // that is also docdir is counted once, as a session folder.
    if (dir && (dir == sessiondir || dir == globsessiondir))
        sessionfoldersaves++;
    else if (dir && dir == docdir)
        docfoldersaves++;
}

DocumentPlace documentplace(const SessionRecord* s)
{
    DocumentPlace p;
    p.vol = s->docvref;
    p.dir = s->docdirid;
    std::memcpy(p.name, s->settings.docname, sizeof p.name);
    if (p.name[0] == 0 && s->name && gethandlesize(s->name) > 0) {
        // A session never saved proposes its own name, not an empty field.
        size_t n = std::min<size_t>({hptr(s->name)[0], size_t(gethandlesize(s->name)) - 1, sizeof p.name - 1});
        p.name[0] = uint8_t(n);
        std::memcpy(p.name + 1, hptr(s->name) + 1, n);
    }
    return p;
}

// Saves the session as a document at place, creating the file when it cannot be opened. It opens
// the target, records the new place, writes settings and companions, closes, and then stores the
// window places. savevol and savedir are put back into curvol and curdir on success and on
// failure. Returns 0 or -1.
int32_t saveconfigat(SessionRecord* s, OSType filetype, const DocumentPlace& place, int16_t savevol, int32_t savedir)
{
    if (!s)
        return -1;
    SessionSettings& c = s->settings;
    int16_t vol = place.vol;
    int32_t dir = place.dir;
    // A copy is taken because the session's own name field is overwritten further down.
    uint8_t name[64];
    std::memcpy(name, place.name, sizeof name);
    closeopendocument(s);
    uint16_t& ref = s->docresfile[0];
    bool editonly = s->kind == kConnEditOnly;
    int16_t target = myopenresfile(vol, dir, name, fsRdWrPerm, 0);
    if (target == kResClosed) {
        target = createdocument(s, vol, dir, name, filetype, editonly);
        if (target == kResClosed) {
            curvol = savevol;
            curdir = savedir;
            return -1;
        }
    }
    // The session takes on the new place only once the target is open, so a document that could
    // not be made leaves the old place and name standing.
    ref = uint16_t(target);
    s->docvref = vol;
    s->docdirid = dir;
    // The download folder stays the one the Transfer settings name: saving a
    // document in the Sessions folder must not send received files there.
    c.textfile.vref = c.sparevref = vol;
    c.textfile.parid = c.sparedirid = dir;
    std::memcpy(c.docname, name, sizeof c.docname);
    // For an edit-only session the document and the text file are one and the same, so they share
    // the name.
    if (editonly)
        std::memcpy(c.textfile.name, name, sizeof c.textfile.name);

    c.editchanged = 0;
    // The resource calls that follow act on the current file, and a step in between may change
    // which one that is. The target is therefore selected again before each group of writes.
    useresfile(target);
    if (updateconfig(s) != 0) {
        closeconfig(s, 0);
        curvol = savevol;
        curdir = savedir;
        return -1;
    }
    if (c.pageformat && gethandlesize(c.pageformat) > 0) {
        useresfile(target);
        // A copy is handed over, so the session keeps its own page format handle out of the
        // document, which is closed below.
        if (Handle copy = newhandlefrom(hptr(c.pageformat), size_t(gethandlesize(c.pageformat)))) {
            updateresource(copy, rt("PREK"), 0, generalmessage(233));
            disposehandle(copy);
        }
    }
    // An edit-only session has no connection, so its host, names, passwords and commands are not
    // written.
    if (!editonly) {
        useresfile(target);
        saveconnection(s);
    }
    // Every saved document carries the application-path stamp.
    useresfile(target);
    updateusro();
    curvol = savevol;
    curdir = savedir;
    closeconfig(s, 0);

    // Runs after the document is closed, since it opens the document again, and the text file too
    // where there is one, to store the window places.
    aftersave(s, name, dir, editonly);
    return 0;
}

// Gives the screen size of a 3270 model: indexes 0 to 3 come from the table, 4 is the custom size
// from the session's settings, and anything higher falls back to 24 by 80.
void ibmmodelsize(const SessionRecord* s, uint16_t model, uint16_t* rows, uint16_t* cols)
{
    struct ModelSize {
        uint16_t rows, cols;
    };
    static const ModelSize sizes[4] = {{24, 80}, {32, 80}, {27, 132}, {43, 80}};
    ModelSize m = sizes[model < 4 ? model : 0];
    if (model == 4) {
        m.rows = std::clamp(s->settings.olinecount, kIbmMinRows, kIbmMaxRows);
        m.cols = std::clamp(s->settings.olinelength, kIbmMinCols, kIbmMaxCols);
        // Each side may be within its limits while the product is too large. The width is kept and
        // the height reduced; the division rounds down, so rows times columns cannot exceed
        // kIbmMaxCells.
        if (uint32_t(m.rows) * m.cols > kIbmMaxCells)
            m.rows = uint16_t(kIbmMaxCells / m.cols);
    }
    *rows = m.rows;
    *cols = m.cols;
}
