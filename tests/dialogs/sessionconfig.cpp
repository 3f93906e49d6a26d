// The session configuration dialog driven by synthetic input: each control
// changed, then OK (only that field of the stored record changes) and Cancel
// (nothing changes); the checks OK makes before it changes anything; renaming
// a document; the rules of its pop-ups; and its picture offscreen.
#include "answer.h"

#include "config/configenv.h"
#include "net/socket.h"
#include "sessionanswers.h"

#include "config/passwords.h"
#include "config/settingsfile.h"
#include "net/serial.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/sessionconfig.h"
#include "menus/menus.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/qd.h"
#include "platform/scrap.h"
#include "platform/textedit.h"
#include "support/dialogscript.h"
#include "support/golden.h"
#include "support/peers.h"

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace answer;

namespace {

// Runs the session configuration dialog through namewindow() with scripted answers and compares
// the session before and after. record() flattens the session, its settings and the global SOCKS
// host into named strings, so a test can state exactly which fields may differ. Each entry in an
// answer list serves one dialog or alert as it comes up, so the order of the list is the order of
// the windows. The fixtures build a telnet session, with or without a document behind it, and hook
// the pop-ups and the passphrase question so that nothing waits for a user.
std::string zstring(Handle h)
{
    if (!h || !hptr(h))
        return "";
    const char* p = reinterpret_cast<const char*>(hptr(h));
    return std::string(p, strnlen(p, gethandlesize(h)));
}

// An empty handle is turned away first, since it has no length byte and size minus 1 would wrap.
// The length is then held to what the handle contains: a length byte of 10 in a 5-byte handle
// gives 4 characters.
std::string pstring(Handle h)
{
    if (!h || !hptr(h) || gethandlesize(h) == 0)
        return "";
    const uint8_t* p = hptr(h);
    return std::string(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], gethandlesize(h) - 1));
}

// A slot that cannot be read gives "?", so it cannot pass for an empty one. The buffer is zeroed
// once the text has been copied out.
std::string slottext(const uint8_t* slot)
{
    char text[256] = {0};
    int32_t got = getpasswordslot(slot, text, sizeof text);
    std::string out = got == 1 ? text : got == 0 ? "" : "?";
    std::memset(text, 0, sizeof text);
    return out;
}

// Every field the dialog may change, by name, as text.
using Record = std::map<std::string, std::string>;

// Kind and SSL are held both by the session and by its settings, and both copies are recorded, so
// a change that reaches only one of them shows up. The user name is a fixed array that need not be
// terminated, hence strnlen.
Record record(SessionRecord* s)
{
    const SessionSettings& c = s->settings;
    // One digit for each terminal type, 1 meaning barred: 1111101 leaves only index 5 allowed.
    std::string barred;
    for (int i = 0; i < 7; i++)
        barred += char('0' + (c.termtypesbarred[i] ? 1 : 0));
    // Goes through to_string so that byte-sized fields come out as decimal digits and not as
    // characters.
    auto n = [](auto v) { return std::to_string(v); };
    return {
        {"name", pstring(s->name)},
        {"kind", n(s->kind)},
        {"storedkind", n(c.oconntype)},
        {"host", zstring(s->hostspec)},
        {"dial", pstring(s->net.serial.modemstring)},
        {"serialport", pstring(s->net.serial.portname)},
        {"barred", barred},
        {"termtype", n(c.termtype) + "/" + n(c.savedtermtype)},
        {"termname", zstring(c.termtypestring)},
        {"user", std::string(c.username, strnlen(c.username, sizeof c.username))},
        {"login", slottext(c.autologinpassword)},
        {"macro", slottext(c.macropassword)},
        {"kerberos", zstring(c.kerberosname)},
        {"authenticate", n(c.oauthenticate)},
        {"encrypt", n(c.oencrypt)},
        {"forward", n(c.forwardcredentials)},
        {"ssl", n(s->usessl) + "/" + n(c.usessl)},
        {"socks", n(c.usesocks)},
        {"globalsocks", n(c.globalsocks)},
        {"sockshost", zstring(c.sockshost)},
        {"globalsockshost", zstring(hsockshost)},
        {"socksuser", zstring(c.socksuser)},
        {"forceconn", n(c.forceconn)},
        {"keyboard",
         n(s->ibm_keymode) + n(c.ibm_keymode) + n(c.ibm5250keymode) + n(c.ibmaltkeymode) + "/" +
             n(s->term.keys.pfmapnumber)},
        {"colour", n(c.ibm_basecolor) + n(c.ibm_extended)},
        {"protocol", n(c.protocol)},
        {"confchanged", n(s->confchanged)},
        {"docname", std::string(reinterpret_cast<const char*>(c.docname + 1), c.docname[0])},
    };
}

