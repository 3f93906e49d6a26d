// The file choosers, driven through the widgets of Qt's own file dialog.
#include "menus/menus.h"

#include "config/globalconfig.h"
#include "config/settingsfile.h"
#include "core/mainloop.h"
#include "core/timer.h"
#include "dialogs/dialogs.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/navigation.h"
#include "platform/resources.h"
#include "support/peers.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace {

// What a test does with the dialog once it shows, and what it saw.
struct Drive {
    // The script calls this on each run until it returns true, then clears it, so an action that
    // returns false gets another try with a fresh snapshot.
    std::function<bool(QFileDialog*)> act; // true once done
    std::string directory, filename, title;
    std::vector<std::string> shown;
    // Zero until the first run of the script. It is set once per Drive, so a test that opens
    // several choosers spends one allowance of 1200 ticks on them all.
    uint32_t deadline = 0;
};
// The script is a plain function installed with a null argument, so it finds the running test's
// Drive here. SetUp points it at the fixture's member and TearDown clears it.
Drive* drive = nullptr;

// Runs repeatedly while a chooser is up. Each run first records what the dialog shows, then checks
// the deadline, then lets the test act, so an action can rely on the Drive's fields being current.
void script(void* qdialog, void*)
{
    auto* dlg = static_cast<QFileDialog*>(qdialog);
    if (!drive)
        return;
    if (!drive->deadline)
        drive->deadline = tickcount() + 1200;
    drive->directory = dlg->directory().absolutePath().toStdString();
    drive->title = dlg->windowTitle().toStdString();
    if (auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit"))
        drive->filename = edit->text().toStdString();
    // What the list shows, once the folder has been read.
    drive->shown.clear();
    // Rows are counted under the view's root index, which is the folder on show, not the top of
    // the model. An empty result may just mean that the folder has not been read yet.
    if (auto* view = dlg->findChild<QListView*>("listView"))
        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); r++)
            drive->shown.push_back(view->model()->index(r, 0, view->rootIndex()).data().toString().toStdString());
    // The chooser runs its own modal loop inside the test's call, so without this a dialog nobody
    // closes would hang the whole run. Rejecting it ends the loop, and the early return keeps the
    // action off a dialog that is closing.
    if (tickcount() > drive->deadline) {
        ADD_FAILURE() << "the chooser was left open";
        dlg->reject();
        return;
    }
    // Cleared here and not by the action itself, which would destroy its own closure while still
    // running.
    if (drive->act && drive->act(dlg))
        drive->act = nullptr;
}

// Types a name into the dialog's name field and presses its default button.
bool choosename(QFileDialog* dlg, const char* name)
{
    // These are the object names Qt gives the widgets of its own dialog. If either is missing the
    // result is false, and the script tries again on its next run.
    auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
    auto* box = dlg->findChild<QDialogButtonBox*>("buttonBox");
    if (!edit || !box)
        return false;
    // As a user does: a click beside the list's items drops a file chosen
    // before, then the name field names the file.
    if (auto* view = dlg->findChild<QListView*>("listView"))
        view->clearSelection();
    edit->setText(name);
    // The button is found by its role because its label differs between opening, saving and
    // choosing a folder.
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
            b->click();
            return true;
        }
    return false;
}

bool listed(const Drive& d, const std::string& name)
{
    return std::find(d.shown.begin(), d.shown.end(), name) != d.shown.end();
}

struct Choosers : ::testing::Test {
    testpeers::TempDir dir;
    int32_t folder = 0;
    Drive d;
    NavScript saved = nullptr;
    void* savedarg = nullptr;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a chooser lists the folder.
        std::ofstream(dir.path + "/notes.txt") << "text";
        std::ofstream(dir.path + "/data.bin") << "bytes";
        mkdir((dir.path + "/sub").c_str(), 0700);
        folder = folderidforpath(dir.path);
        drive = &d;
        saved = getnavscript(&savedarg);
        setnavscript(script, nullptr);
    }
    void TearDown() override
    {
        // The earlier script goes back before the pointer is cleared. Both must happen here, since
        // the Drive is a member and dies with the fixture.
        setnavscript(saved, savedarg);
        drive = nullptr;
    }
    std::string name(const FileDialogReply& r)
    {
        // The name is a Pascal string: byte 0 holds the length and the text follows without a
        // terminator. "notes.txt" is a 9 and then nine characters.
        return std::string(reinterpret_cast<const char*>(r.name + 1), r.name[0]);
    }
};

} // namespace

