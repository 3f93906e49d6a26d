// Where files a host sends with `sz` land, and where files sent by name come
// from: the folder the Transfer settings name, else the desktop's download
// folder (made when missing), in a fresh home with or without Documents and
// Downloads, after a chooser was used, in a session reopened from its
// document, and with MacBinary decoding.  A plain download is one file; a
// folder that cannot take the file stops the sender and says why.
#include "helpers.h"
#include "support/journey.h"
#include "support/randombytes.h"

#include "platform/files.h"
#include "transfer/macbinary.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using journey::Journey;
using journeyhelpers::filetext;

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

using journeyhelpers::findall;

std::string everywhere(const std::string& home, const std::string& name)
{
    std::vector<std::string> found;
    findall(home, name, &found);
    if (exists("/" + name))
        found.push_back("/" + name);
    std::string out;
    for (const std::string& p : found)
        out += " " + p;
    return out.empty() ? " nowhere" : out;
}

// The program started in the test's home (the environment naming no download
// folder) and a shell opened; an empty window when either failed.
journey::Window startshell(journey::Program& app, journey::Desktop& desk)
{
    unsetenv("XDG_DOWNLOAD_DIR");
    app.start(desk);
    if (::testing::Test::HasFatalFailure())
        return journey::Window{};
    return journeyhelpers::newshell();
}

// A file of that name that a failing run put in the root folder goes again.
struct RootGuard {
    std::string name;
    ~RootGuard() { unlink(("/" + name).c_str()); }
};

// A file the host sends with `sz -b` from its folder `src`; the command's status then shows as "sent-N".
void hostsends(const journey::Window& shell, const std::string& src, const std::string& name)
{
    journey::typeline(shell, "cd '" + src + "' && sz -b '" + name + "'; echo sent-$?");
}

struct Landing {
    const char* what;
    bool documents;      // ~/Documents is there
    bool downloads;      // ~/Downloads is there already
    const char* userdir; // user-dirs.dirs names this download folder ("" none)
    const char* lands;   // where the file is to land, below the home
};

void PrintTo(const Landing& l, std::ostream* out)
{
    *out << l.what;
}

class DownloadLanding : public Journey, public ::testing::WithParamInterface<Landing> { };

} // namespace

TEST_P(DownloadLanding, SzLandsInTheDesktopsDownloadFolderAsOneFile)
{
    REQUIRE_PEER("sz", "lrzsz");
    const Landing& c = GetParam();
    const std::string home = desk.home.path;
    if (!c.documents)
        std::filesystem::remove_all(home + "/Documents");
    if (c.downloads)
        std::filesystem::create_directories(home + "/Downloads");
    if (c.userdir[0]) {
        std::filesystem::create_directories(home + "/.config");
        std::ofstream(home + "/.config/user-dirs.dirs")
            << "# written by the test\nXDG_DOWNLOAD_DIR=\"" << c.userdir << "\"\n";
    }
    journey::Window shell = startshell(app, desk);
    ASSERT_TRUE(shell.ok());

    const std::string src = home + "/outgoing", name = "landing-" + std::to_string(getpid()) + ".dat";
    RootGuard guard{name};
    ASSERT_TRUE(std::filesystem::create_directories(src));
    const std::string data = randombytes(70000, 11);
    std::ofstream(src + "/" + name, std::ios::binary) << data;
    hostsends(shell, src, name);
    const std::string want = home + "/" + c.lands + "/" + name;
    EXPECT_TRUE(journey::waituntil(180, [&] { return filetext(want) == data; }))
        << "the file is not whole in " << want << "; it is at:" << everywhere(home, name) << "\n"
        << app.screen();
    EXPECT_TRUE(app.screenholds("sent-0", 60)) << "the host's sz did not end well: " << app.screen();
    EXPECT_FALSE(exists(home + "/" + c.lands + "/._" + name)) << "a second file beside the download";
    EXPECT_FALSE(exists("/" + name)) << "a copy landed in the root folder";
    EXPECT_FALSE(exists(home + "/Documents/" + name)) << "a copy landed in Documents";
}

INSTANTIATE_TEST_SUITE_P(Homes, DownloadLanding,
                         ::testing::Values(Landing{"WithDocumentsWithoutDownloads", true, false, "", "Downloads"},
                                           Landing{"WithoutDocumentsOrDownloads", false, false, "", "Downloads"},
                                           Landing{"WithBoth", true, true, "", "Downloads"},
                                           Landing{"NamedByTheDesktop", true, false, "$HOME/Incoming files",
                                                   "Incoming files"}),
                         [](const ::testing::TestParamInfo<Landing>& i) { return std::string(i.param.what); });