// Field by field, so that a failure names the field.
void expectrecord(const Record& got, const Record& want, const std::string& what)
{
    // Walks the expected fields; at() throws if `got` lacks one, so a misspelt name cannot pass
    // unnoticed.
    for (const auto& [field, value] : want)
        EXPECT_EQ(got.at(field), value) << what << ": field " << field;
}

// The alert that comes up after OK is read and closed; the dialog is then cancelled.
Act readalert(std::string* alert)
{
    // Writes through the pointer when the alert appears, so the caller's string must outlive the
    // run.
    return [alert](WindowPtr d) {
        *alert = itemtext(d, 2);
        returnkey()(d);
    };
}

// Three answers for three windows: the dialog with its bad input, the alert, and the dialog again,
// which is cancelled.
std::vector<Act> refusedthencancel(Act input, std::string* alert)
{
    return {std::move(input), readalert(alert), escape()};
}

struct SessionDialog : ConfigEnv {
    SessionRecord* s = nullptr;
    void SetUp() override
    {
        // Two device files stand in as serial ports. The variable is set before the base SetUp and
        // before serialinit(), so the port list is built from it.
        setenv("QUORVEL_SERIAL_PORTS", "/dev/null:/dev/zero", 1);
        ConfigEnv::SetUp();
        getstringtables();
        start();
        // The connection just made is taken from the global emdp.
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        // The settings file has to be open while getconfig reads the session's defaults.
        opensettings();
        getconfig(0);
        closesettings();
        sethhostname("fixture", &s->name, 1);
        s->kind = kConnTelnet;
        s->settings.oconntype = kConnTelnet;
        s->unsaved = 1;
        // The length of 15 counts the 14 characters and the terminating zero.
        s->hostspec = newhandlefrom("127.0.0.1:2323", 15);
        setpopupmenuscript(pickpopup, nullptr);
        // No master passphrase is chosen when a password is stored: the slots stay in clear.
        querynewpassword_script = [](const char*, char*) -> int32_t { return 1; };
        // Drops events left over from an earlier test, which the dialog would otherwise take as
        // input.
        flushevents(everyEvent);
        // The port list is global and outlives a test, so it is built only once.
        if (sernodecount == 0)
            serialinit();
    }
    void TearDown() override
    {
        // The hooks are global, so they are taken out before the base fixture goes.
        setpopupmenuscript(nullptr, nullptr);
        querynewpassword_script = nullptr;
        flushevents(everyEvent);
        ConfigEnv::TearDown();
        unsetenv("QUORVEL_SERIAL_PORTS");
    }
    // Runs the dialog with the given answers; its result.
    int32_t run(std::vector<Act> acts, size_t* shown = nullptr)
    {
        // The answers must stay in place for as long as namewindow runs. It returns 0 for OK and
        // -1 for Cancel, and `shown` receives the number of windows that were answered.
        Answers a(std::move(acts));
        int32_t r = namewindow(0);
        if (shown)
            *shown = a.shown();
        return r;
    }
};

// One row of the table: the input to give and the fields that OK may change. `changes` is a
// function for the same reason as `act`: it may need a port name that is known only once the list
// is built.
struct ControlCase {
    const char* name;
    std::function<Act()> act; // made when the case runs (names of serial ports are found then)
    std::function<Record()> changes;
};

// Lets GoogleTest print a case by its name instead of its bytes.
void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

