// The SCP settings and SCP transfer dialogs on a real X display (Xvfb) over a
// fixture session, captured and compared with the golden images in
// tests/fixtures/dialogs.  Missing X tools fail the test.
#include "app/documents.h"
#include "support/golden.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "app/settingsfixture.h"
#include "support/peers.h"
#include "support/xvfb.h"
#include "app/sessiondocument.h"
#include "transfer/scp.h"
#include "transfer/transferdialogs.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Puts the two SCP dialogs of an opened session on a virtual display and compares a capture of
// each with its golden image. SetUp brings up the display, a private home and the program, then
// leaves the session in s. A test gives the event loop two seconds, opens its dialog through the
// program's own call and hands shoot the global that should now hold the window. TearDown reads
// the same globals, so a dialog is disposed of before the settings close even when a check failed
// half way.
struct ScpOnDisplay : ::testing::Test {
    xtest::Display display;
    testpeers::TempDir dir;
    SessionRecord* s = nullptr;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"import", "imagemagick"}}));
        // Both are set before startup, so that what it looks up under the home or config folder
        // comes from the temporary one.
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        std::string doc = dir.path + "/Fixture";
        ASSERT_TRUE(writesessiondocument(doc, [](SessionSettings& c) {
            c.oconntype = 5;
            c.openconnects = 0;
            c.scpsendopt1 = 1;
        }));
        static char arg0[] = "quorvel";
        // Static storage keeps the argument strings valid after SetUp returns, whatever startup
        // keeps of them.
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        ASSERT_EQ(opendocumentpath(doc.c_str(), 0), 0);
        // A newly opened session is the last in conns, hence the count less one.
        s = conns[conncount - 1];
        ASSERT_NE(s->termwindow, nullptr);
    }
    void TearDown() override
    {
        for (WindowPtr w : {scpconfdial, scpdial})
            if (w)
                if (ModelessDialogRecord* r = mdialogfind(w))
                    mdialogdispose(r);
        closesettings(s);
    }
    void shoot(const std::string& title, const std::string& golden, WindowPtr* global)
    {
        auto pass = [] { runpass(); };
        // The global is checked first, so a dialog that never opened fails at once and not after
        // the 20 second search.
        ASSERT_NE(*global, nullptr) << "no dialog came up";
        std::string id = xtest::findwindow(title, 20, pass);
        ASSERT_FALSE(id.empty()) << "the dialog is not on the display";
        xtest::until(
            2, [] { return false; }, pass); // drawn and painted
        std::string path = dir.path + "/" + golden;
        ASSERT_EQ(xtest::waitfor(xtest::spawn({"import", "-window", id, path}), 30, pass), 0) << "import failed";
        QImage shot(QString::fromStdString(path));
        ASSERT_FALSE(shot.isNull());
        expectsame(shot.convertToFormat(QImage::Format_RGB32),
                   testpeers::sourcedir() + "/tests/fixtures/dialogs/" + golden, 200);
    }
};

TEST_F(ScpOnDisplay, TheScpSettingsDialog)
{
    auto pass = [] { runpass(); };
    xtest::until(
        2, [] { return false; }, pass);
    setscpconf();
    shoot("Preferences ... Fixture", "settings-scp.png", &scpconfdial);
}

TEST_F(ScpOnDisplay, TheScpTransferDialogReceiving)
{
    auto pass = [] { runpass(); };
    xtest::until(
        2, [] { return false; }, pass);
    ScpRequest* r = scprequest(s);
    r->localfolder = "/home/user/Downloads";
    r->remotefolder = "projects/";
    r->remotepath = "notes.txt";
    r->recursive = 1;
    // Shift counts as held for the scpdialog call alone and is released before shoot runs the
    // event loop.
    setinputmodifiers(shiftKey);
    ASSERT_EQ(scpdialog(), 0);
    setinputmodifiers(0);
    shoot("SCP.*", "scp-transfer.png", &scpdial);
}

} // namespace