TEST_F(Choosers, OpenStartsInTheGivenFolderAndReturnsTheChosenFile)
{
    d.act = [](QFileDialog* dlg) { return choosename(dlg, "notes.txt"); };
    FileDialogReply reply;
    reply.parid = folder;
    EXPECT_EQ(querygetfile(&reply, -1, nullptr), 1);
    EXPECT_EQ(d.directory, dir.path);
    EXPECT_EQ(reply.good, 1);
    EXPECT_EQ(reply.parid, folder);
    EXPECT_EQ(name(reply), "notes.txt");
    EXPECT_EQ(modaldialog, 0) << "restored";
}

TEST_F(Choosers, ATypeListShowsOnlyThoseFiles)
{
    const OSType text[] = {fourcc("TEXT")};
    d.act = [this](QFileDialog* dlg) {
        // Waiting for a file that should be listed gives the later check on data.bin its meaning:
        // an unread folder would lack that file too.
        if (!listed(d, "notes.txt"))
            return false; // the folder is still being read
        dlg->reject();
        return true;
    };
    FileDialogReply reply;
    reply.parid = folder;
    EXPECT_EQ(querygetfile(&reply, 1, text), 0);
    EXPECT_TRUE(listed(d, "notes.txt"));
    EXPECT_TRUE(listed(d, "sub")) << "folders stay, to walk into";
    EXPECT_FALSE(listed(d, "data.bin"));
    EXPECT_EQ(reply.good, 0) << "cancelled";
}

TEST_F(Choosers, AnEmptyReplyStartsInTheDefaultFolder)
{
    int32_t was = curdir;
    // The subfolder is made the default so that the start folder can be told apart from the one
    // the other tests pass in the reply.
    curdir = folderidforpath(dir.path + "/sub");
    d.act = [](QFileDialog* dlg) {
        dlg->reject();
        return true;
    };
    FileDialogReply reply;
    querygetfile(&reply, -1, nullptr);
    EXPECT_EQ(d.directory, dir.path + "/sub");
    curdir = was;
    // A null reply is refused with -1, distinct from 0 for a cancelled chooser. The action is used
    // up by now, so a chooser opened here would stay until the deadline and fail the test.
    EXPECT_EQ(querygetfile(nullptr, -1, nullptr), -1);
}

TEST_F(Choosers, SaveProposesTheTextSuffix)
{
    // The suffix is added only when the setting is on, the type is TEXT and the name has no suffix
    // yet: "memo" becomes "memo.txt", while "host.edit", the "3278" session and "memo" with the
    // setting off stay as given.
    struct Case {
        const char* given;
        OSType type;
        uint16_t setting;
        const char* proposed;
        uint16_t added;
    } cases[] = {
        {"memo", fourcc("TEXT"), 1, "memo.txt", 1},       {"log.txt", fourcc("TEXT"), 1, "log.txt", 0},
        {"host.edit", fourcc("TEXT"), 1, "host.edit", 0}, {"session", fourcc("3278"), 1, "session", 0},
        {"memo", fourcc("TEXT"), 0, "memo", 0},
    };
    uint16_t saved = addtxtsuffix;
    for (const Case& c : cases) {
        addtxtsuffix = c.setting;
        // Set anew for each case because the script drops an action once it succeeds. The script
        // has filled in d.filename just before the call, so it holds this case's proposal.
        d.act = [this](QFileDialog* dlg) {
            // The proposed name is taken as it is.
            return choosename(dlg, d.filename.c_str());
        };
        uint8_t n[64];
        n[0] = uint8_t(std::strlen(c.given));
        std::memcpy(n + 1, c.given, n[0]);
        FileDialogReply reply;
        reply.parid = folder;
        const uint8_t prompt[] = "\x08Save as:";
        EXPECT_EQ(queryputfile(prompt, n, &reply, c.type), 1) << c.given;
        EXPECT_EQ(d.filename, c.proposed) << c.given;
        EXPECT_EQ(d.title, "Save as:");
        EXPECT_EQ(reply.suffixadded, c.added) << c.given;
        EXPECT_EQ(name(reply), c.proposed) << c.given;
        EXPECT_EQ(reply.parid, folder);
    }
    addtxtsuffix = saved;
}

