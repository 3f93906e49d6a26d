// First start in an empty home, the second start, the open/close discipline
// of documents and the resource and file copies.
#include "config/configenv.h"

#include "app/startup.h"

#include "platform/bytes.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Looks for the exact pair of type code and id, so a resource of the right type under another id
// does not count.
bool has(const std::vector<std::pair<ResType, int16_t>>& list, const char* type, int16_t id)
{
    return std::find(list.begin(), list.end(), std::make_pair(rtype(type), id)) != list.end();
}

// Counts entries of one type whatever their ids, for checks where the number of resources matters
// more than which ones they are.
int count(const std::vector<std::pair<ResType, int16_t>>& list, const char* type)
{
    return int(std::count_if(list.begin(), list.end(), [&](auto& e) { return e.first == rtype(type); }));
}

// A file that cannot be opened gives an empty string, the same as an empty file. A test that
// compares two results should first make sure the expected one is not empty.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Reads the volume and folder globals at the moment of the call, so it is meant for use after
// start() has settled where the settings file lives. The returned spec keeps its values when those
// globals change later.
FileSpec settingsspec()
{
    FileSpec spec;
    makefsspec(setresvol, setresdir, "Quorvel Settings", &spec);
    return spec;
}

// Sets attribute bits of a resource as stored in a fork image (the map's
// reference entry), as another program may have left them.
void setstoredattrs(std::string& fork, const char* type, int16_t id, uint8_t bits)
{
    ByteReader r = br_make(fork);
    // Bytes 4 to 7 of the fork header hold the offset of the resource map. The type list is then
    // found through the 16-bit offset at byte 24 of the map, which counts from the start of the
    // map.
    const size_t map = br_u32at(r, 4);
    const size_t types = map + br_u16at(r, map + 24);
    // The map stores the number of types less one: a stored 2 means three types to walk.
    const size_t ntypes = size_t(br_u16at(r, types)) + 1;
    for (size_t t = 0; t < ntypes; t++) {
        // Type entries are 8 bytes each and follow the 2-byte count: the type code at 0, the
        // number of resources less one at 4, the offset of the reference list at 6.
        const size_t at = types + 2 + 8 * t;
        if (br_u32at(r, at) != rtype(type))
            continue;
        // This offset counts from the start of the type list, not from the start of the map.
        const size_t refs = types + br_u16at(r, at + 6);
        // The count is again stored less one, hence <=. References are 12 bytes long with the id
        // at 0 and the attribute byte at 4, so for k = 2 the id is at refs + 24 and the attributes
        // at refs + 28. The bits are or-ed in, which leaves those already set in place.
        for (size_t k = 0; k <= br_u16at(r, at + 4); k++)
            if (int16_t(br_u16at(r, refs + 12 * k)) == id)
                fork.at(refs + 12 * k + 4) |= char(bits);
    }
}

using SettingsFile = ConfigEnv;

TEST_F(SettingsFile, FirstStartCreatesTheFoldersAndAFilledSettingsFile)
{
    start();
    EXPECT_EQ(modeof(prefsfolder()), 0700u);
    EXPECT_EQ(modeof(prefsfolder() + "/Security"), 0700u);
    EXPECT_EQ(modeof(settingspath()), 0600u);
    // modeof gives 0 for a path that does not exist, so these two lines check that the folders are
    // there and leave their permissions open.
    EXPECT_NE(modeof(documents + "/Quorvel/Sessions"), 0u);
    EXPECT_NE(modeof(documents + "/Quorvel/Global Sessions"), 0u);
    EXPECT_EQ(slurp(prefsfolder() + "/Quorvel X Fonts"), slurp(app + "/Quorvel X Fonts"));
    EXPECT_EQ(setresdir, dirid(prefsfolder()));
    ASSERT_NE(setresfid, kResClosed);

    auto list = forkresources(settingsspec());
    EXPECT_TRUE(has(list, "CONF", 0));
    // The id depends on the first letter: "CONN" is the one name here with a capital C and is
    // looked up as 3, the others as 0.
    for (const char* type : {"CONN", "SOCK", "Fsiz", "BRCK", "ANSB", "TMZO", "NETD"})
        EXPECT_TRUE(has(list, type, type[0] == 'C' ? 3 : 0)) << type;
    EXPECT_TRUE(has(list, "DEFG", 0) && has(list, "DEFG", 1));
    EXPECT_EQ(count(list, "Cmap"), 9);
    EXPECT_EQ(count(list, "WIND"), 3);
    for (int16_t id = 128; id <= 131; id++)
        EXPECT_TRUE(has(list, "STR ", id)) << id;
    EXPECT_GE(count(list, "str "), 7);
    // 'CONF' 2 is the global record. A start alone does not write it; saveglobalconfig does.
    EXPECT_FALSE(has(list, "CONF", 2));

    // get1resource searches just the current resource file, so the settings file must be made
    // current first. Otherwise a resource of the same type and id in another open file could
    // answer.
    useresfile(setresfid);
    Handle h = get1resource(rtype("CONF"), 0);
    ASSERT_NE(h, nullptr);
    // Stops the test on a wrong size, so that the reads of bytes 0 to 3 below stay inside the
    // record.
    ASSERT_EQ(gethandlesize(h), kSessionSettingsSize);
    EXPECT_EQ(getbe16(hptr(h)), 57);
    EXPECT_EQ(getbe16(hptr(h) + 2), 1);
    releaseresource(h);
}

