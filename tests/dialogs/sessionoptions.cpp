// The telnet and SSH options dialogs driven by synthetic input: each control
// changed, then OK or Cancel, and the session's settings compared with what
// the control showed.
#include "answer.h"

#include "config/settingsfile.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/controls.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "platform/navigation.h"
#include "support/peers.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QAbstractButton>

#include <fstream>
#include <functional>
#include <string>

using namespace answer;

namespace {

// The menu item that pickscript reports as chosen. change() sets it just before its click, and the
// value stays until the next change() or SetUp, so a check box passes 0, which means no choice.
int16_t nextpick = 0;

// Packs the answer as a classic pop-up result: menu ID in the high 16 bits, item in the low 16.
// Menu 259 with item 3 gives 259 * 65536 + 3 = 16973827, and 0 means nothing was picked.
int32_t pickscript(MenuHandle m, int16_t, void*)
{
    return nextpick ? (int32_t(getmenuid(m)) << 16) | nextpick : 0;
}

// Gives -1 for an item without a control. The tests also start their noted values at -1, so that
// number means no reading was made.
int32_t controlvalue(WindowPtr d, int16_t item)
{
    ControlHandle c = getdialogitemcontrol(d, item);
    return c ? getcontrolvalue(c) : -1;
}

// Clicks the item (a pop-up picks `pick`), waits until its control shows
// another value, notes that value and then clicks `end`.
std::vector<Act> change(int16_t item, int16_t pick, int16_t end, int32_t* shown)
{
    // The lambda copies its captures, the pointer shown among them, so the caller's variable must
    // outlive the Answers object that runs these acts.
    return {[=](WindowPtr d) {
                nextpick = pick;
                // Read before the click; afterwards the new value would pass for the old one and
                // the wait below would not end.
                int32_t before = controlvalue(d, item);
                click(item)(d);
                // The closing click is a separate act held back by this condition, so the dialog
                // is not shut before the control has redrawn its new value. Picking the item a
                // pop-up already shows would never satisfy it.
                active()->waitfor = [=](WindowPtr w) {
                    int32_t now = controlvalue(w, item);
                    if (now == before)
                        return false;
                    *shown = now;
                    return true;
                };
            },
            click(end)};
}

// Gives each test a fresh session and a scripted pop-up. The session is kept in s as well as in
// emdp, because one test clears emdp and TearDown still has to release the session.
struct Options : AppResources {
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        AppResources::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so the tests may use s without
        // checking it.
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        setpopupmenuscript(pickscript, nullptr);
        nextpick = 0;
    }
    void TearDown() override
    {
        // The script is process-wide and is removed here, so that a later fixture's pop-ups do not
        // get this file's answers.
        setpopupmenuscript(nullptr, nullptr);
        releaseconn(s, 0);
        AppResources::TearDown();
    }
};

// What a row reads from the settings, and what the control's value must make of it.
struct Row {
    const char* what;
    int16_t item;
    int16_t pick; // for pop-ups: the menu item chosen
    // Takes the settings as an argument, so the same reader serves for the value before the dialog
    // and the value after it.
    std::function<uint32_t(const SessionSettings&)> stored;
    // Turns the control's value into the value the setting should hold: flag for check boxes,
    // choice for pop-ups that store from 0, and a lambda of its own for the encryption masks.
    std::function<uint32_t(int32_t shown)> expected;
};

uint32_t flag(int32_t shown)
{
    return uint32_t(shown);
}
// Pop-up items count from 1 and the stored values from 0, so item 3 is stored as 2.
uint32_t choice(int32_t shown)
{
    return uint32_t(shown - 1);
}

