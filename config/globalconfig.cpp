// Reading and writing the global settings record and the start-up globals
// of the settings file.
#include "config/globalconfig.h"

#include "config/fonts.h"
#include "config/settingsfile.h"
#include "net/serial.h"
#include "net/socket.h"
#include "config/strings.h"
#include "core/portwindow.h"
#include "platform/resources.h"

#include <cstring>

// Loads the global settings and start-up resources into memory and writes the settings record
// back. The named globals are references into one record, so assigning the whole record on load
// updates them all at once. The load order matters: the application path is compared with the
// stored stamp first, then the resources and the record are read, and only then can the stamp
// update be decided. Saving re-encodes the same record into the settings file.
GlobalSettings globalsettings;
uint16_t& quitonclose = globalsettings.quitonclose;
uint16_t& autofreescrollbuffers = globalsettings.autofreescrollbuffers;
uint16_t& hidetextwindowsall = globalsettings.hidetextwindowsall;
uint16_t& drawantialias = globalsettings.drawantialias;
uint16_t& notifynewquorversion = globalsettings.notifynewquorversion;
uint16_t& notifybetaquorversion = globalsettings.notifybetaquorversion;
uint16_t& printserialdefault = globalsettings.printserialdefault;
uint16_t& trydsdraw = globalsettings.trydsdraw;
uint16_t& mpw5set = globalsettings.mpw5set;
uint16_t& mpw5global = globalsettings.mpw5global;
uint32_t& quorversion = globalsettings.quorversion;
uint32_t& newquorversion = globalsettings.newquorversion;
uint32_t& betaquorversion = globalsettings.betaquorversion;
uint16_t& usemactcpstatus = globalsettings.usemactcpstatus;
uint16_t& optkeyremap = globalsettings.optkeyremap;
uint16_t& edresetselect = globalsettings.edresetselect;
uint16_t& addtxtsuffix = globalsettings.addtxtsuffix;
uint32_t& updateallusros = globalsettings.updateallusros;
uint16_t globalconfchanged = 0;
Handle globalusro = nullptr;
Handle modemmacroh = nullptr;
Handle brackhand = nullptr;
OSType editcreator = kQuorCreator;
char apppath[1025] = {0};

Handle makeapppathhandle(const char* path)
{
    Handle h = newhandle(kUsroSize);
    if (!h)
        return nullptr;
    // Four length bytes, the path and a terminator must fit in the handle: at 1028 bytes the path
    // is cut to 1023. The stored length counts the terminator, so a 10-byte path stores 11.
    size_t n = std::min(std::strlen(path), kUsroSize - 5);
    uint8_t* p = hptr(h);
    putbe32(p, uint32_t(n + 1));
    std::memcpy(p + 4, path, n);
    return h;
}

Handle pstringhandle(Handle res)
{
    size_t len = gethandlesize(res);
    const uint8_t* p = hptr(res);
    // The length byte is not taken at its word: a 5-byte resource claiming 200 characters yields
    // 4, and an empty one yields none.
    size_t n = (p && len) ? std::min<size_t>(p[0], len - 1) : 0;
    Handle h = newhandle(n + 1);
    if (h && n)
        std::memcpy(hptr(h), p + 1, n);
    return h;
}

static void comparestamp()
{
    if (apppathhandle)
        disposehandle(apppathhandle);
    apppathhandle = makeapppathhandle(apppath);
    globalusro = get1resource(fourcc("usro"), 0);
    char want[kUsroSize], have[kUsroSize] = {0};
    usropath(apppathhandle, want, sizeof want);
    if (globalusro)
        usropath(globalusro, have, sizeof have);
    // A missing stamp counts as a changed path. The flag is only raised here, and getglobalconf
    // acts on it once the settings are loaded.
    if (!globalusro || std::strcmp(want, have) != 0)
        usrochanged = 1;
    if (globalusro)
        releaseresource(globalusro);
    globalusro = nullptr;
}

Handle keepresource(Handle h)
{
    if (!h)
        return nullptr;
    detachresource(h);
    // Either way the result no longer belongs to the file, which is why loadglobalresources may
    // dispose the previous handles when it runs again.
    return reserror() == noErr ? h : handtohand(h);
}

