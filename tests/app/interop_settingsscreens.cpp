// The Session, VT100, Views, Global, Printing, Transfer and ZModem settings dialogs on a real X display
// (Xvfb) over a fixture session, captured and compared with the golden
// images in tests/fixtures/dialogs.  Missing X tools fail the test.
#include "app/documents.h"
#include "support/golden.h"

#include "config/sessionconfig.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "config/settingsfile.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "app/settingsfixture.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "support/peers.h"
#include "support/xvfb.h"
#include "app/sessiondocument.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Each test starts the program on a private X display with a temporary home, opens one session
// document with fixed settings, brings up one settings dialog and compares its picture with a
// stored image. SetUp builds that state and leaves the session in s. The tests hand shoot a title,
// an image name, a function that opens the dialog and the address of the dialog's global. Transfer
// and ZModem also dispose of their dialogs afterwards.
std::string fixture(const std::string& name)
{
    return testpeers::sourcedir() + "/tests/fixtures/dialogs/" + name;
}

struct SettingsOnDisplay : ::testing::Test {
    xtest::Display display;
    testpeers::TempDir dir;
    SessionRecord* s = nullptr;

    void SetUp() override
    {
        // The display comes first because the startup below needs it. The macro is needed too: a
        // fatal failure inside a helper returns only from that helper, and this stops SetUp as
        // well.
        ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"import", "imagemagick"}}));
        // Both variables are set before startup, so the settings paths built from them lead into
        // the temporary directory and not to the user's own files.
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        std::string doc = dir.path + "/Fixture";
        // Fixed values keep the pictures repeatable; a change to one that a dialog shows needs a
        // new stored image.
        ASSERT_TRUE(writesessiondocument(doc, [](SessionSettings& c) {
            c.oconntype = 5;
            c.openconnects = 0;
            c.scrollmax = 5000;
            c.keepalive = 20;
            c.pastepause = 6;
            c.xonbyte = 17;
            c.xoffbyte = 19;
        }));
        static char arg0[] = "quorvel";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        ASSERT_EQ(opendocumentpath(doc.c_str(), 0), 0);
        // The session just opened is the last in the table.
        s = conns[conncount - 1];
        ASSERT_NE(s->termwindow, nullptr);
    }
    void TearDown() override { closesettings(s); }
    // Opens the dialog, lets it be drawn and shown, and compares its picture.
    void shoot(const std::string& title, const std::string& golden, const std::function<void()>& open,
               WindowPtr* global)
    {
        auto pass = [] { runpass(); };
        // The condition is never true, so this runs passes for the whole time limit.
        xtest::until(
            2, [] { return false; }, pass); // the session window settles first
        open();
        // The global is passed by address because open() fills it in; a copy taken by the caller
        // would still hold the old value.
        ASSERT_NE(*global, nullptr) << "no dialog came up";
        std::string id = xtest::findwindow(title, 20, pass);
        ASSERT_FALSE(id.empty()) << "the dialog is not on the display";
        xtest::until(
            2, [] { return false; }, pass); // drawn and painted
        std::string path = dir.path + "/" + golden;
        // Passes go on while the capture runs, so the program can still answer the display.
        ASSERT_EQ(xtest::waitfor(xtest::spawn({"import", "-window", id, path}), 30, pass), 0) << "import failed";
        QImage shot(QString::fromStdString(path));
        ASSERT_FALSE(shot.isNull());
        expectsame(shot.convertToFormat(QImage::Format_RGB32), fixture(golden), 200);
    }
};

} // namespace

TEST_F(SettingsOnDisplay, TheSessionDialog)
{
    shoot(
        "Preferences ... Fixture", "settings-session.png", [] { setwindconf(); }, &wcdial);
}

TEST_F(SettingsOnDisplay, TheVt100Dialog)
{
    shoot(
        "Preferences ... Fixture", "settings-vt100.png", [] { setvtconf(); }, &vtdial);
}

TEST_F(SettingsOnDisplay, TheViewsDialog)
{
    shoot(
        "Preferences ... Fixture", "settings-views.png", [] { setcontrolconf(); }, &controldial);
}

TEST_F(SettingsOnDisplay, TheGlobalDialog)
{
    // This title has no document name, unlike those of the session's dialogs.
    shoot(
        "Preferences ... ", "settings-global.png", [] { setglobalconf(); }, &gcdial);
}

TEST_F(SettingsOnDisplay, TheIndFileDialog)
{
    shoot(
        "Preferences ... Fixture", "settings-indfile.png", [] { setindfileconf(); }, &indfiledial);
}

TEST_F(SettingsOnDisplay, ThePrintingDialog)
{
    shoot(
        "Preferences ... Fixture", "settings-printing.png", [] { setprintconf(); }, &printdial);
}

// The session's close leaves these two to their registry.
void disposetransferdialogs()
{
    // A dialog that was never opened is null here and is skipped.
    for (WindowPtr w : {szdial, szprotodial})
        if (w)
            if (ModelessDialogRecord* r = mdialogfind(w))
                mdialogdispose(r);
}

// The download folder is one every machine has, so that its path draws the same.
TEST_F(SettingsOnDisplay, TheTransferDialog)
{
    s->settings.downvref = kMainVolume;
    s->settings.downdirid = folderidforpath("/tmp");
    shoot(
        "Preferences ... Fixture", "settings-transfer.png", [] { setzconf(); }, &szdial);
    // Reached even when shoot fails, since its assertions return only from shoot.
    disposetransferdialogs();
}

TEST_F(SettingsOnDisplay, TheZModemDialog)
{
    shoot(
        "Preferences ... Fixture", "settings-zmodem.png", [] { setzproto(); }, &szprotodial);
    disposetransferdialogs();
}