TEST_F(SettingsFile, SecondStartReadsTheFileBackUnchanged)
{
    start();
    globalsettings.quitonclose = 1;
    globalsettings.drawantialiassize = 14;
    ASSERT_EQ(saveglobalconfig(), 0);
    // Saving also closes the settings file, so its bytes on disk are final when they are read
    // next.
    EXPECT_EQ(setresfid, kResClosed);
    // The "._" companion beside the settings file holds its resource fork, which is where the
    // settings are; the file of the plain name is the data fork.
    std::string before = slurp(prefsfolder() + "/._Quorvel Settings");
    // Without this check a missing companion would read as empty both times and the final
    // comparison would pass for nothing.
    ASSERT_FALSE(before.empty());
    stop();

    start();
    // The start carries the saved field of the record over into the separate global quitonclose.
    EXPECT_EQ(quitonclose, 1);
    EXPECT_EQ(globalsettings.drawantialiassize, 14);
    EXPECT_EQ(globalsettings.globversion, 27);
    // Closing first lets anything the second start changed reach the disk, so the comparison would
    // show it.
    closesettings();
    EXPECT_EQ(slurp(prefsfolder() + "/._Quorvel Settings"), before);
}

TEST_F(SettingsFile, GlobalRecordAbsentThenWrittenAtVersion27)
{
    start();
    // With no global record in the file, these are the defaults a start supplies.
    EXPECT_EQ(quitonclose, 0);
    EXPECT_EQ(globalsettings.drawantialiassize, 12);
    EXPECT_EQ(notifynewquorversion, 1);
    EXPECT_EQ(addtxtsuffix, 1);
    // A position no screen can show. After the save and the restart it comes back as v = 100 and h
    // = 60 instead of -5000.
    globalsettings.preferencesloc = Point{-5000, -5000};
    ASSERT_EQ(saveglobalconfig(), 0);
    stop();
    start();
    EXPECT_EQ(globalsettings.preferencesloc.v, 100); // off every screen
    EXPECT_EQ(globalsettings.preferencesloc.h, 60);
    useresfile(setresfid);
    Handle h = get1resource(rtype("CONF"), 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gethandlesize(h), kGlobalSettingsSize);
    EXPECT_EQ(getbe16(hptr(h) + 10), 27);
    releaseresource(h);
}

TEST_F(SettingsFile, ModemMacroIsCopiedIntoASettingsFileWithout)
{
    start();
    useresfile(setresfid);
    Handle h = get1resource(rtype("CONN"), 3);
    ASSERT_NE(h, nullptr);
    // The order matters: removing takes the handle out of the file's map and leaves it to the
    // caller, who then frees it. Freed first, it would still be listed in the map. The update
    // writes the shortened map, so the next start finds a file without 'CONN' 3.
    removeresource(h);
    disposehandle(h);
    updateresfile(setresfid);
    stop();
    start();
    EXPECT_NE(modemmacroh, nullptr);
    EXPECT_TRUE(has(forkresources(settingsspec()), "CONN", 3));
}