static void loadglobalresources()
{
    if (launchmacro)
        disposehandle(launchmacro);
    launchmacro = keepresource(getresource(fourcc("CONN"), 2));

    if (modemmacroh)
        disposehandle(modemmacroh);
    modemmacroh = get1resource(fourcc("CONN"), 3);
    // The settings file's own macros win; the application's are copied in only when it has none
    // and the two files are open and distinct.
    if (!modemmacroh && setresfid != kResClosed && appresfid != kResClosed && setresfid != appresfid) {
        copyresource(fourcc("CONN"), 3, appresfid, setresfid);
        useresfile(setresfid);
        modemmacroh = get1resource(fourcc("CONN"), 3);
    }
    modemmacroh = keepresource(modemmacroh);

    if (brackhand)
        disposehandle(brackhand);
    brackhand = keepresource(getresource(fourcc("BRCK"), 0));

    editcreator = kQuorCreator;
    if (Handle e = getresource(fourcc("EDIT"), 0)) {
        // A resource shorter than the four-byte code leaves the default creator in place.
        if (gethandlesize(e) >= 4)
            editcreator = getbe32(hptr(e));
        releaseresource(e);
    }
}

void getglobalconf()
{
    if (setresfid != kResClosed)
        useresfile(setresfid);
    comparestamp();
    loadglobalresources();
    if (setresfid != kResClosed)
        useresfile(setresfid);

    GlobalSettings g;
    // Defaults go in first, so without a stored record the program still starts with a complete
    // one.
    defaultglobalsettings(&g);
    Handle h = getresource(fourcc("CONF"), 2);
    if (h) {
        hlock(h);
        decodeglobalsettings(hptr(h), gethandlesize(h), &g);
        hunlock(h);
        if (!ptindisplay(g.preferencesloc))
            g.preferencesloc = Point{100, 60};
        releaseresource(h);
    }
    globalsettings = g;
    // The print-port choice is stored with the global settings but lives in the printer's port block.
    printport.usebport = globalsettings.printportmode ? 1 : 0;
    // Needs both the comparison result from comparestamp and the option from the record just
    // assigned.
    if (usrochanged && globalsettings.updateallusros)
        doupdateallusros();

    Handle text = loadxFonts();
    buildxFonts(text);
    if (text)
        disposehandle(text);
    // Recomputed on each load, overriding whatever value the record held.
    globalsettings.usemactcpstatus = otpresent() ? 0 : 1;
    if (hsockshost)
        disposehandle(hsockshost);
    hsockshost = nullptr;
    if (setresfid != kResClosed) {
        useresfile(setresfid);
        if (Handle s = get1resource(fourcc("SOCK"), 0)) {
            hsockshost = pstringhandle(s);
            releaseresource(s);
        }
    }
    // With no stored host the handle is a one-byte block instead of null, unless allocation fails.
    if (!hsockshost)
        hsockshost = newhandle(1);
}

int32_t saveglobalconfig()
{
    if (opensettings() != 0)
        return -1;
    Handle h = get1resource(fourcc("CONF"), 2);
    if (!h) {
        h = newhandle(kGlobalSettingsSize);
        if (!h)
            return -1;
        static const uint8_t empty[1] = {0};
        addresource(h, fourcc("CONF"), 2, empty);
        // Until it is added to the file the handle is still owned here, so it is disposed;
        // afterwards it is released as a resource.
        if (reserror() != noErr) {
            disposehandle(h);
            return -1;
        }
    }
    // A shorter record is grown before encoding, which would otherwise write past its end; a
    // longer one keeps its size.
    if (gethandlesize(h) < kGlobalSettingsSize && sethandlesize(h, kGlobalSettingsSize) != noErr) {
        releaseresource(h);
        return -1;
    }
    // The port block holds the current choice, so it is copied back before encoding, the reverse
    // of the load.
    globalsettings.printportmode = printport.usebport;
    hlock(h);
    encodeglobalsettings(globalsettings, hptr(h));
    hunlock(h);
    changedresource(h);
    // Kept before the file update, whose own result is then read only if this step succeeded.
    OSErr err = reserror();
    updateresfile(setresfid);
    if (err == noErr)
        err = reserror();
    releaseresource(h);
    closesettings();
    if (err != noErr) {
        configerrornumber(configmessage(131, "Could not save the global settings"), err);
        return -1;
    }
    // Reached only after a successful write, so a failed save leaves the changed mark as it was.
    globalconfchanged = 0;
    return 0;
}
