// The settings file and folders, the open/close discipline of documents, the
// resource copy helpers, the application-path stamp and the launch macro.
#include "config/settingsfile.h"

#include "config/confrecord.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/strings.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "platform/bytes.h"
#include "platform/resources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

// Each place is a volume number and a folder id that belong together, so change both at once.
// openconfiguration fills the documents, preferences and settings pairs at start-up; a quordocdir
// still at 0 means the documents folder was not found, and doupdateallusros then skips it.
int16_t userdocvol = kMainVolume;
int32_t userdocdir = 0;
int16_t uservol = kMainVolume;
int32_t userdir = 0;
int16_t quordocvol = kMainVolume;
int32_t quordocdir = 0;
int16_t prefsvol = kMainVolume;
int32_t prefsdir = 0;
int16_t setresvol = kMainVolume;
int32_t setresdir = 0;
int16_t securevol = kMainVolume;
int32_t securedir = 0;
int16_t sessionvol = kMainVolume, globsessionvol = kMainVolume, docvol = 0;
int32_t sessiondir = 0, globsessiondir = 0, docdir = 0;
int16_t globdocvol = 0;
int32_t globdocdir = 0;
uint32_t sessionfoldersaves = 0, docfoldersaves = 0;

// The current folder of this program, changed as a pair through setcurrent. It is plain state, not
// the working directory of the process.
int16_t curvol = kMainVolume;
int32_t curdir = kRootFolder;

const char securedirname[] = "Security";
const char quordocdirname[] = "Quorvel";
const char prefsdirname[] = "Quorvel Preferences";
const char sessionsdirname[] = "Sessions";
const char globsessionsdirname[] = "Global Sessions";

// kResClosed means that no settings file is open. The number can equal appresfid when the
// application's own file stands in, so closing code compares the two before it closes anything.
int16_t setresfid = kResClosed;
// The record whose path updateusro stamps into other files; while it is null, nothing is stamped.
Handle apppathhandle = nullptr;
uint16_t usrochanged = 0;
Handle launchmacro = nullptr;

static const char kSettingsFallbackName[] = "Quorvel Settings";

// Makes a Pascal string, cutting without notice. cap counts the length byte and must be at least
// 1: with a cap of 64, a 70-character name keeps 63 characters and a length byte of 63. A null
// source gives an empty string.
void ctopstr(const char* c, uint8_t* p, size_t cap)
{
    size_t n = c ? std::strlen(c) : 0;
    if (n > cap - 1)
        n = cap - 1;
    if (n > 255)
        n = 255;
    p[0] = uint8_t(n);
    if (n)
        std::memcpy(p + 1, c, n);
}

void ptocstrn(const uint8_t* p, size_t len, char* c, size_t cap)
{
    ByteReader r = br_make(p, len);
    size_t n = br_u8(r);
    // The length byte is not believed on its own: a byte of 40 with just 10 bytes behind it copies
    // 10. cap must be at least 1, as one place is kept for the closing zero.
    n = std::min({n, br_left(r), cap - 1});
    br_bytes(r, c, n);
    c[n] = 0;
}

void ptocstr(const uint8_t* p, char* c, size_t cap)
{
    // 256 is the largest a Pascal string can be, a length byte and 255 characters. The real buffer
    // size is unknown here, so the caller must pass a well-formed string; hptocstr can bound by
    // the handle's size instead.
    ptocstrn(p, p ? 256 : 0, c, cap);
}

void hptocstr(Handle h, char* c, size_t cap)
{
    ptocstrn(h ? hptr(h) : nullptr, h ? gethandlesize(h) : 0, c, cap);
}

static const uint8_t* settingsfilename()
{
    // Static because the pointer is handed to the caller. Every use of the fallback shares this
    // one buffer.
    static uint8_t fallback[64];
    if (setfile && setfile[0])
        return setfile;
    ctopstr(kSettingsFallbackName, fallback, sizeof fallback);
    return fallback;
}

static bool isfolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Finds a folder inside another, creating it when asked; 0 and its id, or an error.
static OSErr subfolder(int16_t vol, int32_t parent, const char* name, bool create, int flags, int32_t* id)
{
    std::string parentpath = pathforfolderid(vol, parent);
    if (parentpath.empty())
        return dirNFErr;
    FileSpec spec;
    makefsspec(vol, parent, name, &spec);
    std::string path = pathfromfsspec(spec);
    // A folder that exists is taken as it is; flags matter just for one that is created here.
    if (isfolder(path)) {
        *id = folderidforpath(path);
        return noErr;
    }
    if (!create)
        return dirNFErr;
    return createfolder(spec, id, flags);
}