// A name that is taken is asked about in our own question; Cancel goes back to the chooser.
TEST_F(Choosers, SaveOverAnExistingFileAsksFirst)
{
    int shown = 0;
    // Start-up in an earlier test of this process may have the file open, its
    // resources in use (the splash's picture): it stays open then.
    Handle probe = getresource(fourcc("STR#"), 128);
    const int16_t before = probe ? homeresfile(probe) : int16_t(-1);
    int16_t ref = openresfilepath(applicationresourcepath(), fsRdPerm);
    ASSERT_GT(ref, 0);
    // Run 1 picks notes.txt, which SetUp created, and returns false so that the action is kept.
    // Run 2 picks other.txt, which is not there, and ends it.
    d.act = [&](QFileDialog* dlg) {
        shown++;
        choosename(dlg, shown == 1 ? "notes.txt" : "other.txt");
        return shown >= 2; // the second chooser gets a name too
    };
    ModalDialogScript saved;
    void* savedarg;
    saved = getmodaldialogscript(&savedarg);
    // Static because the lambda below is passed as a plain function pointer and can capture
    // nothing.
    static std::string asked;
    setmodaldialogscript(
        [](WindowPtr dlg, int16_t* item, void*) {
            Str255 t;
            getdialogitemtext(dlg, 3, t);
            asked.assign(reinterpret_cast<char*>(t + 1), t[0]);
            *item = 2; // Cancel: do not replace
            return true;
        },
        nullptr);
    uint8_t n[64] = "\x05notes";
    FileDialogReply reply;
    reply.parid = folder;
    EXPECT_EQ(queryputfile(nullptr, n, &reply, fourcc("TEXT")), 1);
    setmodaldialogscript(saved, savedarg);
    EXPECT_EQ(name(reply), "other.txt");
    EXPECT_NE(asked.find("notes.txt"), std::string::npos) << asked;
    // A ref equal to the earlier one belongs to whoever opened the file first, and closing it
    // would take away resources still in use.
    if (ref != before)
        closeresfile(ref);
}

TEST_F(Choosers, SelectDirectoryGivesTheFolderAndMakesItTheDefault)
{
    d.act = [](QFileDialog* dlg) { return choosename(dlg, "sub"); };
    int16_t vol = kMainVolume;
    int32_t id = folder;
    // Both arguments go in as the start folder and come back as the chosen one, so the checks
    // below read the changed values.
    EXPECT_EQ(SelectDirectory(&vol, &id), 1);
    EXPECT_EQ(d.directory, dir.path);
    EXPECT_EQ(pathforfolderid(vol, id), dir.path + "/sub");
    EXPECT_EQ(curdir, id);
}

// While a chooser is up the program's timers keep firing.
int fired = 0;
void fire(intptr_t)
{
    fired++;
}

TEST_F(Choosers, TimersRunWhileAChooserIsUp)
{
    fired = 0;
    tk_cur = 2; // start-up is done
    TimerRecord* t = tm_alloc();
    tm_tset(2, fire, 0, t);
    d.act = [](QFileDialog* dlg) {
        // The chooser is kept up until the timer has fired. If timers stood still during the modal
        // loop, the script's deadline would close it and report the failure.
        if (!fired)
            return false;
        dlg->reject();
        return true;
    };
    FileDialogReply reply;
    reply.parid = folder;
    querygetfile(&reply, -1, nullptr);
    EXPECT_EQ(fired, 1);
    // The timer is cleared before its record is freed, so that no timer still refers to the
    // record.
    tm_clear(t);
    tm_free(t);
}