// The changed bit normally belongs to a resource in memory. Here it is already set in the file
// when the program reads it, and the handles kept from that file must still be valid once it is
// closed.
TEST_F(SettingsFile, ResourcesStoredAsChangedOutliveTheSettingsFile)
{
    start();
    useresfile(setresfid);
    static const uint8_t empty[1] = {0};
    addresource(newhandlefrom("\0\0\0\0\0\0\0\0", 8), rtype("CONN"), 2, empty);
    updateresfile(setresfid);
    // Taken while the program runs, because the folder globals it is built from are set by the
    // start.
    FileSpec spec = settingsspec();
    // The program must have let go of the file before its fork is edited from outside; otherwise
    // its own map in memory could be written over the edit.
    stop();
    std::string fork;
    ASSERT_EQ(readresourcefork(spec, &fork), noErr);
    for (auto [type, id] : {std::pair<const char*, int16_t>{"CONN", 2}, {"CONN", 3}, {"BRCK", 0}})
        setstoredattrs(fork, type, id, resChanged);
    ASSERT_EQ(writeresourcefork(spec, fork), noErr);

    start();
    closesettings();
    for (Handle h : {launchmacro, modemmacroh, brackhand}) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(homeresfile(h), -1) << "no file owns it any more";
    }
    // The 8 bytes added above as 'CONN' 2 are still there at full length after the file was
    // closed.
    EXPECT_EQ(gethandlesize(launchmacro), 8u);
    getglobalconf(); // frees what the first reading kept
    openlaunchres();
    EXPECT_EQ(launchmacro, nullptr);
}

TEST_F(SettingsFile, ResourcesChangedInMemoryAreCopiedWhenTheFileKeepsThem)
{
    start();
    useresfile(setresfid);
    Handle modem = get1resource(rtype("CONN"), 3);
    ASSERT_NE(modem, nullptr);
    // A copy of the bytes, since the handle belongs to the settings file and cannot be relied on
    // once that is closed.
    const std::string bytes(reinterpret_cast<char*>(hptr(modem)), gethandlesize(modem));
    changedresource(modem); // not yet written: the file must keep this handle
    getglobalconf();
    closesettings();
    // The handle in modemmacroh must outlive the file, so it has to be a copy of its own with the
    // same contents.
    ASSERT_NE(modemmacroh, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hptr(modemmacroh)), gethandlesize(modemmacroh)), bytes);
}

TEST_F(SettingsFile, StartRemovesTemporariesOfSavesKilledMidway)
{
    start();
    stop();
    // The name is a dot, then the companion's name "._Quorvel Settings", then a dot and six
    // characters: a leftover from writing the resource fork.
    const std::string stale = prefsfolder() + "/.._Quorvel Settings.k1LLd9";
    std::ofstream(stale) << "half a settings file";
    timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    // Puts the access and modification times 3600 seconds back, so the leftover is an hour old.
    // What happens to a fresh one is not tested here.
    old[0].tv_sec -= 3600;
    old[1] = old[0];
    ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    start();
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
    // The cleanup must take the leftover and spare the settings file itself.
    EXPECT_EQ(access(settingspath().c_str(), F_OK), 0);
}

TEST_F(SettingsFile, OpenSettingsTwiceOnlyMakesItCurrent)
{
    start();
    int16_t ref = setresfid;
    // Makes another file current, so that the check of curresfile() below shows opensettings()
    // switching back and not merely leaving things as they were.
    useresfile(appresfid);
    EXPECT_EQ(opensettings(), 0);
    EXPECT_EQ(setresfid, ref);
    EXPECT_EQ(curresfile(), ref);
    closesettings();
    EXPECT_EQ(setresfid, kResClosed);
    EXPECT_EQ(opensettings(), 0);
    EXPECT_NE(setresfid, kResClosed);
}

// ---- the open/close discipline ----

class Discipline : public ConfigEnv {
protected:
    FileSpec doc;
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        // The length 5 keeps the terminating zero in the resource: four letters and the zero.
        // Without it the string would end at the fourth letter.
        doc = makedoc(documents, "Doc", {{"LHST", 0, std::string("host\0", 5)}});
        // The start leaves a session in emdp; usedoc then ties it to the document just made, which
        // the tests below reopen and close.
        s = emdp;
        usedoc(s, doc);
    }
};