// Creates a resource file private to the user (mode 0600): settings and documents.
static OSErr createprivateresfile(const FileSpec& spec, OSType creator, OSType type)
{
    // A file that is already there is no failure: it goes on to get its resource fork below.
    OSErr err = createfile(spec, creator, type, kFilePrivate);
    if (err != noErr && err != dupFNErr)
        return err;
    fspcreateresfile(spec, creator, type);
    return reserror();
}

// Accepts a name of 1 to 63 bytes, which fits the 64-byte buffers used here, without colons or
// control characters. The name is then tested again in its converted form, because that is what
// reaches the file system.
bool docleafok(const uint8_t* pname)
{
    if (!pname || pname[0] == 0 || pname[0] > 63)
        return false;
    for (int i = 1; i <= pname[0]; i++)
        if (pname[i] == ':' || pname[i] < 0x20 || pname[i] == 0x7F)
            return false;
    std::string leaf = macnametoposix(pname);
    return leafnameok(leaf.data(), leaf.size());
}

// Opens a document's resource file, and when create is set makes the resource fork and tries once
// more. Permission 4 means read and write but without ever creating, whatever create says. Returns
// kResClosed on failure and does not report it to the user.
int16_t myopenresfile(int16_t vol, int32_t dir, const uint8_t* pname, int8_t permission, int create)
{
    char name[64];
    ptocstr(pname, name, sizeof name);
    if (!docleafok(pname))
        return kResClosed;
    FileSpec spec;
    makefsspec(vol, dir, name, &spec);
    int8_t perm = permission == 4 ? int8_t(fsRdWrPerm) : permission;
    int16_t ref = fspopenresfile(spec, perm);
    if (ref != kResClosed || !create || permission == 4)
        return ref;
    FinderInfo fi;
    // A file that exists without a resource fork keeps its own type; a file with no Finder
    // information is taken as TEXT.
    OSType type = getfinderinfo(spec, &fi) == noErr ? fi.type : fourcc("TEXT");
    if (createprivateresfile(spec, kQuorCreator, type) != noErr)
        return kResClosed;
    return fspopenresfile(spec, perm);
}

void myUpdateResFile(int16_t refnum)
{
    updateresfile(refnum);
}

// Set when no settings file could be opened or made at start-up: the
// application's own file then serves every later opening too.
static bool settingsinapp = false;

// Makes the settings file current, opening it if needed. It does not create one: that happens at
// start-up in openconfiguration. After a -1 the current resource file is unchanged.
int32_t opensettings()
{
    // closesettings forgets the application's file without closing it, so here it can be taken up
    // again with no new opening.
    if (setresfid == kResClosed && settingsinapp && appresfid != kResClosed)
        setresfid = appresfid;
    if (setresfid != kResClosed) {
        useresfile(setresfid);
        return 0;
    }
    if (pathforfolderid(setresvol, setresdir).empty()) {
        configerror(configmessage(3, "Could not open or create the settings file"));
        return -1;
    }
    int16_t ref = myopenresfile(setresvol, setresdir, settingsfilename(), fsRdWrPerm, 0);
    if (ref == kResClosed) {
        configerrornumber(configmessage(5, "Could not open the settings file"), reserror());
        return -1;
    }
    setresfid = ref;
    useresfile(ref);
    return 0;
}

void closesettings()
{
    // The application's own file stays open, since its resources are needed beyond the settings;
    // its number is just dropped.
    if (setresfid != kResClosed && setresfid != appresfid)
        closeresfile(setresfid);
    setresfid = kResClosed;
}

// The application's resources that a new settings file starts with.
struct SeedResource {
    const char* type;
    int16_t id; // -1: every resource of the type
};
static const SeedResource kSeedResources[] = {
    {"CONN", 3}, {"SOCK", 0},   {"Cmap", -1},  {"DEFG", 0},   {"DEFG", 1},   {"NETD", 0},  {"TMZO", 0},
    {"ANSB", 0}, {"Fsiz", 0},   {"BRCK", 0},   {"WIND", 0},   {"WIND", 1},   {"WIND", 2},  {"PREC", 0},
    {"PREK", 0}, {"STR ", 128}, {"STR ", 129}, {"STR ", 130}, {"STR ", 131}, {"str ", -1},
};