// Runs a row twice from the same settings, first ending with OK and then with Cancel. The open
// function blocks until the dialog closes and returns 0 for OK or -1 for Cancel.
void runrows(SessionRecord* s, const std::vector<Row>& rows, const std::function<int32_t()>& open)
{
    for (const Row& r : rows) {
        for (int16_t end : {int16_t(1), int16_t(2)}) {
            SCOPED_TRACE(std::string(r.what) + (end == 1 ? " then OK" : " then Cancel"));
            // The whole record is copied, not just the row's field, so whatever else OK writes is
            // undone as well.
            SessionSettings before = s->settings;
            uint32_t was = r.stored(s->settings);
            int32_t shown = -1;
            // The answers must be in place before open() is called, since it does not return until
            // they have closed the dialog.
            Answers a(change(r.item, r.pick, end, &shown));
            int32_t result = open();
            // Stops the remaining rows, because the comparisons below mean nothing without a noted
            // value. An ASSERT in a helper returns from the helper alone, not from the test.
            ASSERT_NE(shown, -1) << "the control did not change";
            if (end == 1) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(r.stored(s->settings), r.expected(shown));
                // Without this check, a row whose pick equals the stored value would pass even if
                // OK stored nothing.
                EXPECT_NE(r.stored(s->settings), was) << "the setting changed";
                EXPECT_EQ(s->confchanged, 1);
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(r.stored(s->settings), was) << "Cancel keeps the setting";
            }
            s->settings = before;
            // Cleared with the settings, so that the 1 expected after the next OK was set by that
            // OK and not left over from this one.
            s->confchanged = 0;
        }
    }
}

} // namespace

TEST_F(Options, TelnetEachControlReachesTheSessionOnOKOnly)
{
    // The pick is 0 for check boxes. For pop-ups it must differ from the item first shown:
    // password source picks item 3 and expects 2, SSL protocol picks 5 and expects 4. Both
    // encryption rows work the same pop-up, item 9, and read one mask each; item 2 should clear
    // the low four bits (0xFFFFFFF0), and otherwise the low two are clear (0xFFFFFFFC).
    const std::vector<Row> rows = {
        {"debug logging", 12, 0, [](const SessionSettings& c) { return uint32_t(c.showprotocolevents); }, flag},
        {"the stored option", 13, 0, [](const SessionSettings& c) { return uint32_t(c.telnetdialogcheck); }, flag},
        {"window size", 14, 0, [](const SessionSettings& c) { return uint32_t(c.offernaws); }, flag},
        {"expired certificates", 16, 0, [](const SessionSettings& c) { return uint32_t(c.sslexpired); }, flag},
        {"any root", 17, 0, [](const SessionSettings& c) { return uint32_t(c.sslanyroot); }, flag},
        {"verify the host name", 18, 0, [](const SessionSettings& c) { return uint32_t(c.sslverifyhost); }, flag},
        {"telnet negotiation", 21, 0, [](const SessionSettings& c) { return uint32_t(c.telnetprotocol); }, flag},
        {"password source", 7, 3, [](const SessionSettings& c) { return uint32_t(c.sshreserved); }, choice},
        {"SSL protocol", 11, 5, [](const SessionSettings& c) { return c.sslprotocol; }, choice},
        // Item 2 on the default masks offers all four ENCRYPT types.
        {"encryption types, output", 9, 2, [](const SessionSettings& c) { return c.encryptoutmask; },
         [](int32_t shown) { return shown == 2 ? 0xFFFFFFF0u : 0xFFFFFFFCu; }},
        {"encryption types, input", 9, 2, [](const SessionSettings& c) { return c.encryptinmask; },
         [](int32_t shown) { return shown == 2 ? 0xFFFFFFF0u : 0xFFFFFFFCu; }},
    };
    // The name is a Pascal string, a length byte of 5 and then the letters. The literal is split
    // because 'a' is a hex digit, and "\x05alpha" would be read as the single character \x5a
    // followed by "lpha".
    runrows(s, rows, [] {
        return telnetconfig(reinterpret_cast<const uint8_t*>("\x05"
                                                             "alpha"));
    });
}

TEST_F(Options, TelnetSingleDesPutsBothMasksBack)
{
    // Starts from the four-type masks, so the pop-up opens on another item and picking item 1 is a
    // real change that ends the wait.
    s->settings.encryptoutmask = s->settings.encryptinmask = 0xFFFFFFF0;
    int32_t shown = -1;
    Answers a(change(9, 1, 1, &shown));
    EXPECT_EQ(telnetconfig(nullptr), 0);
    EXPECT_EQ(shown, 1);
    // Going from 0xFFFFFFF0 to 0xFFFFFFFC sets bits 2 and 3 again, in the output mask and the
    // input mask alike.
    EXPECT_EQ(s->settings.encryptoutmask, 0xFFFFFFFCu);
    EXPECT_EQ(s->settings.encryptinmask, 0xFFFFFFFCu);
}