TEST_F(Discipline, WritersAndReadersBracketTheirAccess)
{
    // With openonce at 0, closeconfig really closes the document. With it at 1, further down, the
    // document stays open after the close, but read-only.
    s->settings.openonce = 0;
    ASSERT_EQ(reopenconfig(s, fsRdWrPerm, 0, 0), 0);
    // docresfile holds the reference number unsigned, so it is cast back to int16_t before it is
    // compared or passed to the resource calls.
    int16_t ref = int16_t(s->docresfile[0]);
    EXPECT_EQ(curresfile(), ref);
    EXPECT_EQ(updateconfig(s), 0);
    EXPECT_EQ(closeconfig(s, 0), 0);
    EXPECT_EQ(s->docresfile[0], kClosedResFile);

    s->settings.openonce = 1;
    ASSERT_EQ(reopenconfig(s, fsRdPerm, 0, 0), 0);
    EXPECT_EQ(closeconfig(s, 0), 0);
    ASSERT_NE(s->docresfile[0], kClosedResFile);
    EXPECT_TRUE(readonly(int16_t(s->docresfile[0])));
    useresfile(int16_t(s->docresfile[0]));
    EXPECT_NE(get1resource(rtype("CONF"), 0), nullptr);
    // A second reopen closes the read-only copy first.
    ASSERT_EQ(reopenconfig(s, fsRdWrPerm, 0, 0), 0);
    EXPECT_FALSE(readonly(int16_t(s->docresfile[0])));
    // Cleared before the last close, so that the file is closed for good and no read-only copy
    // stays behind.
    s->settings.openonce = 0;
    closeconfig(s, 0);
}

TEST_F(Discipline, TheApplicationsOwnFileIsOnlyForgotten)
{
    // Stands for a session whose document is the application's own resource file. Closing it
    // resets the field but must leave the file open, as the whole program reads from it.
    s->docresfile[0] = uint16_t(appresfid);
    EXPECT_EQ(reopenconfig(s, fsRdWrPerm, 0, 0), 0);
    EXPECT_EQ(int16_t(s->docresfile[0]), appresfid);
    EXPECT_EQ(closeconfig(s, 0), 0);
    EXPECT_EQ(s->docresfile[0], kClosedResFile);
    useresfile(appresfid);
    EXPECT_NE(get1resource(rtype("WIND"), 0), nullptr); // still open
}

TEST_F(Discipline, AMissingDocumentFallsBackToTheApplication)
{
    ctopstr("Gone", s->settings.docname, sizeof s->settings.docname);
    // The last argument chooses what a failure leaves behind. With 0 the field stays closed; with
    // 1 the application's file and folder are put in place, yet the result is still -1, so a
    // caller cannot tell the two apart by the return value.
    EXPECT_EQ(reopenconfig(s, fsRdPerm, 0, 0), -1);
    EXPECT_EQ(s->docresfile[0], kClosedResFile);
    EXPECT_EQ(reopenconfig(s, fsRdPerm, 0, 1), -1);
    EXPECT_EQ(int16_t(s->docresfile[0]), appresfid);
    EXPECT_EQ(s->docdirid, appdir);
    s->docresfile[0] = kClosedResFile;
}

TEST_F(Discipline, ASessionWithoutDocumentUsesTheSettingsFile)
{
    s->unsaved = 1;
    // Closed first, so that reopenconfig has to open the settings file itself.
    closesettings();
    // The third argument picks the file: 0 is the document in docresfile[0], 1 the text file in
    // docresfile[1].
    EXPECT_EQ(reopenconfig(s, fsRdPerm, 1, 0), -1); // no text file yet
    ASSERT_EQ(reopenconfig(s, fsRdPerm, 0, 0), 0);
    // The session shares the settings file's reference number and opens no second one. Closing the
    // session's side therefore closes the settings file as well, and both variables must end up
    // marked closed.
    EXPECT_EQ(int16_t(s->docresfile[0]), setresfid);
    EXPECT_EQ(closeconfig(s, 0), 0);
    EXPECT_EQ(setresfid, kResClosed);
    EXPECT_EQ(s->docresfile[0], kClosedResFile);
}

TEST_F(Discipline, TheTextFileIsCreatedAndKeptOpenReadOnly)
{
    ctopstr("Doc Text", s->settings.textfile.name, sizeof s->settings.textfile.name);
    ASSERT_EQ(reopenconfig(s, fsRdWrPerm, 1, 0), 0);
    EXPECT_EQ(modeof(documents + "/Doc Text"), 0600u);
    EXPECT_EQ(closeconfig(s, 1), 0);
    ASSERT_NE(s->docresfile[1], kClosedResFile);
    EXPECT_TRUE(readonly(int16_t(s->docresfile[1])));
    // closeconfig left the file open for reading, so the test closes it directly and then marks
    // the field, which would otherwise hold a stale reference number.
    closeresfile(int16_t(s->docresfile[1]));
    s->docresfile[1] = kClosedResFile;
}