// Builds a settings file from the current session's defaults and the application's seed resources.
// The file is returned open and current, but setresfid is left for the caller to set. A failure
// after opening closes the file again and gives kResClosed.
int16_t makeconffile()
{
    char name[64];
    ptocstr(settingsfilename(), name, sizeof name);
    FileSpec spec;
    makefsspec(setresvol, setresdir, name, &spec);
    if (createprivateresfile(spec, kQuorCreator, kQuorCreator) != noErr)
        return kResClosed;
    int16_t ref = fspopenresfile(spec, fsRdWrPerm);
    if (ref == kResClosed) {
        configerrornumber(configmessage(5, "Could not open the settings file"), reserror());
        return kResClosed;
    }
    // Must come before getconfig and newresource, as both work on the current resource file.
    useresfile(ref);
    if (emdp) {
        emdp->settings.newfile = 1;
        // The new file holds no settings record yet, so this leaves the defaults in the session,
        // and setconfig then writes those into the new record.
        getconfig(0);
        Handle h = newresource(fourcc("CONF"), 0, kSessionSettingsSize);
        if (!h) {
            closeresfile(ref);
            return kResClosed;
        }
        setconfig(h);
        OSErr err = saveresource(ref, 0, h);
        if (err != noErr) {
            configerrornumber(configmessage(124, "Could not save the session settings"), err);
            closeresfile(ref);
            return kResClosed;
        }
    }
    // Results are ignored, so a seed the application lacks does not stop the settings file from
    // being made.
    if (appresfid != kResClosed)
        for (const SeedResource& r : kSeedResources) {
            ResType type = typecode(r.type);
            if (r.id < 0)
                copyresourcetype(type, appresfid, ref);
            else
                copyresource(type, r.id, appresfid, ref);
        }
    useresfile(ref);
    return ref;
}

// Makes a folder current: curvol and curdir.
static void setcurrent(int16_t vol, int32_t dir)
{
    curvol = vol;
    curdir = dir;
}

static void makesessionfolders(int16_t vol, int32_t parent)
{
    // The id is not kept and a failure is not reported; doupdateallusros looks the folders up
    // again by name when it needs them.
    int32_t id;
    subfolder(vol, parent, sessionsdirname, true, 0, &id);
    subfolder(vol, parent, globsessionsdirname, true, 0, &id);
}

// Finds or makes the program's folder inside the user's documents folder and makes it current. On
// an early return quordocdir keeps its 0, which later code reads as no folder.
static void finddocumentsfolders()
{
    std::string docs = documentsfolder();
    if (!isfolder(docs))
        return;
    userdocvol = kMainVolume;
    userdocdir = folderidforpath(docs);
    uservol = kMainVolume;
    userdir = parentfolder(userdocvol, userdocdir);
    int32_t id = 0;
    FileSpec spec;
    makefsspec(userdocvol, userdocdir, quordocdirname, &spec);
    std::string path = pathfromfsspec(spec);
    if (isfolder(path)) {
        id = folderidforpath(path);
    } else if (createfolder(spec, &id, 0) != noErr) {
        configerror("Can't create 'Quorvel' Documents Folder");
        return;
    } else if (!isfolder(path)) {
        configerror("Can't open 'Quorvel' Documents Folder");
        return;
    } else {
        // Just a newly made folder gets the session folders; one that the user deletes later is
        // not brought back at the next start.
        makesessionfolders(userdocvol, id);
    }
    quordocvol = userdocvol;
    quordocdir = id;
    setcurrent(quordocvol, quordocdir);
}

// A folder and those above it that are missing, each with `mode` less the umask.
static bool makefolders(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
    if (isfolder(path))
        return true;
    // Makes each leading part in turn: for /home/a/b the parts are /home, /home/a and /home/a/b.
    // Starting at 1 keeps the leading slash from giving an empty part.
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            // EEXIST is let through because another process may make the folder between the test
            // and mkdir. If a plain file has the name instead, a later mkdir or the final isfolder
            // fails.
            if (!isfolder(part) && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
                return false;
        }
    return isfolder(path);
}

// The XDG base folder may not exist yet in a fresh home; it is the user's own.
static bool ensurebasefolder(const std::string& path)
{
    return makefolders(path, 0700);
}

// Settles where the settings file lives, moving setresvol and setresdir one step at a time:
// application folder, then preferences base, then the program's own folder in it. An early return
// leaves the last place that worked.
static void findpreferencesfolder()
{
    setresvol = appvolhome;
    setresdir = appdirhome;
    std::string prefs = preferencesfolder();
    if (!ensurebasefolder(prefs))
        return;
    prefsvol = kMainVolume;
    prefsdir = folderidforpath(prefs);
    setresvol = prefsvol;
    setresdir = prefsdir;
    int32_t id = 0;
    FileSpec spec;
    makefsspec(prefsvol, prefsdir, prefsdirname, &spec);
    std::string path = pathfromfsspec(spec);
    if (isfolder(path)) {
        id = folderidforpath(path);
    } else if (createfolder(spec, &id, kFilePrivate) != noErr) {
        configerror("Can't create 'Quorvel Preferences' Folder");
        return;
    } else if (!isfolder(path)) {
        configerror("Can't open 'Quorvel Preferences' Folder");
        return;
    } else {
        // First-time setup only: the folder for private data and a copy of the font file go in
        // when the preferences folder has just been made.
        int32_t secid;
        subfolder(prefsvol, id, securedirname, true, kFilePrivate, &secid);
        if (xFontFile && xFontFile[0])
            copyfile(xFontFile, appvolhome, appdirhome, xFontFile, prefsvol, id);
    }
    setresvol = prefsvol;
    setresdir = id;
    setcurrent(setresvol, setresdir);
}