// A session saved as a document (the chooser visiting the Sessions folder)
// and opened again from it still receives into the desktop's download folder.
TEST_F(Journey, SzAfterSavingAndReopeningASessionLandsInDownloads)
{
    REQUIRE_PEER("sz", "lrzsz");
    const std::string home = desk.home.path, downloads = home + "/Downloads";
    journey::Window shell = startshell(app, desk);
    ASSERT_TRUE(shell.ok());
    const std::string sessions = home + "/Documents/Quorvel/Sessions";
    ASSERT_TRUE(exists(sessions)) << "no Sessions folder in a fresh home";
    const std::string doc = sessions + "/receiver";
    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"File", "Save Settings…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::choosefile(shell, doc));
    ASSERT_TRUE(journey::waituntil(30, [&] { return exists(sessions + "/._receiver"); }))
        << "the document was not written";

    const std::string src = home + "/outgoing";
    ASSERT_TRUE(std::filesystem::create_directories(src));
    const std::string first = "saved-" + std::to_string(getpid()) + ".dat",
                      second = "reopened-" + std::to_string(getpid()) + ".dat";
    RootGuard guards[] = {{first}, {second}};
    const std::string one = randombytes(5000, 1), two = randombytes(6000, 2);
    std::ofstream(src + "/" + first, std::ios::binary) << one;
    std::ofstream(src + "/" + second, std::ios::binary) << two;

    hostsends(shell, src, first);
    EXPECT_TRUE(journey::waituntil(120, [&] { return filetext(downloads + "/" + first) == one; }))
        << "after the save it is at:" << everywhere(home, first);
    EXPECT_TRUE(app.screenholds("sent-0", 60)) << app.screen();
    app.stop();

    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}, false));
    journey::Window reopened = journey::findwindow("receiver", 60);
    ASSERT_TRUE(reopened.ok()) << journey::windowtitles();
    ASSERT_TRUE(journey::waituntil(30, [&] { return !app.screen().empty(); })) << app.lasterror;
    hostsends(reopened, src, second);
    EXPECT_TRUE(journey::waituntil(120, [&] { return filetext(downloads + "/" + second) == two; }))
        << "in the reopened session it is at:" << everywhere(home, second);
    EXPECT_TRUE(app.screenholds("sent-0", 60)) << app.screen();
}

// A download folder that cannot take the file: the alert names the path and
// the reason, the host's sz is stopped (it does not end well), and nothing
// is written anywhere.  (The tests run as root, whom permissions do not stop:
// a file where the folder should be stops everyone alike.)
TEST_F(Journey, SzIntoAFolderThatCannotTakeItStopsTheSenderAndSaysWhy)
{
    REQUIRE_PEER("sz", "lrzsz");
    const std::string home = desk.home.path;
    std::ofstream(home + "/Downloads") << "not a folder\n";
    journey::Window shell = startshell(app, desk);
    ASSERT_TRUE(shell.ok());
    const std::string src = home + "/outgoing", name = "refused-" + std::to_string(getpid()) + ".dat";
    RootGuard guard{name};
    ASSERT_TRUE(std::filesystem::create_directories(src));
    std::ofstream(src + "/" + name, std::ios::binary) << randombytes(20000, 3);
    hostsends(shell, src, name);

    // The alert: a second window titled as the application is.
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::answercannotwrite(app));
    ASSERT_TRUE(app.screenholds("sent-", 120)) << app.screen();
    EXPECT_FALSE(app.screenholds("sent-0", 1)) << "the host's sz was told all went well: " << app.screen();
    std::vector<std::string> found;
    findall(home, name, &found);
    EXPECT_EQ(found.size(), 1u) << "written beside the source:" << everywhere(home, name);
    EXPECT_FALSE(exists("/" + name));
    EXPECT_EQ(filetext(home + "/Downloads"), "not a folder\n");
}

// A MacBinary file, decoded as it arrives (decoding is on in a fresh
// session), lands in the download folder under its own name; its resource
// fork and type keep their sidecar.
TEST_F(Journey, SzOfAMacBinaryFileLandsDecodedWithItsFork)
{
    REQUIRE_PEER("sz", "lrzsz");
    const std::string home = desk.home.path, downloads = home + "/Downloads";
    journey::Window shell = startshell(app, desk);
    ASSERT_TRUE(shell.ok());

    const std::string data = "one\rtwo\r", fork = randombytes(300, 4);
    MacBinaryInfo info;
    const std::string inner = "Decoded notes";
    info.name[0] = uint8_t(inner.size());
    std::copy(inner.begin(), inner.end(), info.name + 1);
    info.type = fourcc("TEXT");
    info.creator = fourcc("ttxt");
    info.dataLength = uint32_t(data.size());
    info.resourceLength = uint32_t(fork.size());
    uint8_t header[kMacBinaryHeader];
    macbinarymakeheader(info, header);
    auto padded = [](std::string s) { return s + std::string((128 - s.size() % 128) % 128, '\0'); };
    const std::string bin = std::string(reinterpret_cast<char*>(header), sizeof header) + padded(data) + padded(fork);
    const std::string src = home + "/outgoing", name = "notes-" + std::to_string(getpid()) + ".mbin";
    RootGuard guard{name};
    ASSERT_TRUE(std::filesystem::create_directories(src));
    std::ofstream(src + "/" + name, std::ios::binary) << bin;
    hostsends(shell, src, name);

    const std::string decoded = downloads + "/" + inner;
    EXPECT_TRUE(journey::waituntil(180, [&] { return filetext(decoded) == data; }))
        << "the decoded file is at:" << everywhere(home, inner) << "; the received one at:" << everywhere(home, name);
    EXPECT_TRUE(app.screenholds("sent-0", 60)) << app.screen();
    FinderInfo fi;
    std::string gotfork;
    ASSERT_EQ(appledoubledecode(filetext(downloads + "/._" + inner), &fi, &gotfork), noErr) << "no sidecar";
    EXPECT_EQ(gotfork, fork);
    EXPECT_EQ(fi.type, fourcc("TEXT"));
    EXPECT_EQ(fi.creator, fourcc("ttxt"));
    EXPECT_FALSE(exists(downloads + "/" + name)) << "the MacBinary form was left beside the decoded file";
}