TEST_F(Discipline, StringResourcesReopenTheDocument)
{
    s->settings.openonce = 0;
    uint8_t text[256];
    ctopstr("ls -l", text, sizeof text);
    EXPECT_EQ(savestrres(text, 133, 1), 0);
    // savestrres opened the document for the write and closed it again by itself; getstrres below
    // does not need it open either.
    EXPECT_EQ(s->docresfile[0], kClosedResFile);
    uint8_t back[256];
    EXPECT_EQ(getstrres(back, 133, 1), 1);
    // Compares the length byte along with the text: for "ls -l" that is 5 + 1 = 6 bytes.
    EXPECT_EQ(std::memcmp(back, text, size_t(text[0]) + 1), 0);
    // An id that is not there returns 0 and also empties the buffer, so text from an earlier call
    // cannot be mistaken for a result.
    EXPECT_EQ(getstrres(back, 199, 1), 0);
    EXPECT_EQ(back[0], 0);
}

// ---- copies ----

TEST_F(SettingsFile, CopyFromTheSettingsFileKeepsGlobalsBehind)
{
    start();
    useresfile(setresfid);
    // Puts into the settings file resources of both sorts, those a new document should receive and
    // those it should not. The types checked below but not listed here, such as 'SOCK' and 'Cmap',
    // were put there by the first start.
    for (auto [type, id] : std::vector<std::pair<const char*, int16_t>>{{"CONF", 2},
                                                                        {"CONF", 5},
                                                                        {"CONF", 1},
                                                                        {"CONN", 2},
                                                                        {"CONN", 0},
                                                                        {"usro", 0},
                                                                        {"KEYX", 128},
                                                                        {"CLON", 256},
                                                                        {"LHST", 0},
                                                                        {"MAC1", 0},
                                                                        {"str ", 136},
                                                                        {"str ", 141},
                                                                        {"str ", 133}}) {
        Handle h = newhandle(8);
        static const uint8_t empty[1] = {0};
        addresource(h, rtype(type), id, empty);
        if (reserror() != noErr)
            disposehandle(h); // the file has it already (the serial settings, 'CONF' 1)
    }
    updateresfile(setresfid);
    FileSpec doc = makedoc(documents, "New", {});
    int16_t to = fspopenresfile(doc, fsRdWrPerm);
    ASSERT_NE(to, -1);
    EXPECT_EQ(copyresourceall(setresfid, to, 0), 0);
    // The target must be closed before forkresources lists it, so that the copied resources are in
    // the file on disk.
    closeresfile(to);
    auto list = forkresources(doc);
    // What a new document takes over. The id counts as well as the type: 'CONN' 0 is copied while
    // 2 and 3 stay behind, and 'str ' 133 is copied while 136 and 141 stay behind.
    EXPECT_TRUE(has(list, "CONF", 0));
    EXPECT_TRUE(has(list, "WIND", 0));
    EXPECT_TRUE(has(list, "CONN", 0));
    EXPECT_TRUE(has(list, "LHST", 0));
    EXPECT_TRUE(has(list, "Fsiz", 0));
    EXPECT_TRUE(has(list, "str ", 133));
    for (auto [type, id] : std::vector<std::pair<const char*, int16_t>>{{"CONF", 2},
                                                                        {"CONF", 5},
                                                                        {"CONF", 1},
                                                                        {"CONN", 2},
                                                                        {"CONN", 3},
                                                                        {"usro", 0},
                                                                        {"KEYX", 128},
                                                                        {"CLON", 256},
                                                                        {"SOCK", 0},
                                                                        {"Cmap", 128},
                                                                        {"BRCK", 0},
                                                                        {"DEFG", 0},
                                                                        {"MAC1", 0},
                                                                        {"str ", 136},
                                                                        {"str ", 141}})
        EXPECT_FALSE(has(list, type, id)) << type << " " << id;
}