// Start-up. The folders must be found first, because the settings file is looked for in setresvol
// and setresdir. It is opened or made there, failing that in the application folder, and as a last
// resort the application's own resource file serves.
void openconfiguration()
{
    settingsinapp = false;
    makeconn();
    finddocumentsfolders();
    findpreferencesfolder();
    removestaletemporaries(pathforfolderid(setresvol, setresdir)); // left by saves killed midway
    int16_t ref = myopenresfile(setresvol, setresdir, settingsfilename(), fsRdWrPerm, 0);
    if (ref == kResClosed)
        ref = makeconffile();
    if (ref == kResClosed) {
        configerror(configmessage(3, "Could not open or create the settings file"));
        // The place itself is moved, not just this one attempt, so that a later opensettings looks
        // in the same folder.
        setresvol = appvolhome;
        setresdir = appdirhome;
        ref = myopenresfile(setresvol, setresdir, settingsfilename(), fsRdWrPerm, 0);
        if (ref == kResClosed) {
            ref = makeconffile();
            if (ref == kResClosed)
                configerror(configmessage(4, "Could not create the settings file in the application folder"));
        }
        if (ref == kResClosed) {
            ref = appresfid; // settings come from, and go to, the application itself
            settingsinapp = true;
        }
    }
    setresfid = ref;
    if (ref != kResClosed)
        useresfile(ref);
    // Runs last, once the chosen settings file is the current resource file.
    getglobalconf();
}

// ---- the open/close discipline ----

static uint16_t& docref(SessionRecord* s, int textfile)
{
    // Slot 0 is the session's document and slot 1 its text file. A reference is returned so that
    // callers can store a new number or mark the slot closed.
    return s->docresfile[textfile ? 1 : 0];
}

static int16_t asref(uint16_t r)
{
    // The slots hold file numbers unsigned, while appresfid and setresfid are signed. Convert
    // before comparing with those two; compare the raw value with kClosedResFile.
    return int16_t(r);
}

static void fallbacktoapp(SessionRecord* s)
{
    // Besides the open file, the session's document folder is changed to the application's, so a
    // later opening by name looks there.
    s->docresfile[0] = uint16_t(appresfid);
    s->docvref = appvol;
    s->docdirid = appdir;
    if (appresfid != kResClosed)
        useresfile(appresfid);
}

// Empties a slot and closes its file, unless that is the application's. Calling it on an empty
// slot does nothing.
void forgetorclose(uint16_t& ref)
{
    if (ref == kClosedResFile)
        return;
    int16_t r = asref(ref);
    if (r != appresfid) {
        // An unsaved session's slot holds the settings file itself. Its global number must be
        // cleared with it, or opensettings would go on using a closed file.
        if (r == setresfid)
            setresfid = kResClosed;
        closeresfile(r);
    }
    ref = kClosedResFile;
}

// Gives the slot a file opened with the asked permission, ready for reading or writing settings;
// closeconfig ends the work. Returns 0, or -1 even when fallback has put the application's file in
// the slot. It does not make a document's file current.
int32_t reopenconfig(SessionRecord* s, int8_t permission, int textfile, int fallback)
{
    if (!s)
        return -1;
    uint16_t& ref = docref(s, textfile);
    if (ref != kClosedResFile) {
        if (asref(ref) == appresfid)
            return 0;
        // The slot may hold the read-only opening left by closeconfig, so it is closed before the
        // file is opened with the new permission.
        forgetorclose(ref);
    }
    // An unsaved session has no document, so its settings come from the settings file. It has no
    // text file to open either.
    if (s->unsaved) {
        if (textfile)
            return -1;
        if (opensettings() == 0) {
            ref = uint16_t(setresfid);
            return 0;
        }
        fallbacktoapp(s);
        return -1;
    }
    if (textfile) {
        // The last argument allows a resource fork to be made, as a plain text file may have none;
        // permission 4 overrides this.
        int16_t r = myopenresfile(s->docvref, s->docdirid, s->settings.textfile.name, permission, 1);
        if (r == kResClosed)
            return -1;
        ref = uint16_t(r);
        return 0;
    }
    int16_t r = myopenresfile(s->docvref, s->docdirid, s->settings.docname, permission, 0);
    // Without fallback, an error message appears just for permission 4; with other permissions the
    // caller learns of it from the -1 alone.
    if (r == kResClosed) {
        if (fallback)
            fallbacktoapp(s);
        else if (permission == 4)
            configerror(configmessage(129, "Could not open the document"));
        return -1;
    }
    ref = uint16_t(r);
    return 0;
}