TEST_F(Options, TelnetSessionDialogChoicesChangeAtOnce)
{
    // Kerberos, encryption and connect-at-once belong to the session dialog,
    // which stores them on its own OK: even Cancel here keeps the change.
    struct Case {
        int16_t item;
        // Reads a global variable when called, not a field of the session, which is why these
        // three items cannot be rows for runrows.
        std::function<uint32_t()> value;
    };
    const Case cases[] = {{6, [] { return uint32_t(oauthenticate); }},
                          {8, [] { return uint32_t(oencrypt); }},
                          {22, [] { return uint32_t(oforceconn); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Starting from 0 makes the click turn the box on, so both the control and the variable
        // should read 1 afterwards.
        oauthenticate = oencrypt = 0;
        oforceconn = 0;
        int32_t shown = -1;
        Answers a(change(c.item, 0, 2, &shown));
        // The dialog still reports Cancel, although the variable keeps its new value.
        EXPECT_EQ(telnetconfig(nullptr), -1);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(c.value(), 1u);
    }
    // These variables outlive the fixture's session, so they are put back by hand for the tests
    // that follow.
    oauthenticate = oencrypt = 0;
    oforceconn = 0;
}

TEST_F(Options, TelnetShowsTheSessionsName)
{
    std::string name;
    // The text is read inside the act because the dialog is gone by the time telnetconfig returns.
    Answers a({[&](WindowPtr d) {
        name = itemtext(d, 5);
        click(2)(d);
    }});
    EXPECT_EQ(telnetconfig(reinterpret_cast<const uint8_t*>("\x05"
                                                            "alpha")),
              -1);
    EXPECT_EQ(name, "alpha");
}

TEST_F(Options, SshEachControlReachesTheSessionOnOKOnly)
{
    // Rows of the same form as in the telnet test. Password source is the same field, sshreserved,
    // reached here through item 18: picking item 4 should store 3.
    const std::vector<Row> rows = {
        {"debug logging", 19, 0, [](const SessionSettings& c) { return uint32_t(c.showprotocolevents); }, flag},
        {"no pseudo-terminal", 20, 0, [](const SessionSettings& c) { return uint32_t(c.sshnopty); }, flag},
        {"remote command", 21, 0, [](const SessionSettings& c) { return uint32_t(c.sshremotecommand); }, flag},
        {"saved password", 23, 0, [](const SessionSettings& c) { return uint32_t(c.sshautologin); }, flag},
        {"protocol", 10, 3, [](const SessionSettings& c) { return uint32_t(c.sshprotocol); }, choice},
        {"cipher", 12, 2, [](const SessionSettings& c) { return c.ssh1cipher; }, choice},
        {"compression", 14, 2, [](const SessionSettings& c) { return uint32_t(c.sshcompression); }, choice},
        {"extra option", 16, 2, [](const SessionSettings& c) { return uint32_t(c.sshpopup); }, choice},
        {"password source", 18, 4, [](const SessionSettings& c) { return uint32_t(c.sshreserved); }, choice},
    };
    runrows(s, rows, [] { return sshconfig(nullptr); });
}

TEST_F(Options, SshProtocolLabelsSayWhatTheirValuesDo)
{
    // Stored value v is item v + 1.  1 gives a server of both versions (1.99)
    // SSH-1; 0 and 2 give it SSH-2, and 2 bars the saved password.
    const char* const labels[] = {"Automatic (prefer SSH-2)", "Prefer SSH-1", "Automatic, no saved password"};
    std::vector<std::string> shown;
    // The menu is read from inside the act, and Cancel then closes the dialog, so no setting is
    // touched by looking.
    Answers a({[&](WindowPtr d) {
        // The pop-up's menu while the dialog shows it.
        if (MenuHandle m = getmenuhandle(259))
            for (int16_t v = 0; v < 3; v++) {
                uint8_t t[256];
                getmenuitemtext(m, int16_t(v + 1), t);
                // The text comes back as a Pascal string: t[0] is the length and the characters
                // begin at t + 1, hence a buffer of 256 bytes for up to 255 characters.
                shown.emplace_back(reinterpret_cast<const char*>(t + 1), t[0]);
            }
        click(2)(d);
    }});
    EXPECT_EQ(sshconfig(nullptr), -1);
    // If menu 259 was not found, shown is empty; stopping here keeps the loop below from indexing
    // past its end.
    ASSERT_EQ(shown.size(), 3u);
    for (int v = 0; v < 3; v++)
        EXPECT_EQ(shown[size_t(v)], labels[v]) << "value " << v;
}

TEST_F(Options, SshProtocolOneBarsTheSavedPasswordSource)
{
    // during starts as false, the failing value, so the test cannot pass if its act never ran.
    bool barred = true, during = false;
    int32_t shown = -1;
    std::vector<Act> acts = change(10, 3, 2, &shown);
    // Replaces the plain Cancel click that change() supplied. This act runs once the protocol
    // pop-up shows its new item, looks at the other menu while the dialog is still up, and then
    // cancels.
    acts.back() = [&](WindowPtr d) {
        during = !ismenuitemenabled(getmenuhandle(263), 2);
        click(2)(d);
    };
    Answers a(acts);
    EXPECT_EQ(sshconfig(nullptr), -1);
    // The same menu item is asked about again after Cancel: a state set on the menu itself could
    // otherwise outlast the dialog and carry over to its next opening.
    barred = !ismenuitemenabled(getmenuhandle(263), 2);
    EXPECT_TRUE(during) << "the saved-password source is barred while value 2 is chosen";
    EXPECT_FALSE(barred) << "and offered again once the dialog is gone";
}

TEST_F(Options, SshRemoteCommandIsReadOnOKAndTypingMarksCancel)
{
    std::strcpy(s->settings.sshcommand, "uptime");
    std::string shown;
    Answers a({[&](WindowPtr d) {
                   shown = itemtext(d, 22);
                   // Nothing is selected or clicked first, so this relies on item 22 having the
                   // focus with its text selected when the dialog opens.
                   typing("ls", nullptr)(d);
                   // OK must wait until the keys have reached the field. Had they been added to
                   // the old text instead of replacing it, the field would never read exactly
                   // "ls".
                   active()->waitfor = [](WindowPtr w) { return itemtext(w, 22) == "ls"; };
               },
               click(1)});
    EXPECT_EQ(sshconfig(nullptr), 0);
    EXPECT_EQ(shown, "uptime") << "the command is shown selected, so typing replaces it";
    EXPECT_STREQ(s->settings.sshcommand, "ls");
}

TEST_F(Options, SshTypingAKeyFileNameChangesNothing)
{
    std::strcpy(s->settings.keyfilepath, "identity");
    Answers a({[&](WindowPtr d) {
                   // Selects from 0 to 255, more than the length of "identity", so the typed name
                   // replaces the whole text.
                   selectdialogitemtext(d, 8, 0, 255);
                   typing("other", nullptr)(d);
                   active()->waitfor = [](WindowPtr w) { return itemtext(w, 8) == "other"; };
               },
               click(1)});
    EXPECT_EQ(sshconfig(nullptr), 0);
    // The field did show "other" when OK was clicked, so OK must not copy this field's text into
    // the setting.
    EXPECT_STREQ(s->settings.keyfilepath, "identity");
}

namespace {

// The path for the next file chooser. choosescript uses it up, so one value answers one chooser.
std::string choosing;
void choosescript(void* qdialog, void*)
{
    auto* dlg = static_cast<QFileDialog*>(qdialog);
    // The two object names are those of Qt's own file dialog widget. A native dialog has no such
    // children, and the script then leaves the chooser unanswered.
    auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
    auto* box = dlg->findChild<QDialogButtonBox*>("buttonBox");
    if (!edit || !box || choosing.empty())
        return;
    edit->setText(QString::fromStdString(choosing));
    // Emptied before the button is clicked, so a further call made during the click finds nothing
    // to answer.
    choosing.clear();
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            b->click();
}

} // namespace

TEST_F(Options, SshKeyFileComesFromTheSecurityFolderByNameOnly)
{
    testpeers::TempDir security, elsewhere;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the chooser looks for it.
    std::ofstream(security.path + "/mykey") << "key";
    std::ofstream(elsewhere.path + "/stray") << "key";
    int32_t wasdir = securedir;
    int16_t wasvol = securevol;
    securevol = kMainVolume;
    // Points the security folder at the temporary directory for this test; the old volume and
    // directory are put back at the end.
    securedir = folderidforpath(security.path);
    void* navarg = nullptr;
    NavScript navwas = getnavscript(&navarg);
    setnavscript(choosescript, nullptr);
    struct Case {
        std::string chosen;
        const char* stored;
        int alerts;
    };
    const Case cases[] = {
        {"mykey", "mykey", 0},
        // A file of another folder is refused with an alert: only the name is kept.
        {elsewhere.path + "/stray", "identity", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Reset on each pass, because the first case stores "mykey" and the refused file must be
        // seen to leave "identity" in place.
        std::strcpy(s->settings.keyfilepath, "identity");
        std::string shownname;
        int alerts = 0;
        // An accepted file uses two acts: choose, then read the name and click OK. A refused one
        // uses three, as the second act dismisses the alert and the third reads the name.
        // Capturing a inside its own initialiser works because the acts run later, from sshconfig.
        Answers a({[&](WindowPtr d) {
                       choosing = c.chosen;
                       click(7)(d);
                       active()->waitfor = [&](WindowPtr w) {
                           // The alert that refuses the file, or the name shown.
                           if (c.alerts)
                               return w != a.script.seen.front();
                           return itemtext(w, 8) == c.stored;
                       };
                   },
                   [&](WindowPtr d) {
                       // The first window seen is the options dialog, so another window here is
                       // the alert.
                       if (d != a.script.seen.front()) {
                           alerts++;
                           click(1)(d);
                           return;
                       }
                       shownname = itemtext(d, 8);
                       click(1)(d);
                   },
                   [&](WindowPtr d) {
                       shownname = itemtext(d, 8);
                       click(1)(d);
                   }});
        EXPECT_EQ(sshconfig(nullptr), 0);
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(shownname, c.stored);
        EXPECT_STREQ(s->settings.keyfilepath, c.stored);
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so a failing case still
    // gets to this clean-up.
    setnavscript(navwas, navarg);
    securevol = wasvol;
    securedir = wasdir;
}

TEST_F(Options, ControlClickShowsHelpAndChangesNothing)
{
    struct Case {
        int16_t item;
        std::function<int32_t()> open;
        std::function<uint16_t()> setting;
        const char* title;
    } cases[] = {
        {12, [] { return telnetconfig(nullptr); }, [this] { return s->settings.showprotocolevents; },
         "Telnet Configuration Help"},
        {20, [] { return sshconfig(nullptr); }, [this] { return s->settings.sshnopty; }, "SSH Configuration Help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        uint16_t was = c.setting();
        int32_t boxwas = -1, boxafter = -1;
        std::string helptitle;
        WindowPtr options = nullptr;
        // The three acts follow the windows: Control-click the box in the options dialog, close
        // the help window, then read the box again and click OK.
        Answers a({[&](WindowPtr d) {
                       options = d;
                       boxwas = controlvalue(d, c.item);
                       Point at = centre(d, c.item);
                       // Both press and release carry the Control key, which makes this a request
                       // for help and not an ordinary click on the box.
                       feedmouse(d, at, true, Qt::ControlModifier);
                       feedmouse(d, at, false, Qt::ControlModifier);
                   },
                   [&](WindowPtr d) {
                       helptitle = itemtext(d, 3); // the help window's heading
                       click(1)(d);
                   },
                   [&](WindowPtr d) {
                       boxafter = controlvalue(d, c.item);
                       click(1)(d);
                   }});
        // The dialog is closed with OK, so the unchanged setting below is not merely the effect of
        // a Cancel.
        EXPECT_EQ(c.open(), 0);
        EXPECT_EQ(helptitle, c.title);
        EXPECT_EQ(boxafter, boxwas) << "the box did not change";
        EXPECT_EQ(c.setting(), was);
    }
}

TEST_F(Options, WithoutASessionNothingIsShown)
{
    emdp = nullptr;
    // Kept ready in case a dialog does open: it would be closed and counted, and the test would
    // fail instead of hanging.
    Answers a({click(1)});
    EXPECT_EQ(telnetconfig(nullptr), -1);
    EXPECT_EQ(sshconfig(nullptr), -1);
    // Cancel returns -1 as well, so it is this count that shows no dialog was opened.
    EXPECT_EQ(a.shown(), 0u);
    // Puts the session back before TearDown releases it.
    emdp = s;
}