TEST_F(SettingsFile, CopyFromADocumentTakesItsOwnMacrosAndMaps)
{
    start();
    // 'KEYX' 128 and a 'Cmap' are copied when the source is a document, although the same types
    // stay behind when the source is the settings file. 'CLON' and 'BRCK' are left out in both
    // cases.
    FileSpec from = makedoc(documents, "From",
                            {{"KEYX", 128, "k"},
                             {"Cmap", 129, std::string(192, 'c')},
                             {"CLON", 256, std::string(12, 0)},
                             {"BRCK", 0, "()"},
                             {"LHST", 0, "h"},
                             {"CONF", 0, std::string(644, 0)}});
    // Runs the copy once in full and once with editonly set, each time into a new empty document.
    // The one difference expected is 'LHST', which comes across when editonly is 0.
    for (int editonly = 0; editonly <= 1; editonly++) {
        FileSpec to = makedoc(documents, editonly ? "ToEdit" : "To", {});
        int16_t source = fspopenresfile(from, fsRdPerm);
        int16_t dst = fspopenresfile(to, fsRdWrPerm);
        EXPECT_EQ(copyresourceall(source, dst, editonly), 0);
        closeresfile(dst);
        closeresfile(source);
        auto list = forkresources(to);
        EXPECT_TRUE(has(list, "KEYX", 128));
        EXPECT_TRUE(has(list, "Cmap", 129));
        EXPECT_TRUE(has(list, "CONF", 0));
        EXPECT_FALSE(has(list, "CLON", 256));
        EXPECT_FALSE(has(list, "BRCK", 0));
        EXPECT_EQ(has(list, "LHST", 0), !editonly);
    }
}

TEST_F(SettingsFile, CopyFileCopiesBothForksExactly)
{
    // The sizes cover an empty file, a single byte, whole multiples of 4096 and, with 5000, one
    // full block and a rest of 904 bytes.
    for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(8192), size_t(5000)}) {
        std::string name = "src" + std::to_string(size);
        // Made first, for its resource fork; the write below then replaces just the data fork.
        makedoc(app, name.c_str(), {{"TEXT", 128, "fork"}});
        std::string data(size, '\0');
        for (size_t i = 0; i < size; i++)
            data[i] = char(i * 7);
        // The stream is a temporary, closed at the end of this statement, so the data is in the
        // file before copyfile reads it.
        std::ofstream(app + "/" + name, std::ios::binary) << data;
        uint8_t sname[64], dname[64];
        ctopstr(name.c_str(), sname, sizeof sname);
        ctopstr(("copy" + std::to_string(size)).c_str(), dname, sizeof dname);
        ASSERT_EQ(copyfile(sname, kMainVolume, dirid(app), dname, kMainVolume, dirid(documents)), 0) << size;
        std::string copy = documents + "/copy" + std::to_string(size);
        EXPECT_EQ(slurp(copy), data);
        EXPECT_EQ(modeof(copy), 0600u);
        FileSpec cs;
        fsspecfrompath(copy, &cs);
        auto list = forkresources(cs);
        EXPECT_TRUE(has(list, "TEXT", 128));
        FinderInfo fi;
        getfinderinfo(cs, &fi);
        EXPECT_EQ(fi.type, kQuorCreator);
        // An existing target is refused and left alone.
        EXPECT_EQ(copyfile(sname, kMainVolume, dirid(app), dname, kMainVolume, dirid(documents)), -1);
        EXPECT_EQ(slurp(copy), data);
    }
    // No temporary is left behind, and a missing source copies nothing.
    uint8_t missing[64], target[64];
    ctopstr("missing", missing, sizeof missing);
    ctopstr("target", target, sizeof target);
    EXPECT_EQ(copyfile(missing, kMainVolume, dirid(app), target, kMainVolume, dirid(documents)), -1);
    // A mode of 0 means the path does not exist: the failed copy has not created its target.
    EXPECT_EQ(modeof(documents + "/target"), 0u);
    for (const char* leaf : {"/.~copy0.tmp", "/.~copy4096.tmp", "/.~target.tmp"})
        EXPECT_EQ(modeof(documents + leaf), 0u) << leaf;
    // Names that are not plain leaves never reach the file system.
    uint8_t bad[64];
    ctopstr("../escape", bad, sizeof bad);
    EXPECT_EQ(copyfile(bad, kMainVolume, dirid(app), target, kMainVolume, dirid(documents)), -1);
}