// Ends what reopenconfig began by closing the slot's file. A text file is then opened again for
// reading, and so is a document with openonce set, so the slot may well be in use afterwards.
int32_t closeconfig(SessionRecord* s, int textfile)
{
    if (!s)
        return -1;
    uint16_t& ref = docref(s, textfile);
    if (ref != kClosedResFile && asref(ref) == appresfid) {
        ref = kClosedResFile;
        return 0;
    }
    forgetorclose(ref);
    // The slot held the settings file, which forgetorclose has just closed. There is no document
    // to hold open in its place.
    if (s->unsaved)
        return 0;
    if (textfile) {
        int16_t r = myopenresfile(s->docvref, s->docdirid, s->settings.textfile.name, fsRdPerm, 1);
        if (r == kResClosed)
            return -1;
        ref = uint16_t(r);
        return 0;
    }
    if (!s->settings.openonce)
        return 0;
    int16_t r = myopenresfile(s->docvref, s->docdirid, s->settings.docname, fsRdPerm, 0);
    if (r == kResClosed) {
        fallbacktoapp(s);
        return -1;
    }
    ref = uint16_t(r);
    return 0;
}

// ---- folders of a session ----

void setwindvols(SessionRecord* s)
{
    if (!s)
        return;
    s->docvref = appvolhome;
    s->docdirid = appdirhome;
    s->settings.textfile.vref = appvolhome;
    s->settings.textfile.parid = appdirhome;
    s->settings.sparevref = appvolhome;
    s->settings.sparedirid = appdirhome;
    // The download folder is the one the session's settings name (defaultconf
    // gives the desktop's): never the program's own or a chooser's folder.
}

// Points the current session's document, download and spare folders at one place. Unlike
// setwindvols, it moves the download folder too and leaves the text file's folder alone.
void setemdpresvol(int16_t vol, int32_t dir)
{
    if (!emdp)
        return;
    emdp->docvref = vol;
    emdp->docdirid = dir;
    emdp->settings.downvref = vol;
    emdp->settings.downdirid = dir;
    emdp->settings.sparevref = vol;
    emdp->settings.sparedirid = dir;
}

void setdownvolpath(int16_t vol, int32_t dir)
{
    // A folder that cannot be resolved is ignored, so the session keeps the download folder it
    // had.
    if (!emdp || pathforfolderid(vol, dir).empty())
        return;
    emdp->settings.downvref = vol;
    emdp->settings.downdirid = dir;
}

// Gives the download folder's path and may change the session: a stored folder that no longer
// resolves is replaced by the desktop's. With a null session it just returns the desktop's folder.
std::string sessiondownloadpath(SessionRecord* s)
{
    std::string path = s ? pathforfolderid(s->settings.downvref, s->settings.downdirid) : "";
    const std::string desktop = downloadsfolder();
    if (path.empty()) {
        path = desktop;
        if (s) {
            s->settings.downvref = kMainVolume;
            s->settings.downdirid = folderidforpath(path);
        }
    }
    // The desktop's own folder may not exist yet in a fresh home; a folder the
    // person named and that has gone is theirs to make again.
    if (path == desktop && !isfolder(path))
        makefolders(path, 0777);
    return path;
}

// Makes a folder current, or reports the error and uses the documents folder instead. Both ways
// return 0, so callers cannot tell from the result which one they got.
static int32_t setvolorfallback(int16_t vol, int32_t dir)
{
    if (!pathforfolderid(vol, dir).empty()) {
        setcurrent(vol, dir);
        return 0;
    }
    configerror(fileopenerr ? fileopenerr : configmessage(20, "Could not open the file"));
    setcurrent(userdocvol, userdocdir);
    return 0;
}

int32_t mac_setdownvol()
{
    if (!emdp)
        return setvolorfallback(userdocvol, userdocdir);
    // Called for its effects: it repairs a lost download folder in the session, so the two fields
    // read next are up to date.
    sessiondownloadpath(emdp);
    return setvolorfallback(emdp->settings.downvref, emdp->settings.downdirid);
}

int32_t mac_setsecurevol()
{
    return setvolorfallback(securevol, securedir);
}

// ---- resource copies ----

// Adds a copy of `h` (a resource of the current file) to file `to` under its id
// and name, replacing one that is there already, and writes `to`.
static int32_t copyhandleto(Handle h, int16_t to)
{
    // Leaves `to` as the current file; callers must select their source again or restore the
    // earlier file.
    int16_t id;
    ResType type;
    Str255 name = {0};
    getresinfo(h, &id, &type, name);
    // A handle belongs to one resource file at a time, so `to` gets its own copy and the source
    // stays as it was.
    Handle copy = newhandlefrom(hptr(h), gethandlesize(h));
    if (!copy)
        return -1;
    int16_t attrs = getresattrs(h);
    useresfile(to);
    if (Handle old = get1resource(type, id)) {
        removeresource(old);
        disposehandle(old);
    }
    addresource(copy, type, id, name);
    if (reserror() != noErr) {
        disposehandle(copy);
        return -1;
    }
    setresattrs(copy, int16_t(attrs & ~resChanged));
    // The attributes were set without the changed flag, so the copy must be marked again or
    // updateresfile would not write it.
    changedresource(copy);
    updateresfile(to);
    // Only after the write: released earlier, the new data would be lost.
    releaseresource(copy);
    return 0;
}