// An index past the list gives an empty string instead of reading beyond the nodes.
std::string serialportname(int n)
{
    return n < sernodecount ? std::string(reinterpret_cast<const char*>(sernode[n].name + 1), sernode[n].name[0]) : "";
}

const ControlCase controlcases[] = {
    {"Name", [] { return settext(5, "renamed"); },
     [] {
         return Record{{"name", "renamed"}};
     }},
    {"Host", [] { return settext(11, "127.0.0.2"); },
     [] {
         // Host and port are two fields of the dialog but one stored string, so a new host must
         // keep the old port.
         return Record{{"host", "127.0.0.2:2323"}};
     }},
    {"Port", [] { return settext(12, "2424"); },
     [] {
         return Record{{"host", "127.0.0.1:2424"}};
     }},
    {"EmptyPortLeavesALoneColon", [] { return settext(12, ""); },
     [] {
         return Record{{"host", "127.0.0.1:"}};
     }},
    {"Ssh", [] { return click(9); },
     [] {
         // Choosing SSH changes the protocol setting along with both copies of the kind.
         return Record{{"kind", "2"}, {"storedkind", "2"}, {"protocol", "2"}};
     }},
    {"SshPasswordIsTheLoginPassword",
     [] {
         // The same password field serves both slots. Under SSH it fills the login slot, while
         // plain telnet below fills the macro slot.
         return all({click(9), settext(17, "pw")});
     },
     [] {
         return Record{{"kind", "2"}, {"storedkind", "2"}, {"protocol", "2"}, {"login", "pw"}};
     }},
    {"Serial", [] { return click(7); },
     [] {
         return Record{{"kind", "3"}, {"storedkind", "3"}};
     }},
    {"SerialDialStringAndPort",
     [] {
         // Field 11 takes the dial string once serial is chosen. Pop-up items count from 1 and the
         // port list from 0, so item 2 is port 1.
         return all({click(7), settext(11, "atdt555"), pick(19, 2)});
     },
     [] {
         return Record{{"kind", "3"}, {"storedkind", "3"}, {"dial", "atdt555"}, {"serialport", serialportname(1)}};
     }},
    {"Shell", [] { return click(6); },
     [] {
         return Record{{"kind", "5"}, {"storedkind", "5"}};
     }},
    {"TerminalName", [] { return settext(13, "xterm"); },
     [] {
         return Record{{"termname", "xterm"}};
     }},
    {"UserName", [] { return settext(15, "alice"); },
     [] {
         return Record{{"user", "alice"}};
     }},
    {"TelnetPasswordIsTheMacroPassword", [] { return settext(17, "secret"); },
     [] {
         return Record{{"macro", "secret"}};
     }},
    {"AuthenticatedTelnetPasswordIsTheLoginPassword",
     [] {
         // Item 20 turns authentication on, which moves the password field from the macro slot to
         // the login slot.
         return all({click(20), settext(17, "secret")});
     },
     [] {
         return Record{{"authenticate", "1"}, {"login", "secret"}};
     }},
    {"MacroPasswordChosenByHand",
     [] {
         // Authentication alone would select the login slot; item 45 then picks the macro slot by
         // hand, and that choice must hold.
         return all({click(20), click(45), settext(17, "m")});
     },
     [] {
         return Record{{"authenticate", "1"}, {"macro", "m"}};
     }},
    {"Encrypt", [] { return click(21); },
     [] {
         return Record{{"encrypt", "1"}};
     }},
    {"Forward", [] { return click(29); },
     [] {
         return Record{{"forward", "1"}};
     }},
    {"Ssl", [] { return click(31); },
     [] {
         return Record{{"ssl", "1/1"}};
     }},
    {"Socks", [] { return click(38); },
     [] {
         return Record{{"socks", "1"}};
     }},
    {"SessionSocksHost",
     [] {
         // Item 18 switches from the global SOCKS host to the session's own, so field 39 now edits
         // `sockshost`; without that click, as in the next row, it edits the global one.
         return all({click(18), settext(39, "127.0.0.9")});
     },
     [] {
         return Record{{"globalsocks", "0"}, {"sockshost", "127.0.0.9"}};
     }},
    {"GlobalSocksHost", [] { return settext(39, "127.0.0.8"); },
     [] {
         return Record{{"globalsockshost", "127.0.0.8"}};
     }},
    {"SocksUser", [] { return settext(41, "bob"); },
     [] {
         return Record{{"socksuser", "bob"}};
     }},
    {"KerberosName", [] { return settext(28, "alice"); },
     [] {
         return Record{{"kerberos", "alice"}};
     }},
    {"TerminalAnsiOnly", [] { return pick(24, 2); },
     [] {
         // Only index 5 stays allowed, so the terminal type and its saved copy both become 5.
         return Record{{"barred", "1111101"}, {"termtype", "5/5"}};
     }},
    {"Terminal3278", [] { return pick(24, 8); },
     [] {
         // Only index 1 stays allowed. Both colour fields must be 0 here; item 9 allows the same
         // type with both set.
         return Record{{"barred", "1011111"}, {"termtype", "1/1"}, {"colour", "00"}};
     }},
    {"Keyboard5250", [] { return pick(26, 3); },
     [] {
         // The digits are the session's IBM key mode, its stored copy, the 5250 mode and the
         // alternate mode, with the key map number after the slash.
         return Record{{"keyboard", "1110/0"}};
     }},
    {"KeyboardAlternate", [] { return pick(26, 10); },
     [] {
         return Record{{"keyboard", "1101/0"}};
     }},
    {"KeyboardPfMap", [] { return pick(26, 5); },
     [] {
         // A PF key map leaves all four mode digits at 0 and shows only in the number after the
         // slash.
         return Record{{"keyboard", "0000/2"}};
     }},
};

} // namespace