TEST_F(SettingsFile, ApplicationPathStampIsAddedToDocuments)
{
    start();
    std::string sessions = documents + "/Quorvel/Sessions";
    std::ofstream(sessions + "/notes.txt") << "text\r";
    std::ofstream(sessions + "/.hidden") << "x";
    mkdir((sessions + "/sub").c_str(), 0755);
    // The path global and the handle made from it must agree. The old handle is freed before the
    // variable is overwritten, as it could not be reached afterwards.
    std::snprintf(apppath, sizeof apppath, "%s", "/opt/quorvel");
    disposehandle(apppathhandle);
    apppathhandle = makeapppathhandle(apppath);
    doupdateallusros();
    FileSpec notes;
    fsspecfrompath(sessions + "/notes.txt", &notes);
    EXPECT_TRUE(has(forkresources(notes), "usro", 0));
    EXPECT_EQ(slurp(sessions + "/notes.txt"), "text\r"); // the data fork is untouched
    // A hidden file is passed over: no companion with a resource fork has appeared beside it.
    EXPECT_EQ(modeof(sessions + "/._.hidden"), 0u);
    int16_t ref = fspopenresfile(notes, fsRdPerm);
    useresfile(ref);
    Handle h = get1resource(rtype("usro"), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gethandlesize(h), kUsroSize);
    char path[kUsroSize];
    // Copies the path out of the record into a buffer of its own, so it no longer depends on the
    // handle, which goes with the file.
    usropath(h, path, sizeof path);
    EXPECT_STREQ(path, "/opt/quorvel");
    closeresfile(ref);
}

TEST(UsroPath, IsBoundedByTheRecord)
{
    // The path starts at byte 4 of the record, so a 10-byte record leaves room for exactly the six
    // letters and no zero. usropath must stop at the end of the handle and terminate the output
    // itself.
    Handle h = newhandle(10);
    std::memcpy(hptr(h) + 4, "abcdef", 6); // no terminator inside the record
    char out[64];
    usropath(h, out, sizeof out);
    EXPECT_STREQ(out, "abcdef");
    // Three bytes end before the path would begin, so the result must be empty. A plain
    // subtraction, 3 - 4, would be below zero.
    sethandlesize(h, 3);
    usropath(h, out, sizeof out);
    EXPECT_STREQ(out, "");
    disposehandle(h);
}

} // namespace

namespace {

using SettingsFallback = ConfigEnv;

TEST_F(SettingsFallback, WithoutAPreferencesFolderTheFileLivesInTheApplicationFolder)
{
    // A plain file where the configuration folder belongs keeps the preferences folder from being
    // created inside it.
    std::ofstream(config) << "not a folder";
    start();
    EXPECT_EQ(setresdir, dirid(app));
    ASSERT_NE(setresfid, kResClosed);
    EXPECT_NE(setresfid, appresfid);
    EXPECT_EQ(modeof(app + "/Quorvel Settings"), 0600u);
}

TEST_F(SettingsFallback, WithNoSettingsFileAnywhereTheApplicationServes)
{
    std::ofstream(config) << "not a folder";
    // A folder under the companion's name blocks the second choice too, so the application's own
    // resource file is what remains.
    mkdir((app + "/._Quorvel Settings").c_str(), 0700); // no fork can be read or made
    start();
    EXPECT_EQ(setresfid, appresfid);
    // Opening counts as a success in this state and makes the application's file current, so
    // callers need no special case for it.
    EXPECT_EQ(opensettings(), 0);
    EXPECT_EQ(curresfile(), appresfid);
    closesettings(); // the application's file stays open
    useresfile(appresfid);
    EXPECT_NE(get1resource(rtype("WIND"), 0), nullptr);
    // Later openings find the application's file again, with no error.
    EXPECT_EQ(opensettings(), 0);
    EXPECT_EQ(setresfid, appresfid);
}

TEST_F(SettingsFallback, ABrokenSettingsFileIsLeftAloneAndAnotherIsUsed)
{
    // The folders are made by hand because the broken file has to be in place before the first
    // start.
    mkdir(config.c_str(), 0700);
    mkdir(prefsfolder().c_str(), 0700);
    std::ofstream(settingspath()) << "";
    // 300 bytes that do not form a valid resource fork. The start must neither repair nor
    // overwrite them; it turns to a settings file in the application folder instead.
    std::ofstream(prefsfolder() + "/._Quorvel Settings", std::ios::binary) << std::string(300, '\x5A');
    start();
    EXPECT_EQ(slurp(prefsfolder() + "/._Quorvel Settings"), std::string(300, '\x5A'));
    EXPECT_NE(setresfid, kResClosed);
    EXPECT_EQ(setresdir, dirid(app));
}

} // namespace