// Copies one resource and restores the current file. Gives -1 when `from` itself does not hold it;
// other open files are not searched.
int32_t copyresource(ResType type, int16_t id, int16_t from, int16_t to)
{
    int16_t cur = curresfile();
    useresfile(from);
    Handle h = get1resource(type, id);
    int32_t rc = -1;
    if (h) {
        rc = copyhandleto(h, to);
        releaseresource(h);
    }
    useresfile(cur);
    return rc;
}

int32_t copyresourcetype(ResType type, int16_t from, int16_t to)
{
    int16_t cur = curresfile();
    useresfile(from);
    int16_t n = count1resources(type);
    int32_t rc = 0;
    for (int16_t i = 1; i <= n; i++) {
        // copyhandleto leaves `to` current, so the source is selected again before each indexed
        // lookup.
        useresfile(from);
        Handle h = get1indresource(type, i);
        if (!h) {
            rc = 1;
            continue;
        }
        // The result is not counted: a return of 1 from this function means that an index could
        // not be fetched, not that a copy failed.
        copyhandleto(h, to);
        releaseresource(h);
    }
    useresfile(cur);
    return rc;
}

static bool typein(ResType t, const char* const* list)
{
    for (; *list; list++)
        if (t == typecode(*list))
            return true;
    return false;
}

// Copies every resource of a type but the two ids that stay in `from`.
static void copytypeexcept(ResType type, int16_t from, int16_t to, int16_t keep1, int16_t keep2)
{
    useresfile(from);
    int16_t n = count1resources(type);
    for (int16_t k = 1; k <= n; k++) {
        useresfile(from);
        Handle h = get1indresource(type, k);
        if (!h)
            continue;
        int16_t id;
        ResType t;
        Str255 nm;
        getresinfo(h, &id, &t, nm);
        if (id != keep1 && id != keep2)
            copyhandleto(h, to);
        releaseresource(h);
    }
}

// Copies a file's resources type by type, the first matching rule below deciding. From the
// settings file, CONF gives just id 0, CONN 2 and 3 stay behind, and str 135 goes across while 136
// does not. From a document these limits do not apply. Returns 0 even if single copies fail.
int32_t copyresourceall(int16_t from, int16_t to, int editonly)
{
    static const char* const never[] = {"CLON", "DEFG", "NETD", "TMZO", "BRCK", nullptr};
    // Global in the settings file, per session in a document; the stamp, the
    // launch and modem macros, the global record and the random seed stay too.
    static const char* const globalonly[] = {"KEYX", "KEYI", "CLIK", "MAC1", "MAC2", "MAC3",
                                             "MACM", "SOCK", "Cmap", "usro", nullptr};
    int16_t cur = curresfile();
    useresfile(from);
    int16_t ntypes = count1types();
    // Goes by the number of the open settings file, so setresfid must still be set when copying
    // from it, or stored passwords and macros would go into the document.
    bool fromsettings = from == setresfid;
    for (int16_t i = 1; i <= ntypes; i++) {
        // Needed each round, since copytypeexcept ends with another file current.
        useresfile(from);
        ResType type = 0;
        get1indtype(&type, i);
        if (type == 0 || typein(type, never))
            continue;
        if (fromsettings && typein(type, globalonly))
            continue;
        if (editonly && type == fourcc("LHST"))
            continue;
        if (fromsettings && type == fourcc("CONF")) {
            copyresource(type, 0, from, to);
            continue;
        }
        if (fromsettings && type == fourcc("CONN")) {
            copytypeexcept(type, from, to, 2, 3); // the launch and modem macros
            continue;
        }
        if (fromsettings && type == fourcc("str ")) {
            copytypeexcept(type, from, to, 136, 141); // stored passwords
            continue;
        }
        copyresourcetype(type, from, to);
    }
    useresfile(cur);
    return 0;
}

// ---- copying a whole file ----