struct EachControl : SessionDialog, ::testing::WithParamInterface<ControlCase> { };

TEST_P(EachControl, OkStoresOnlyItsFieldsAndCancelNothing)
{
    const ControlCase& c = GetParam();
    // The serial rows pick the second port, so they mean nothing with fewer than two.
    ASSERT_GE(sernodecount, 2) << "the two test ports";
    Record before = record(s);
    // Cancel runs first. As it must change nothing, the same session can then serve for the OK
    // run, with the input made afresh.
    EXPECT_EQ(run({all({c.act(), escape()})}), -1);
    expectrecord(record(s), before, "cancelled");

    Record want = before;
    // Overwrites only the listed fields in the copy, so every other field is still expected to
    // hold its old value.
    for (const auto& [field, value] : c.changes())
        want[field] = value;
    want["confchanged"] = "1";
    EXPECT_EQ(run({all({c.act(), returnkey()})}), 0);
    expectrecord(record(s), want, "accepted");
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Controls, EachControl, ::testing::ValuesIn(controlcases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionDialog, AFailedLookUpStaysAndCancelThenKeepsNothing)
{
    Record before = record(s);
    std::string alert;
    size_t shown = 0;
    int32_t r = run(refusedthencancel(all({settext(5, "changed"), click(9), click(31), settext(39, "127.0.0.7"),
                                           settext(17, "pw"), pick(24, 2), settext(11, "300.1.1.1"), returnkey()}),
                                      &alert),
                    &shown);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(shown, 3u) << "the dialog, the look-up's alert, the dialog again";
    EXPECT_FALSE(alert.empty());
    expectrecord(record(s), before, "cancelled after the failed look-up");
}

TEST_F(SessionDialog, AFailedSocksLookUpStaysToo)
{
    Record before = record(s);
    // The session's host is good here, so the alert comes from the SOCKS host alone, and the new
    // name must still not be stored.
    EXPECT_EQ(run({all({settext(5, "changed"), settext(39, "300.2.2.2"), returnkey()}), returnkey(), escape()}), -1);
    expectrecord(record(s), before, "cancelled after the failed SOCKS look-up");
}

TEST_F(SessionDialog, TheTelnetOptionsEditTheDialogsCopiesAndOkStoresThem)
{
    int16_t shown = -1;
    // Item 27 opens the options dialog, so the second answer is given there, where item 6 is the
    // authentication box. The third is back in the session dialog, which shows the same option as
    // item 20.
    EXPECT_EQ(run({click(27), all({click(6), returnkey()}),
                   [&](WindowPtr d) {
                       shown = GetCheck(d, 20);
                       escape()(d);
                   }}),
              -1);
    EXPECT_EQ(shown, 1) << "the session dialog shows the option chosen there";
    EXPECT_EQ(s->settings.oauthenticate, 0) << "Cancel keeps it";
    // Repeated with OK in place of Cancel, since only that may carry the option into the settings.
    EXPECT_EQ(run({click(27), all({click(6), returnkey()}), returnkey()}), 0);
    EXPECT_EQ(s->settings.oauthenticate, 1);
}

TEST_F(SessionDialog, AnEmptySocksHostReplacesTheStoredOneWithoutALookUp)
{
    // Replaces the global handle directly, so the old one is disposed of first. The length of 10
    // includes the terminating zero.
    disposehandle(hsockshost);
    hsockshost = newhandlefrom("300.3.3.3", 10); // would fail a look-up
    EXPECT_EQ(run({all({settext(39, ""), returnkey()})}), 0);
    EXPECT_EQ(zstring(hsockshost), "");
    EXPECT_EQ(run({all({settext(39, "127.0.0.6"), returnkey()})}), 0);
    EXPECT_EQ(zstring(hsockshost), "127.0.0.6");
    ASSERT_EQ(opensettings(), 0);
    // In memory the host is a zero-terminated string, but the resource holds a Pascal string,
    // hence pstring here.
    Handle stored = get1resource(fourcc("SOCK"), 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(pstring(stored), "127.0.0.6") << "kept in the settings file";
    releaseresource(stored);
    closesettings();
}

TEST_F(SessionDialog, PortsOutOfRangeAreRefusedAndPasteTakesOnlyDigits)
{
    // 0 and 65536 lie just outside the range of 1 to 65535. The alert is recognised by the upper
    // limit it names.
    for (const char* port : {"0", "65536", "99999"}) {
        SCOPED_TRACE(port);
        Record before = record(s);
        std::string alert;
        EXPECT_EQ(run(refusedthencancel(all({settext(12, port), returnkey()}), &alert)), -1);
        EXPECT_NE(alert.find("65535"), std::string::npos) << alert;
        expectrecord(record(s), before, port);
    }
    // Letters are dropped from the paste, so 80ab80 arrives as 8080.
    putscraptext("80ab80", 6);
    EXPECT_EQ(run({all({click(12), command('a'), command('v'), returnkey()})}), 0);
    EXPECT_EQ(zstring(s->hostspec), "127.0.0.1:8080");
}

TEST_F(SessionDialog, AnEmptyNameIsRefusedSayingWhyWithTheNameFieldSelected)
{
    Record before = record(s);
    std::string alert;
    int16_t focus = 0;
    EXPECT_EQ(run({all({settext(5, ""), returnkey()}), readalert(&alert),
                   [&](WindowPtr d) {
                       // Read when the dialog comes back after the alert, before Escape closes it.
                       focus = getdialogkeyboardfocus(d);
                       escape()(d);
                   }}),
              -1);
    EXPECT_NE(alert.find("needs a name"), std::string::npos) << alert;
    EXPECT_EQ(focus, 5) << "the name field takes the typing again";
    expectrecord(record(s), before, "empty name");
}

TEST_F(SessionDialog, PortFieldParseIsRangeChecked)
{
    // The result is 1 for a good port, 0 for an empty field and -1 for a refusal; the port is
    // compared only when the result is 1. 4294967319 is 2 to the 32nd plus 23, which would pass as
    // port 23 if the number were cut to 32 bits.
    struct {
        const char* text;
        int32_t result, port;
    } cases[] = {{"", 0, 0},       {"1", 1, 1},           {"23", 1, 23},  {"65535", 1, 65535}, {"0", -1, 0},
                 {"65536", -1, 0}, {"4294967319", -1, 0}, {"12a", -1, 0}, {"-5", -1, 0},       {" 80", -1, 0}};
    for (const auto& c : cases) {
        int32_t port = 0;
        EXPECT_EQ(parseportfield(c.text, &port), c.result) << c.text;
        if (c.result == 1) {
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST_F(SessionDialog, AConnectedSessionKeepsItsKind)
{
    // Only the flag is set and nothing is really connected, so it is cleared again after the run.
    s->connected = 1;
    std::string alert;
    int16_t radio = 0;
    EXPECT_EQ(run({all({click(9), returnkey()}), readalert(&alert),
                   [&](WindowPtr d) {
                       // Returns the chosen item among 6 to 9. The alert must have put the choice
                       // back to 8, so the second Return is accepted as telnet.
                       radio = GetRadioButton(d, 6, 9);
                       returnkey()(d);
                   }}),
              0);
    s->connected = 0;
    EXPECT_EQ(alert, generalmessage(243));
    EXPECT_EQ(radio, 8) << "telnet stays chosen";
    EXPECT_EQ(s->kind, kConnTelnet);
}

TEST_F(SessionDialog, EveryTypeBarredIsRefused)
{
    // Sets all seven flags, which leaves no terminal type to offer.
    std::memset(s->settings.termtypesbarred, 1, 7);
    std::string alert;
    EXPECT_EQ(run(refusedthencancel(returnkey(), &alert)), -1);
    EXPECT_EQ(alert, generalmessage(145));
    EXPECT_EQ(s->confchanged, 0);
}

TEST_F(SessionDialog, KindZeroShowsAndStoresTelnet)
{
    s->kind = kConnNone;
    int16_t radio = 0;
    // The first run only opens and cancels, to show that displaying kind zero as telnet does not
    // store it.
    EXPECT_EQ(run({escape()}), -1);
    EXPECT_EQ(s->kind, kConnNone) << "Cancel keeps it";
    EXPECT_EQ(run({[&](WindowPtr d) {
                  radio = GetRadioButton(d, 6, 9);
                  returnkey()(d);
              }}),
              0);
    EXPECT_EQ(radio, 8);
    EXPECT_EQ(s->kind, kConnTelnet);
}

TEST_F(SessionDialog, TabInAShellSessionsPasswordGoesToTheName)
{
    s->kind = kConnShell;
    // The name ends up as "tabbed" and not "fixturetabbed", so Tab must also select the text it
    // moves to.
    EXPECT_EQ(run({all({click(17), key(Qt::Key_Tab, "\t"), typing("tabbed"), returnkey()})}), 0);
    EXPECT_EQ(pstring(s->name), "tabbed");
}

TEST_F(SessionDialog, ThePasswordFieldShowsOnlyBullets)
{
    std::string shown, again;
    Answers a({});
    // Made empty and filled in afterwards, because the first action refers to `a` itself.
    a.script.actions = {[&](WindowPtr d) {
                            // Sets a condition that holds back the next action until all seven
                            // characters of the password have arrived in the field.
                            settext(17, "hunter2")(d);
                            a.script.waitfor = [](WindowPtr d) { return itemtext(d, 17).size() == 7; };
                        },
                        [&](WindowPtr d) {
                            shown = itemtext(d, 17);
                            returnkey()(d);
                        },
                        [&](WindowPtr d) {
                            again = itemtext(d, 17);
                            escape()(d);
                        }};
    // Both runs draw on the one script: the first uses two actions, and the third is left for the
    // second run.
    EXPECT_EQ(namewindow(0), 0);
    EXPECT_EQ(shown, std::string(7, char(kTEBullet)));
    EXPECT_EQ(slottext(s->settings.macropassword), "hunter2");
    EXPECT_EQ(namewindow(0), -1);
    EXPECT_EQ(again, std::string(7, char(kTEBullet))) << "the stored password shows as bullets again";
}

TEST_F(SessionDialog, TerminalPopupShowsTheAllowedType)
{
    // Nothing barred and everything barred both show item 1. With only index 1 allowed, the
    // extended flag decides between items 8 and 9.
    struct {
        const char* barred;
        uint16_t extended;
        int16_t item;
    } cases[] = {
        {"1111101", 0, 2}, {"0000000", 0, 1}, {"0111111", 0, 5}, {"1011111", 1, 9}, {"1011111", 0, 8},
        {"1111110", 0, 3}, {"1111111", 0, 1}, {"1100011", 0, 4}, {"1101111", 0, 4},
    };
    for (const auto& c : cases) {
        uint8_t b[7];
        for (int i = 0; i < 7; i++)
            b[i] = uint8_t(c.barred[i] - '0');
        EXPECT_EQ(termpopupvalue(b, c.extended), c.item) << c.barred << " extended " << c.extended;
    }
    uint8_t b[7] = {1, 1, 1, 1, 1, 1, 1};
    uint16_t base = 0, ext = 0;
    // Starts with everything barred, so item 1 has to clear all seven flags.
    termpopuppick(1, b, &base, &ext);
    EXPECT_EQ(std::string(b, b + 7), std::string(7, '\0')) << "item 1 offers every type";
    termpopuppick(9, b, &base, &ext);
    // The length is given because the string holds a zero, at which it would otherwise end.
    EXPECT_EQ(std::string(b, b + 7), std::string("\1\0\1\1\1\1\1", 7));
    EXPECT_EQ(base, 1);
    EXPECT_EQ(ext, 1);
}

TEST_F(SessionDialog, KeyboardPopupFollowsTheFourFields)
{
    for (int16_t item = 1; item <= 10; item++) {
        // Turning an item into fields and back must give the same item, so no two items may share
        // the same fields.
        KeyboardFields k = keyboardpopuppick(item);
        EXPECT_EQ(keyboardpopupvalue(k), item) << "item " << item << " round trip";
    }
    KeyboardFields k = keyboardpopuppick(3);
    // The weights 1, 2 and 4 fold the three modes into one number: 3 means IBM and 5250 on,
    // alternate off.
    EXPECT_EQ(k.ibm + k.k5250 * 2 + k.alt * 4, 3);
    k = keyboardpopuppick(9);
    EXPECT_EQ(k.keymap, 6);
    EXPECT_EQ(k.ibm, 0);
}

// ---- Renaming a session that has a document ----

struct DocumentDialog : SessionDialog {
    FileSpec alpha;
    void SetUp() override
    {
        // The base fixture comes first, since it makes the session that the document is then
        // attached to.
        SessionDialog::SetUp();
        makefsspec(kMainVolume, dirid(documents), "alpha", &alpha);
        usedoc(s, alpha);
        // Writes the document to disk, so that there is a file for the renames to move. By then
        // the session goes by the document's name, as the refused renames below expect "alpha".
        ASSERT_EQ(saveconfig(s, fourcc("3278"), 0), 0);
        ASSERT_TRUE(fsspecexists(alpha));
    }
    bool exists(const char* name)
    {
        FileSpec f;
        makefsspec(kMainVolume, dirid(documents), name, &f);
        return fsspecexists(f);
    }
};

TEST_F(DocumentDialog, RenamingMovesTheDocument)
{
    EXPECT_EQ(run({all({settext(5, "beta"), returnkey()})}), 0);
    EXPECT_FALSE(exists("alpha"));
    EXPECT_TRUE(exists("beta"));
    EXPECT_EQ(pstring(s->name), "beta");
    // docname is a Pascal string, so its first byte is the length of "beta".
    EXPECT_EQ(s->settings.docname[0], 4);
    FileSpec beta;
    makefsspec(kMainVolume, dirid(documents), "beta", &beta);
    auto res = forkresources(beta);
    // Looks for the LHST resource with ID 0, to show that the contents moved and not just the
    // name.
    EXPECT_NE(std::find(res.begin(), res.end(), std::make_pair(rtype("LHST"), int16_t(0))), res.end())
        << "the settings went with it";
}

TEST_F(DocumentDialog, NamesThatCannotNameADocumentAreRefused)
{
    for (const char* name : {"a/b", ".", "..", "a:b"}) {
        SCOPED_TRACE(name);
        std::string alert;
        EXPECT_EQ(run(refusedthencancel(all({settext(5, name), returnkey()}), &alert)), -1);
        EXPECT_NE(alert.find("cannot name a document"), std::string::npos) << alert;
        EXPECT_TRUE(exists("alpha"));
        EXPECT_EQ(pstring(s->name), "alpha");
    }
    // Checks the rule without the dialog, for bytes that are awkward to type. The length of 6
    // carries the embedded zero through, and three dots pass where one or two are refused.
    struct {
        std::string name;
        int32_t ok;
    } cases[] = {{"plain", 1}, {"with space", 1}, {std::string("nul\0in", 6), 0}, {"tab\there", 0}, {"del\x7f", 0},
                 {"", 0},      {"...", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(documentnameok(c.name.data(), c.name.size()), c.ok) << c.name;
}

TEST_F(DocumentDialog, ReplacingAnotherDocumentAsksFirst)
{
    // The TEXT resource marks the old document: it must survive a declined question and be gone
    // after an accepted one.
    FileSpec gamma = makedoc(documents, "gamma", {{"TEXT", 1, "keep"}});
    {
        // Each script sits in its own block, so the answer of 0 is gone before the answer of 1 is
        // set up.
        DialogScript q;
        q.add("queryok", "", 0);
        // Declining leaves the dialog open, so the Escape that follows Return is what ends it with
        // -1.
        EXPECT_EQ(run({all({settext(5, "gamma"), returnkey(), escape()})}), -1);
        EXPECT_EQ(q.asked, std::vector<std::string>{"queryok"});
        EXPECT_NE(q.prompts.at(0).find("gamma"), std::string::npos);
    }
    EXPECT_TRUE(exists("alpha"));
    auto kept = forkresources(gamma);
    EXPECT_EQ(kept, (std::vector<std::pair<ResType, int16_t>>{{rtype("TEXT"), 1}})) << "declined: untouched";
    {
        DialogScript q;
        q.add("queryok", "", 1);
        EXPECT_EQ(run({all({settext(5, "gamma"), returnkey()})}), 0);
        EXPECT_TRUE(q.unexpected.empty());
    }
    EXPECT_FALSE(exists("alpha"));
    auto now = forkresources(gamma);
    EXPECT_EQ(std::find(now.begin(), now.end(), std::make_pair(rtype("TEXT"), int16_t(1))), now.end())
        << "the old document was replaced";
    // The session's own settings must now be in the file called gamma.
    EXPECT_NE(std::find(now.begin(), now.end(), std::make_pair(rtype("LHST"), int16_t(0))), now.end());
}

TEST_F(DocumentDialog, ANameDifferingOnlyInCaseKeepsTheDocument)
{
    sethhostname("alpha", &s->name, 1);
    // ALPHA and alpha count as the same document, so there is no question to answer and no file is
    // moved.
    EXPECT_EQ(run({all({settext(5, "ALPHA"), returnkey()})}), 0);
    EXPECT_TRUE(exists("alpha"));
    EXPECT_FALSE(exists("ALPHA"));
}

// ---- Its picture ----

TEST_F(SessionDialog, LooksAsItsGoldenImage)
{
    QImage shot;
    EXPECT_EQ(run({[&](WindowPtr d) {
                  const uint32_t* px;
                  int32_t w, h, stride;
                  getportpixels(getwindowport(d), &px, &w, &h, &stride);
                  // The QImage only wraps the dialog's pixels, so copy() takes them while the
                  // dialog still exists. The stride counts pixels of four bytes, hence the factor
                  // of 4.
                  shot = QImage(reinterpret_cast<const uchar*>(px), w, h, stride * 4, QImage::Format_RGB32).copy();
                  escape()(d);
              }}),
              -1);
    // Still null if the answer never ran, which is caught before the comparison.
    ASSERT_FALSE(shot.isNull());
    expectsame(shot, testpeers::sourcedir() + "/tests/fixtures/dialogs/sessionconfig.png");
}
