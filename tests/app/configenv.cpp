/*
 * Gives a test a throwaway home with its own config, documents and application folders, and loads
 * the application's resources and menus against it. SetUp has to come first, because start makes
 * current the resource file that SetUp opened. stop clears sessions and global settings but leaves
 * that file open, so a test can start again in the same home. The other helpers put documents on
 * disk, list their resources and attach them to sessions.
 */
#include "config/configenv.h"

#include "app/appleevents.h"
#include "menus/menus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

void ConfigEnv::SetUp()
{
    config = home.path + "/config";
    documents = home.path + "/Documents";
    app = home.path + "/app";
    setenv("HOME", home.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    unsetenv("XDG_DOWNLOAD_DIR"); // downloads go to $HOME/Downloads
    mkdir(documents.c_str(), 0755);
    mkdir(app.c_str(), 0755);
    std::ofstream(app + "/Quorvel X Fonts") << "\"Monaco\" 9 10 12 / small sizes\r";
    std::string rsrc = applicationresourcepath();
    appresfid = openresfilepath(rsrc, fsRdPerm);
    ASSERT_NE(appresfid, -1) << rsrc;
    fsspecfrompath(rsrc, &appresfsp);
    appvol = appvolhome = kMainVolume;
    appdir = appdirhome = dirid(app);
    useresfile(appresfid);
    globalconfig();
    installappleevents();
    setupmenu();
}

void ConfigEnv::start()
{
    useresfile(appresfid);
    openconfiguration();
}

void ConfigEnv::closesession(SessionRecord* s)
{
    killsessionwinds(s);
    releaseconn(s, 0);
}

void ConfigEnv::stop()
{
    while (conncount > 0) {
        // Takes the first entry afresh on each pass; the loop ends because releasing a session
        // lowers conncount.
        SessionRecord* s = conns[0];
        releaseconfig(s);
        // Either slot may hold the shared application or settings file, which is not the session's
        // to close: another start still needs the application file, and TearDown closes it.
        for (int i = 0; i < 2; i++)
            if (s->docresfile[i] != kClosedResFile && int16_t(s->docresfile[i]) != appresfid &&
                int16_t(s->docresfile[i]) != setresfid)
                closeresfile(int16_t(s->docresfile[i]));
        closesession(s);
    }
    if (emdp)
        releaseconfig(emdp);
    closesettings();
    globalsettings = GlobalSettings{};
    usrochanged = 0;
    disposehandle(launchmacro);
    launchmacro = nullptr;
    quordocdir = userdocdir = prefsdir = 0;
    setresvol = kMainVolume;
    setresdir = 0;
}

// googletest calls this even after a failed assertion in SetUp, so appresfid may still be -1.
void ConfigEnv::TearDown()
{
    stop();
    if (appresfid != -1)
        closeresfile(appresfid);
    appresfid = -1;
}

FileSpec ConfigEnv::makedoc(const std::string& folder, const char* name, const std::vector<Res>& resources)
{
    FileSpec spec;
    makefsspec(kMainVolume, dirid(folder), name, &spec);
    createfile(spec, kQuorCreator, kQuorCreator, kFilePrivate);
    fspcreateresfile(spec, kQuorCreator, kQuorCreator);
    int16_t cur = curresfile();
    int16_t ref = fspopenresfile(spec, fsRdWrPerm);
    EXPECT_NE(ref, -1);
    useresfile(ref);
    for (const Res& r : resources) {
        Handle h = newhandlefrom(r.data.data(), r.data.size());
        // A Pascal string with length byte 0, so the resource is added without a name.
        static const uint8_t empty[1] = {0};
        addresource(h, rtype(r.type), r.id, empty);
        EXPECT_EQ(reserror(), noErr);
    }
    updateresfile(ref);
    closeresfile(ref);
    useresfile(cur);
    return spec;
}

// Parses the fork itself instead of going through the resource calls. A fork that is unreadable,
// empty or malformed gives an empty list, so callers cannot tell these apart.
std::vector<std::pair<ResType, int16_t>> ConfigEnv::forkresources(const FileSpec& spec)
{
    std::vector<std::pair<ResType, int16_t>> out;
    std::string fork;
    if (readresourcefork(spec, &fork) != noErr || fork.empty())
        return out;
    ResourceMapImage image;
    if (resparsemap(reinterpret_cast<const uint8_t*>(fork.data()), fork.size(), &image) != noErr)
        return out;
    for (const ResourceEntry& e : image.entries)
        out.emplace_back(e.type, e.id);
    return out;
}

// Overwrites both file slots without closing them, so close whatever the session has open first.
void ConfigEnv::usedoc(SessionRecord* s, const FileSpec& spec)
{
    s->unsaved = 0;
    s->docvref = spec.vref;
    s->docdirid = spec.parid;
    std::memcpy(s->settings.docname, spec.name, sizeof s->settings.docname);
    s->docresfile[0] = s->docresfile[1] = kClosedResFile;
}

// Finds out by trying to add a resource. If that succeeds, the resource is taken out again before
// its handle is disposed, and the previous current file is restored either way.
bool readonly(int16_t ref)
{
    int16_t cur = curresfile();
    useresfile(ref);
    Handle h = newhandle(1);
    static const uint8_t empty[1] = {0};
    addresource(h, rtype("TEST"), 1, empty);
    bool refused = reserror() != noErr;
    if (refused)
        disposehandle(h);
    else
        removeresource(h), disposehandle(h);
    useresfile(cur);
    return refused;
}