static int32_t copydatafork(const std::string& src, const std::string& dst)
{
    FILE* in = std::fopen(src.c_str(), "rb");
    if (!in)
        return -1;
    FILE* out = std::fopen(dst.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return -1;
    }
    int32_t rc = 0;
    uint8_t buf[4096];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, in);
        if (n == 0) {
            if (std::ferror(in))
                rc = -1;
            break;
        }
        if (std::fwrite(buf, 1, n, out) != n) {
            rc = -1;
            break;
        }
        // A short read means end of file or an error, and ferror tells which; either way there is
        // nothing more to read.
        if (n < sizeof buf) {
            if (std::ferror(in))
                rc = -1;
            break;
        }
    }
    std::fclose(in);
    // Buffered bytes may be written only now, so a full disk can first show here.
    if (std::fclose(out) != 0)
        rc = -1;
    return rc;
}

// Copies both forks and the Finder type and creator under a new name, giving 0 or -1. An existing
// target is refused, not overwritten, so a font file already in place is kept.
int32_t copyfile(const uint8_t* srcname, int16_t srcvol, int32_t srcdir, const uint8_t* dstname, int16_t dstvol,
                 int32_t dstdir)
{
    char sname[64], dname[64];
    ptocstr(srcname, sname, sizeof sname);
    ptocstr(dstname, dname, sizeof dname);
    if (!leafnameok(sname, std::strlen(sname)) || !leafnameok(dname, std::strlen(dname)))
        return -1;
    FileSpec src, dst, tmp;
    if (makefsspec(srcvol, srcdir, sname, &src) != noErr || !fsspecexists(src))
        return -1;
    makefsspec(dstvol, dstdir, dname, &dst);
    if (fsspecexists(dst))
        return -1;
    FinderInfo fi;
    getfinderinfo(src, &fi);
    // Written under a temporary name and renamed, so a failed copy leaves no target.
    std::string tmpname = std::string(".~") + std::string(dname).substr(0, 50) + ".tmp";
    // Cutting the name to 50 keeps the temporary one to 2 + 50 + 4 = 56 characters, within the 63
    // that a name may have.
    makefsspec(dstvol, dstdir, tmpname.c_str(), &tmp);
    // Clears a leftover of the same name from an earlier copy, which would make createfile fail.
    deletefile(tmp);
    if (createfile(tmp, fi.creator, fi.type, kFilePrivate) != noErr)
        return -1;
    std::string fork;
    int32_t rc = 0;
    if (readresourcefork(src, &fork) != noErr)
        rc = -1;
    if (rc == 0 && !fork.empty() && writeresourcefork(tmp, fork) != noErr)
        rc = -1;
    if (rc == 0)
        rc = copydatafork(pathfromfsspec(src), pathfromfsspec(tmp));
    if (rc == 0 && renamefile(tmp, dst.name) != noErr)
        rc = -1;
    if (rc != 0)
        deletefile(tmp);
    return rc;
}

// ---- single resources ----

static const uint8_t kEmptyName[1] = {0};

// Adds a fresh resource to the current file in place of one with the same type and id. The handle
// belongs to that file and its contents are not yet written: fill it, then call saveresource.
Handle newresource(ResType type, int16_t id, size_t size)
{
    int16_t file = curresfile();
    if (Handle old = get1resource(type, id)) {
        removeresource(old);
        if (reserror() != noErr)
            configerrornumber(configmessage(125, "Could not remove a resource"), reserror());
        // The removal is written at once, so the old resource is gone from disk even if the
        // allocation below fails.
        updateresfile(file);
        // Removing a resource unties its handle from the file but does not free the memory.
        disposehandle(old);
    }
    Handle h = newhandle(size);
    if (!h)
        return nullptr;
    addresource(h, type, id, kEmptyName);
    if (reserror() != noErr) {
        disposehandle(h);
        return nullptr;
    }
    return h;
}

// Writes a changed resource along with whatever else is pending in the file. The file is updated
// even if marking failed, and the first error is the one returned.
OSErr saveresource(int16_t refnum, int, Handle h)
{
    changedresource(h);
    OSErr err = reserror();
    updateresfile(refnum);
    if (err == noErr)
        err = reserror();
    return err;
}

// Removes a resource from its file and frees it. The handle is gone afterwards even when -1 is
// returned, except for null, where nothing is done.
int32_t killresource(Handle h)
{
    if (!h)
        return -1;
    // Asked before the removal, because afterwards the handle no longer belongs to a file.
    int16_t file = homeresfile(h);
    removeresource(h);
    int32_t rc = 0;
    if (reserror() != noErr) {
        configerrornumber(configmessage(125, "Could not remove a resource"), reserror());
        rc = -1;
    }
    if (file != kResClosed)
        updateresfile(file);
    disposehandle(h);
    return rc;
}

