// An alert, a question and the help window on a real X display (Xvfb),
// captured and compared with the golden images in tests/fixtures/dialogs.
// With QUORVEL_WRITE_GOLDEN set (or no golden yet) the capture is written
// there instead, to be looked at and kept.  Missing X tools fail the test.
#include "dialogs/dialogs.h"

#include "actions/fkeypalette.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "menus/menus.h"
#include "dialogs/ondisplay.h"

#include "config/settingsfile.h"
#include "dialogs/answerhook.h"
#include "platform/files.h"
#include "support/peers.h"
#include "terminal/match.h"
#include "textwin/findpalette.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <cstring>

using ondisplay::DialogsOnDisplay;
using ondisplay::fixture;

TEST_F(DialogsOnDisplay, AnAlert)
{
    shoot("Quorvel", "alert.png", [] { error("The connection to \xD2host.example\xD3 was refused."); });
}

TEST_F(DialogsOnDisplay, AQuestion)
{
    char answer[256] = "guest";
    shoot("Quorvel", "query.png", [&] { querytext("User name for host.example:", answer, nullptr, 0); });
}

TEST_F(DialogsOnDisplay, TheHelpWindow)
{
    shoot("Help", "help.png",
          [] { helpdialog("Configure Terminal Session Help", nullptr, nullptr, 1000, nullptr, "\"Host\":"); });
}

// ---- The option dialogs, the palettes and the settings dialogs ----

namespace {

// A modeless window: titled so the display can find it, drawn through the
// program's own dispatch, captured and compared.
void shootwindow(DialogsOnDisplay* t, WindowPtr w, const std::string& title, const std::string& golden,
                 bool dispatch = true)
{
    ASSERT_NE(w, nullptr);
    for (int i = 0; dispatch && i < 10; i++)
        user_act(1);
    // After the updates, which title a settings dialog after its session.
    setwtitle(w, title.c_str());
    std::string path = t->dir.path + "/" + golden;
    std::string id = xtest::findwindow(title, 20, [] { pumpinput(); });
    ASSERT_FALSE(id.empty()) << "the window is not on the display";
    // Mapped is not yet painted: on a loaded machine the display may show the
    // window before its first expose has been drawn, so take it again until
    // it shows the picture or the time is up, and compare the last.
    QImage shot;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    do {
        ASSERT_EQ(xtest::waitfor(xtest::spawn({"import", "-window", id, path}), 30, [] { pumpinput(); }), 0);
        shot = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());
        if (std::getenv("QUORVEL_WRITE_GOLDEN") || looksas(shot, fixture(golden), 200))
            break;
        pumpinput();
    } while (std::chrono::steady_clock::now() < until);
    expectsame(shot, fixture(golden), 200);
}

struct SessionOnDisplay : DialogsOnDisplay {
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        DialogsOnDisplay::SetUp();
        ASSERT_EQ(md_init(), 0);
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        s->kind = kConnShell;
        keydp = s;
    }
    void TearDown() override
    {
        for (WindowPtr* d : {&finddial, &countdial, &fkeydial, &cmdial, &kpdial, &ibmkpdial})
            if (*d)
                mdialogdispose(mdialogfind(*d));
        keydp = nullptr;
        releaseconn(s, 0);
        DialogsOnDisplay::TearDown();
    }
};

} // namespace

TEST_F(SessionOnDisplay, TheTelnetOptions)
{
    shoot("Telnet Options", "telnetoptions.png", [] {
        telnetconfig(reinterpret_cast<const uint8_t*>("\x0c"
                                                      "host.example"));
    });
}

TEST_F(SessionOnDisplay, TheSshOptions)
{
    std::strcpy(s->settings.sshcommand, "uptime");
    std::strcpy(s->settings.keyfilepath, "identity");
    shoot("SSH Options", "sshoptions.png", [] {
        sshconfig(reinterpret_cast<const uint8_t*>("\x0c"
                                                   "host.example"));
    });
}

TEST_F(SessionOnDisplay, TheKeyManagement)
{
    // A key file of a fixed key (written by tests/fixtures/ssh/ssh1keyfile.py), its passphrase answered.
    testpeers::TempDir secure;
    std::filesystem::copy_file(fixture("identity-sample"), secure.path + "/identity-sample");
    int16_t savedvol = securevol;
    int32_t saveddir = securedir;
    securevol = kMainVolume;
    securedir = folderidforpath(secure.path);
    std::strcpy(s->settings.keyfilepath, "identity-sample");
    dialoganswerhook = [](const char* dialog, const char*, char* text, size_t cap) -> int32_t {
        if (std::string(dialog) == "querytext")
            std::snprintf(text, cap, "secret");
        return 0;
    };
    shoot("SSH RSA Key Management", "sshkeymanage.png", [] { sshkeymanage(); });
    dialoganswerhook = nullptr;
    securevol = savedvol;
    securedir = saveddir;
}

TEST_F(SessionOnDisplay, TheNewVersionDialog)
{
    shoot("New Version", "newversion.png", [] { versiondialog("Quorvel 1.2 is out.\nIt adds the settings dialogs."); });
}

TEST_F(SessionOnDisplay, ThePalettes)
{
    std::strcpy(reinterpret_cast<char*>(fstring), "needle");
    finddialog();
    shootwindow(this, finddial, "Find Palette", "find.png");
    countdialog();
    shootwindow(this, countdial, "Count Palette", "count.png");
    fkeydialog();
    shootwindow(this, fkeydial, "Keypad Palette", "fkeys.png");
}

TEST_F(SessionOnDisplay, TheColorAndKeypadSettings)
{
    for (int i = 0; i < 16; i++) {
        uint16_t v = uint16_t(i * 0x1111);
        s->settings.palette1[i] = RGBColor{v, uint16_t(0xFFFF - v), uint16_t(i & 1 ? 0xFFFF : 0)};
    }
    s->settings.ousehostcolor = 0;
    setcolorconf();
    shootwindow(this, cmdial, "Color Settings", "color.png");
    setvtkeyconf();
    shootwindow(this, kpdial, "VT Keypad Settings", "vtkeypad.png");
    setibmkeyconf();
    shootwindow(this, ibmkpdial, "IBM Keypad Settings", "ibmkeypad.png");
}

TEST_F(SessionOnDisplay, TheSplash)
{
    ASSERT_EQ(splashwindow(6000), 0);
    // The splash shows before the event loop runs: it is drawn at once.
    shootwindow(this, splashwind, "Splash", "splash.png", false);
    globalsettings.skipsplash = 1;
    splashwindclose();
    globalsettings.skipsplash = 0;
}

TEST_F(DialogsOnDisplay, TheSessionDialog)
{
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* s = emdp;
    sethhostname("host.example", &s->name, 1);
    s->kind = kConnTelnet;
    s->hostspec = newhandlefrom("127.0.0.1:23", 13);
    shoot("Configure Terminal Session", "sessionconfig-x11.png", [] { namewindow(0); });
    releaseconn(s, 0);
}