// Puts h into the current file in place of a resource with the same type and id; a null h just
// removes the old one. h is detached again at the end, so the caller still owns it and must
// dispose of it.
OSErr updateresource(Handle h, ResType type, int16_t id, const char* name)
{
    int16_t file = curresfile();
    if (Handle old = get1resource(type, id)) {
        // h may be the very resource being replaced. Detaching keeps its memory; disposing of it
        // would free the data about to be added.
        if (old == h) {
            detachresource(h);
        } else {
            removeresource(old);
            disposehandle(old);
        }
    }
    OSErr err = noErr;
    if (h) {
        Str255 pname;
        ctopstr(name ? name : "", pname, sizeof pname);
        addresource(h, type, id, pname);
        err = reserror();
        if (err != noErr) {
            configerrornumber(name && *name ? name : configmessage(126, "Could not replace a resource"), err);
            useresfile(file);
            return err;
        }
        changedresource(h);
    }
    updateresfile(file);
    if (err == noErr)
        err = reserror();
    // Must follow updateresfile: a detached handle is no longer part of the file and would not be
    // written.
    if (h)
        detachresource(h);
    if (err != noErr)
        configerrornumber(name && *name ? name : configmessage(126, "Could not replace a resource"), err);
    useresfile(file);
    return err;
}

// ---- the application-path stamp ----

void usropath(Handle h, char* out, size_t outsize)
{
    out[0] = 0;
    size_t len = gethandlesize(h);
    const uint8_t* p = hptr(h);
    if (!p || len <= 4 || outsize == 0)
        return;
    size_t n = 0;
    // The path starts after a four-byte head, so a 10-byte handle holds at most 6 characters of
    // it. A zero byte ends it early, and the output buffer's size also limits it.
    size_t limit = std::min(len, kUsroSize) - 4;
    while (n < limit && p[4 + n] != 0 && n + 1 < outsize) {
        out[n] = char(p[4 + n]);
        n++;
    }
    out[n] = 0;
}

// Stamps the application's path into the current resource file. A file that already has the same
// path is left unwritten, which matters when dirupdateusros goes through whole folders.
void updateusro()
{
    if (!apppathhandle)
        return;
    char want[kUsroSize], have[kUsroSize];
    usropath(apppathhandle, want, sizeof want);
    Handle old = get1resource(fourcc("usro"), 0);
    if (old) {
        usropath(old, have, sizeof have);
        releaseresource(old);
        if (std::strcmp(want, have) == 0)
            return;
    }
    // A copy goes into the file, so apppathhandle itself is never tied to one.
    Handle copy = handtohand(apppathhandle);
    if (!copy)
        return;
    updateresource(copy, fourcc("usro"), 0, "");
    // updateresource has detached the copy, so it is ours to free.
    disposehandle(copy);
}

void dirupdateusros(int16_t vol, int32_t dir)
{
    std::string path = pathforfolderid(vol, dir);
    DIR* d = path.empty() ? nullptr : opendir(path.c_str());
    if (!d)
        return;
    int16_t cur = curresfile();
    while (struct dirent* e = readdir(d)) {
        std::string leaf = e->d_name;
        if (leaf.empty() || leaf[0] == '.')
            continue; // dot files and sidecars are invisible here
        std::string full = path + "/" + leaf;
        struct stat st;
        // lstat does not follow links, so a symbolic link is passed over like any other entry that
        // is not a regular file.
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        FileSpec spec;
        if (fsspecfrompath(full, &spec) != noErr)
            continue;
        FinderInfo fi;
        if (getfinderinfo(spec, &fi) == noErr && (fi.flags & 0x4000))
            continue; // invisible
        // A file without a resource fork gets one here. Names that docleafok refuses come back as
        // kResClosed and are skipped.
        int16_t ref = myopenresfile(spec.vref, spec.parid, spec.name, fsRdWrPerm, 1);
        if (ref == kResClosed)
            continue;
        useresfile(ref);
        updateusro();
        closeresfile(ref);
    }
    closedir(d);
    if (cur != kResClosed)
        useresfile(cur);
}

void doupdateallusros()
{
    int16_t savevol = curvol;
    int32_t savedir = curdir;
    const char* subs[] = {sessionsdirname, globsessionsdirname};
    const int16_t vols[] = {appvolhome, quordocvol};
    const int32_t dirs[] = {appdirhome, quordocdir};
    for (int k = 0; k < 2; k++) {
        // Folder id 0 means that the place was not found at start-up.
        if (!dirs[k])
            continue;
        for (const char* sub : subs) {
            int32_t id = 0;
            // Asked not to create, so a missing session folder is simply passed over.
            if (subfolder(vols[k], dirs[k], sub, false, 0, &id) == noErr && id)
                dirupdateusros(vols[k], id);
        }
    }
    setcurrent(savevol, savedir);
}

int32_t CreateFile(int16_t vol, int32_t dir, const uint8_t* name, OSType creatorin, OSType typein)
{
    // As a side effect the session's download folder becomes current, whether or not the file is
    // then made.
    mac_setdownvol();
    FileSpec spec;
    if (!specfrom(vol, dir, name, &spec))
        return bdNamErr;
    return createfile(spec, creatorin, typein);
}
