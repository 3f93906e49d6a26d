// TN3270 sessions opened from a saved session document as a person opens
// one.  Hercules (no operating system, its console on a 3270 device): the
// logo screen shows with its fields, typing into a protected field is
// refused, and Enter goes to the host, which answers with its screen again.
// A scripted host (tests/fixtures/tn3270/host.py): its screens show every
// field attribute, extended colour and highlighting, and what a person types
// into a field goes to the host with Enter.
#include "support/journey.h"

#include "app/connect_fixture.h"
#include "support/findtext.h"
#include "support/golden.h"
#include "helpers.h"
#include "tn3270document.h"

#include <QFontDatabase>
#include <QPainter>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

using journeyhelpers::write3270document;

// A 14-bit buffer address as SBA's two bytes, in hex.
std::string sba(int row, int col)
{
    char b[16];
    const int a = row * 80 + col;
    std::snprintf(b, sizeof b, "11%02X%02X", (a >> 8) & 0x3F, a & 0xFF);
    return b;
}

// Text in EBCDIC (code page 037 letters, digits, blank and a few marks), in hex.
std::string ebc(const std::string& text)
{
    std::string out;
    char b[4];
    for (char c : text) {
        int v = 0x40;
        if (c >= 'a' && c <= 'i')
            v = 0x81 + (c - 'a');
        else if (c >= 'j' && c <= 'r')
            v = 0x91 + (c - 'j');
        else if (c >= 's' && c <= 'z')
            v = 0xA2 + (c - 's');
        else if (c >= 'A' && c <= 'I')
            v = 0xC1 + (c - 'A');
        else if (c >= 'J' && c <= 'R')
            v = 0xD1 + (c - 'J');
        else if (c >= 'S' && c <= 'Z')
            v = 0xE2 + (c - 'S');
        else if (c >= '0' && c <= '9')
            v = 0xF0 + (c - '0');
        else if (c == ':')
            v = 0x7A;
        else if (c == '.')
            v = 0x4B;
        else if (c == '-')
            v = 0x60;
        std::snprintf(b, sizeof b, "%02X", v);
        out += b;
    }
    return out;
}

// The end of a script: the host keeps the session up for as long as a
// journey may run (the test stops it), so a loaded machine's slow steps
// never see the host hang up under them.
const std::string kstay = "sleep 300000\n";
// The host waits for the Enter a person presses: the test bounds the steps
// before it, so the host gives them as long as the test may run.
const std::string kawaitperson = "await 280\n";

struct Tn3270Journey : journey::Journey {
    conntest::Peer hercules;
    conntest::Peer host;
    void TearDown() override
    {
        journey::Journey::TearDown();
        hercules.stop();
        host.stop();
    }
    // The scripted host on a free port, playing `script`; its port.
    int scripted(const std::string& script)
    {
        EXPECT_FALSE(testpeers::findprogram("python3").empty()) << "python3 is missing";
        const std::string file = desk.home.path + "/script";
        std::ofstream(file) << script;
        std::string why;
        int port = conntest::start3270host(host, file, &why);
        EXPECT_NE(port, 0) << "the scripted host did not start: " << why;
        return port;
    }
    // The session document `name` for a host at `port` (its settings
    // changed by `adjust`), opened as a person opens one: its window once it
    // shows.  Call through ASSERT_NO_FATAL_FAILURE.
    void opensession(const std::string& name, int port, const std::function<void(SessionSettings&)>& adjust,
                     journey::Window* session, bool notice = true)
    {
        const std::string doc = desk.home.path + "/" + name;
        ASSERT_TRUE(write3270document(doc, port, adjust));
        ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}, notice));
        *session = journey::findwindow("\\(?" + name + "\\)?", 60);
        ASSERT_TRUE(session->ok()) << journey::windowtitles();
    }
    // Hercules on a port of its own (*port) and the session `name` to it,
    // its logo screen shown.  Call through ASSERT_NO_FATAL_FAILURE.
    void openhercules(const std::string& name, journey::Window* session, int* port)
    {
        std::string why;
        *port = conntest::starthercules(hercules, desk.home.path, &why);
        ASSERT_NE(*port, 0) << "hercules did not start: " << why;
        ASSERT_TRUE(hercules.waitoutput("Waiting for console connection", 30000)) << hercules.output();
        ASSERT_NO_FATAL_FAILURE(opensession(name, *port, nullptr, session));
        ASSERT_TRUE(app.screenholds("Hercules Version")) << app.screen() << hercules.output();
    }
    bool hostsays(const std::string& text, double seconds = 20)
    {
        return journey::waituntil(seconds, [&] { return host.output().find(text) != std::string::npos; });
    }
    // The AIDs of the host's inbound records so far.
    std::vector<std::string> aids()
    {
        std::vector<std::string> got;
        std::istringstream out(host.output());
        for (std::string line; std::getline(out, line);)
            if (line.rfind("inbound ", 0) == 0)
                got.push_back(line.substr(8, 2));
        return got;
    }
    // After what `key` did, the host has had the AIDs `more` too: all of `sent`, in order.
    void expectsent(const std::string& key, std::vector<std::string>* sent, const std::vector<std::string>& more)
    {
        sent->insert(sent->end(), more.begin(), more.end());
        EXPECT_TRUE(journey::waituntil(30, [&] { return aids().size() >= sent->size(); }))
            << key << " sent too little:\n"
            << host.output();
        EXPECT_EQ(aids(), *sent) << key;
    }
};

// A screen of every 3270 field attribute (Erase/Write, restore the keyboard),
// the cursor in the first unprotected field.
std::string basescreen()
{
    std::string r = "F5C3";
    auto line = [&](int row, const char* fa, const std::string& label) {
        r += sba(row, 0) + "1D60" + ebc(label) + "1D" + fa + ebc("sample text") + "1D60";
    };
    r += sba(0, 0) + "1DE8" + ebc("Field attributes and base colours");
    line(2, "40", "Unprotected normal:       ");
    line(3, "C4", "Unprotected selector pen: ");
    line(4, "C8", "Unprotected intensified:  ");
    line(5, "4C", "Unprotected hidden:       ");
    line(6, "60", "Protected normal:         ");
    line(7, "E4", "Protected selector pen:   ");
    line(8, "E8", "Protected intensified:    ");
    line(9, "6C", "Protected hidden:         ");
    r += sba(11, 0) + "1D60" + ebc("Type here:") + "1D40" + "13" + sba(11, 30) + "1D60";
    return r;
}

// A screen of the extended colours and highlighting: SFE fields, and SA
// inside a field.
std::string extendedscreen()
{
    std::string r = "F5C3" + sba(0, 0) + "1DE8" + ebc("Extended colours and highlighting");
    const struct {
        const char* value;
        const char* name;
    } colours[] = {{"F1", "Blue"},      {"F2", "Red"},    {"F3", "Pink"}, {"F4", "Green"},
                   {"F5", "Turquoise"}, {"F6", "Yellow"}, {"F7", "White"}};
    int row = 2;
    for (const auto& c : colours)
        r += sba(row++, 0) + "2902C060" + "42" + c.value + ebc(c.name);
    r += sba(row++, 0) + "2902C060" + "41F2" + ebc("Reverse video");
    r += sba(row++, 0) + "2902C060" + "41F4" + ebc("Underscore");
    r += sba(row++, 0) + "2903C060" + "42F7" + "45F1" + ebc("White on blue");
    r += sba(row++, 0) + "2902C060" + "42F5" + ebc("One field, ") + "2842F2" + ebc("red by SA, ") + "284100" +
        "2842F6" + ebc("yellow") + "284200";
    r += sba(row, 0) + "2902C040" + "41F4" + "13" + sba(row, 40) + "1D60";
    return r;
}

// A part of a window's picture, taken from the whole.
using Crop = std::function<QImage(const QImage&)>;

// The strip along the bottom of the window (the status bar), `x` to
// `x + width` across, wherever the window's size has got to by then: a
// loaded machine may still be giving the window its size after it showed.
Crop bottomstrip(int x, int width)
{
    return [x, width](const QImage& all) { return all.copy(x, all.height() - 15, width, 15); };
}

// A window's picture (or the part of it `crop` takes) once two looks in a
// row agree: what it shows when the last keys and host writes have been drawn.
QImage steadypicture(const journey::Window& w, const Crop& crop = {})
{
    QImage last;
    journey::waituntil(10, [&] {
        QImage now = journey::picture(w);
        if (!now.isNull() && crop)
            now = crop(now);
        bool same = !last.isNull() && now == last;
        last = now;
        return same;
    });
    return last;
}

// The window's picture of what `crop` takes once it has changed from
// `before` and then held still: what a key did reaches the window only with
// its next paint, which a loaded machine can take a while to get round to.
// `before` itself when nothing changed in the time.
QImage changedpicture(const journey::Window& w, const QImage& before, const Crop& crop)
{
    journey::waituntil(30, [&] {
        QImage now = journey::picture(w);
        return !now.isNull() && crop(now) != before;
    });
    return steadypicture(w, crop);
}

// The host's colours and extended attributes, without blinking: what the
// pictures of coloured cells need.
void hostcolours(SessionSettings& c)
{
    c.ibm_extended = 1;
    c.ocolor = 1;
    c.ousehostcolor = 1;
    c.vtdoblink = 0;
}

// A click ends the selection that reading the screen left (with one, an
// attribute pick would go to the selected cells); Home brings the cursor
// back to the first input field.
void endselectionathome(const journey::Window& session)
{
    journey::click(session, session.width / 2, session.height / 2);
    journey::key(session, "Home");
}

// The button of the bar at the window's top titled `title`, found in the
// bar's own font (the fixed-width family at 12 pixels) within `seconds`;
// x < 0 when it is not in the window.
journey::Found barbutton(const journey::Window& w, const std::string& title, double seconds = 10)
{
    journey::ensuregui();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    journey::Found f;
    journey::waituntil(seconds, [&] {
        const QImage img = journey::picture(w);
        if (img.isNull())
            return false;
        f = journey::findtext(img, QString::fromStdString(title), font,
                              QRect(0, 0, img.width(), std::min(img.height(), 100)));
        return f.x >= 0;
    });
    return f;
}

bool clickbutton(const journey::Window& w, const std::string& title, std::string* why)
{
    const journey::Found f = barbutton(w, title);
    if (f.x < 0) {
        *why = "no button \"" + title + "\" in the bar";
        return false;
    }
    journey::click(w, f.x + f.width / 2, f.y + f.height / 2);
    return true;
}

} // namespace

TEST_F(Tn3270Journey, FieldAttributesAndColoursAndTypingIntoAField)
{
    struct Case {
        const char* what;
        bool extended;
        std::string screen;
        const char* golden;
    };
    const Case cases[] = {
        {"base colours", false, basescreen(), "tn3270-basecolours.png"},
        {"extended colours", true, extendedscreen(), "tn3270-extended.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int port = scripted("record " + c.screen + "\n" + kawaitperson + kstay);
        journey::Window session;
        ASSERT_NO_FATAL_FAILURE(opensession(
            c.extended ? "Colours" : "Fields", port,
            [&](SessionSettings& s) {
                s.ibm_extended = c.extended ? 1 : 0;
                s.ocolor = 1;
                s.ousehostcolor = 1;
                s.ibm_basecolor = 1;
                s.vtdoblink = 0;
            },
            &session, !c.extended));
        ASSERT_TRUE(hostsays("ready")) << host.output();
        EXPECT_TRUE(hostsays(c.extended ? "type IBM-3278-2-E" : "type IBM-3278-2\n")) << host.output();
        ASSERT_TRUE(app.screenholds(c.extended ? "Extended colours" : "Field attributes")) << host.output();

        // Typed text lands in the unprotected field at the cursor.
        journey::type(session, "hello");
        ASSERT_TRUE(app.screenholds("hello")) << app.screen();
        // The hidden samples never show, nor go into a copy.
        std::string shown = app.screen();
        size_t samples = 0;
        for (size_t at = shown.find("sample text"); at != std::string::npos; at = shown.find("sample text", at + 1))
            samples++;
        EXPECT_EQ(samples, c.extended ? 0u : 6u) << shown;
        journey::key(session, "Home");
        // What the window shows once the keys have been drawn.
        const QImage window = steadypicture(session);
        ASSERT_FALSE(window.isNull());
        window.save(QString::fromStdString(desk.home.path + "/" + c.golden));
        expectsame(window, std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/" + c.golden, 200);

        // Enter sends the AID, the cursor and the field typed into.
        journey::key(session, "Return");
        ASSERT_TRUE(hostsays("inbound 7D")) << host.output();
        EXPECT_NE(host.output().find(ebc("hello")), std::string::npos) << host.output();
        app.stop();
        host.stop();
    }
}

// With the cursor position shown, the status bar's row and column follow
// the 3270 cursor as typing moves it, and Home takes it to the first input
// field of the screen (row 3, column 29).
TEST_F(Tn3270Journey, TheStatusBarFollowsThe3270CursorAndHomeGoesToTheFirstField)
{
    int port = scripted("record " + basescreen() + "\n" + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Where", port, [](SessionSettings& c) { c.showcursorpos = 1; }, &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    // The bottom left of the window: the status bar with the row and column.
    const Crop statusbar = bottomstrip(0, 230);
    const QImage first = steadypicture(session, statusbar);
    journey::type(session, "hello");
    ASSERT_TRUE(app.screenholds("Type here: hello")) << app.screen();
    const QImage typed = changedpicture(session, first, statusbar);
    EXPECT_NE(typed, first) << "the column did not follow the typing";
    journey::key(session, "Home");
    const QImage home = changedpicture(session, typed, statusbar);
    ASSERT_FALSE(home.isNull());
    EXPECT_NE(home, typed) << "Home did not move the cursor";
    EXPECT_NE(home, first) << "Home stayed in the field the host put the cursor in";
    home.save(QString::fromStdString(desk.home.path + "/tn3270-cursorpos.png"));
    expectsame(home, std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/tn3270-cursorpos.png");
    // Home is the first input field of the screen, row 3: typing goes on there.
    journey::type(session, "J");
    ASSERT_TRUE(app.screenholds(" Jample text")) << app.screen();
}

// The middle of word `n` (from 1) of a settings dialog's bar, the strip of
// tab names across its top: the words are the runs of text pixels along the
// bar's middle row, split by gaps wider than a letter's.
bool dialogbartab(const journey::Window& w, int n, int* x, int* y)
{
    const QImage img = journey::picture(w);
    if (img.isNull() || img.height() < 24)
        return false;
    const QRgb back = img.pixel(2, 12);
    auto inked = [&](int at) {
        for (int row = 6; row <= 18; row++)
            if (img.pixel(at, row) != back)
                return true;
        return false;
    };
    int word = 0, start = -1, gap = 0;
    for (int at = 0; at < img.width(); at++) {
        if (inked(at)) {
            if (start < 0 || gap > 5) {
                if (start >= 0 && word == n) {
                    *x = start + 3, *y = 12;
                    return true;
                }
                word++;
                start = at;
            }
            gap = 0;
        } else if (start >= 0) {
            gap++;
        }
    }
    return false;
}

// The 3270 settings from Quorvel > Preferences and the dialog bar's 3270
// tab: the dialog shows the session's settings, and its 5250 keyboard box
// puts the 5250 menu in the session's menu bar at once.
TEST_F(Tn3270Journey, TheSettingsDialogShowsTheSessionAndItsKeyboardBoxSwapsTheMenu)
{
    int port = scripted("record " + basescreen() + "\n" + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Settings", port,
        [](SessionSettings& c) {
            c.ibm_type = 3;
            c.olinecount = 43;
            c.olinelength = 80;
            c.typeahead = 0;
        },
        &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    EXPECT_TRUE(hostsays("type IBM-3278-4\n")) << host.output();
    // The 3270 menu's title is in the bar, where it is looked for once the box has swapped the menus.
    ASSERT_TRUE(journey::textshown(session, "3270")) << "no 3270 menu in the bar";
    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"Quorvel", "Preferences\u2026"}, &why)) << why;
    journey::Window prefs;
    ASSERT_TRUE(journey::waituntil(20, [&] {
        prefs = journey::activewindow();
        return prefs.ok() && prefs.id != session.id;
    })) << journey::windowtitles();
    // The bar's words are drawn in the dialogs' own font: the tab is found
    // by counting the words along the bar.
    int x = -1, y = -1;
    ASSERT_TRUE(journey::waituntil(10, [&] { return dialogbartab(prefs, 7, &x, &y); })) << "no 3270 tab in the bar";
    journey::click(prefs, x, y);
    // The 3270 settings take the Global settings' place: the one shown window of the family.
    journey::Window dialog;
    ASSERT_TRUE(journey::waituntil(30, [&] {
        dialog = journey::findwindow("Preferences .*", 2);
        return dialog.ok() && journey::textshown(dialog, "Terminal model:", 1);
    })) << journey::windowtitles();
    const QImage shown = steadypicture(dialog);
    ASSERT_FALSE(shown.isNull());
    shown.save(QString::fromStdString(desk.home.path + "/tn3270-settings.png"));
    expectsame(shown, std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/tn3270-settings.png", 200);

    ASSERT_TRUE(journey::clicktext(dialog, "5250 keyboard", &why)) << why;
    ASSERT_TRUE(journey::menupick(session, {"5250"}, &why)) << "no 5250 menu: " << why;
    journey::key(session, "Escape");
    // The session is in front again: its bar shows the 5250 title alone.
    EXPECT_TRUE(journey::waituntil(10, [&] { return !journey::textshown(session, "3270", 0); }))
        << "the 3270 menu is still in the bar";
}

// Edit > Select All, then IBM > IBM Attributes > Red: the cells of the
// input field turn red, the protected labels keep their colours.
TEST_F(Tn3270Journey, AnAttributePickColoursTheSelectedCellsOfTheInputField)
{
    const std::string screen = "F5C3" + sba(0, 0) + "1DE8" + ebc("Selected cells of input fields") + sba(2, 0) +
        "1D60" + ebc("Field:") + "1D40" + ebc("abcdefghij") + "1D60" + sba(2, 7) + "13";
    // Character reply mode with highlighting and both colours.
    int port = scripted("record " + screen + "\nrecord F30009090002414245\n" + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession("Attributes", port, hostcolours, &session));
    ASSERT_TRUE(app.screenholds("Field: abcdefghij")) << host.output();
    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"Edit", "Select All"}, &why)) << why;
    ASSERT_TRUE(journey::menupick(session, {"IBM", "IBM Attributes", "Red"}, &why)) << why;
    // A click anywhere ends the selection: the cells show their own colours.
    // The click also takes the cursor there.
    journey::click(session, session.width / 2, session.height / 2);
    const std::string golden = std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/tn3270-selectionred.png";
    journey::waituntil(30, [&] { return looksas(journey::picture(session), golden, 200); });
    const QImage window = steadypicture(session);
    ASSERT_FALSE(window.isNull());
    window.save(QString::fromStdString(desk.home.path + "/tn3270-selectionred.png"));
    expectsame(window, golden, 200);
    EXPECT_TRUE(app.screenholds("Field: abcdefghij")) << app.screen();
}

// Edit > Paste by its key: the clipboard's text goes into the field at the
// cursor, and Enter sends it.
TEST_F(Tn3270Journey, APasteGoesIntoTheFieldAndEnterSendsIt)
{
    REQUIRE_PEER("xclip", "xclip");
    int port = scripted("record " + basescreen() + "\n" + kawaitperson + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession("Paste", port, nullptr, &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    // Another program's text on the clipboard (xclip keeps it until another owner takes it).
    const std::string text = "pasted 42";
    journey::run({"sh", "-c", "printf %s \"$1\" | xclip -selection clipboard -i >/dev/null 2>&1 &", "sh", text});
    ASSERT_TRUE(journey::waituntil(10, [&] {
        return journey::run({"xclip", "-selection", "clipboard", "-o"}, 5).out == text;
    }));
    // The screen is read through the clipboard, so it is read only once the
    // host has the field: a read while the paste waits in the queue would
    // put its marker on the clipboard first, and the paste would take that.
    journey::key(session, "ctrl+shift+v");
    journey::key(session, "Return");
    ASSERT_TRUE(hostsays("inbound 7D", 60)) << host.output();
    EXPECT_NE(host.output().find(ebc("pasted 42")), std::string::npos) << host.output();
    EXPECT_TRUE(app.screenholds("Type here: pasted 42")) << app.screen();
}

// The window made larger by the window manager, as a person drags its
// corner: the host's screen stays with its 24 rows of 80 columns and what was
// typed, drawn in a larger font; typing goes on in the field and Enter sends
// it to the host.
TEST_F(Tn3270Journey, AResizedWindowKeepsTheHostsScreenAndItsTyping)
{
    int port = scripted("record " + basescreen() + "\n" + kawaitperson + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession("Resize", port, nullptr, &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    journey::type(session, "abc");
    ASSERT_TRUE(app.screenholds("Type here: abc")) << app.screen();
    journey::run(
        {"xdotool", "windowsize", session.id, std::to_string(session.width * 2), std::to_string(session.height * 2)});
    journey::Window larger;
    EXPECT_TRUE(journey::waituntil(30,
                                   [&] {
                                       larger = journey::findwindow("Resize", 1);
                                       return larger.ok() && larger.width > session.width * 3 / 2;
                                   }))
        << "the window did not take a larger font: " << larger.width << " wide, was " << session.width;
    std::string screen = app.screen();
    EXPECT_NE(screen.find("Field attributes and base colours"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Type here: abc"), std::string::npos) << screen;
    journey::type(session, "d");
    ASSERT_TRUE(app.screenholds("Type here: abcd")) << app.screen();
    journey::key(session, "Return");
    ASSERT_TRUE(hostsays("inbound 7D")) << host.output();
    EXPECT_NE(host.output().find(ebc("abcd")), std::string::npos) << host.output();
}

// The erase keys as a person finds them: the bar's Erase EOF button erases
// from the cursor to the field's end, IBM > Erase Field the whole field
// the cursor is in; what is left goes to the host with Enter.
TEST_F(Tn3270Journey, TheEraseKeysOfTheBarAndTheIbmMenuEraseWhatTheySay)
{
    const std::string screen = "F5C3" + sba(0, 0) + "1DE8" + ebc("Erase keys") + sba(2, 0) + "1D60" + ebc("Field:") +
        "1D40" + ebc("abcdefghij") + sba(2, 30) + "1D60" + sba(2, 10) + "13";
    int port = scripted("record " + screen + "\n" + kawaitperson + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Erase", port, [](SessionSettings& c) { c.typeahead = 0; }, &session));
    ASSERT_TRUE(app.screenholds("Field: abcdefghij")) << host.output();
    // The cursor is on the field's third cell.
    std::string why;
    ASSERT_TRUE(clickbutton(session, "Erase EOF", &why)) << why;
    ASSERT_TRUE(app.screenholds("Field: ab\n")) << app.screen();
    journey::type(session, "XY");
    ASSERT_TRUE(app.screenholds("Field: abXY\n")) << app.screen();
    ASSERT_TRUE(journey::menupick(session, {"IBM", "Erase Field"}, &why)) << why;
    ASSERT_TRUE(app.screenholds("Field:\n")) << app.screen();
    journey::type(session, "z");
    ASSERT_TRUE(app.screenholds("Field: z\n")) << app.screen();
    journey::key(session, "Return");
    ASSERT_TRUE(hostsays("inbound 7D")) << host.output();
    EXPECT_NE(host.output().find(ebc("z")), std::string::npos) << host.output();
}

// A model 5 session (27 rows of 132 columns) whose host writes its screen
// with Erase/Write, in the default 24 by 80: the window narrows to the
// screen, and the bar's buttons are laid out again to fit it, every one
// in sight.
TEST_F(Tn3270Journey, TheBarFitsTheWindowWhenTheHostsScreenChangesSize)
{
    int port = scripted("record " + basescreen() + "\n" + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Model5", port, [](SessionSettings& c) { c.ibm_type = 2; }, &session));
    ASSERT_TRUE(hostsays("type IBM-3278-5")) << host.output();
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    for (const char* title : {"Enter", "Home", "Erase Field", "Erase EOF", "PF3", "Del Char"}) {
        journey::Window now = journey::findwindow("Model5", 5);
        const journey::Found f = barbutton(now, title, 5);
        EXPECT_TRUE(f.x >= 0 && f.x + f.width < now.width) << "the button " << title << " is out of sight";
    }
}

// The items of the 5250 menu as a person picks them by their titles: each
// sends the attention keys its title names (an AID a record, in order), and
// Field Exit sends nothing but ends the field: what is typed next goes into
// the next input field, the first one of the screen.
TEST_F(Tn3270Journey, The5250MenusAttentionItemsSendWhatTheirTitlesSay)
{
    const struct {
        const char* title;
        std::vector<std::string> aids;
    } table[] = {
        {"Enter", {"7D"}}, {"System Request", {"F0"}}, {"3270 PF1", {"F1"}}, {"3270 PF5", {"F5"}}, {"Field Exit", {}},
    };
    // The host reads each record a pick sends, then restores the keyboard.
    std::string script = "record " + basescreen() + "\n";
    for (const auto& row : table) {
        for (size_t i = 0; i < row.aids.size(); i++)
            script += kawaitperson;
        if (!row.aids.empty())
            script += "record F1C2\n";
    }
    int port = scripted(script + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Keys5250", port, [](SessionSettings& c) { c.ibm5250keymode = 1; }, &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    std::vector<std::string> sent;
    for (const auto& row : table) {
        std::string why;
        ASSERT_TRUE(journey::menupick(session, {"5250", row.title}, &why)) << row.title << ": " << why;
        expectsent(row.title, &sent, row.aids);
    }
    journey::type(session, "xyz");
    EXPECT_TRUE(app.screenholds("xyzple text")) << app.screen();
    EXPECT_EQ(aids(), sent) << "Field Exit sent a key";
}

TEST_F(Tn3270Journey, HerculesLogoScreenTypingAndEnter)
{
    REQUIRE_PEER("hercules", "hercules");
    journey::Window session;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(openhercules("Hercules", &session, &port));
    EXPECT_NE(hercules.output().find("connected to 3270 device 0:0010"), std::string::npos) << hercules.output();
    std::string screen = app.screen();
    EXPECT_NE(screen.find("Roger Bowler"), std::string::npos) << screen;

    // The cursor sits on the first cell, a protected field: typing is refused
    // and nothing changes; Enter goes to the host, which shows its screen again.
    journey::type(session, "xyz");
    journey::key(session, "Return");
    ASSERT_TRUE(app.screenholds("Hercules Version")) << app.screen();
    EXPECT_EQ(app.screen().find("xyz"), std::string::npos) << "typed into a protected field:\n" << app.screen();
    // The host's answer redraws the screen: a loaded machine may paint it late.
    const QImage window = steadypicture(session);
    ASSERT_FALSE(window.isNull());
    window.save(QString::fromStdString(desk.home.path + "/window.png"));
    expectsame(window, std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/tn3270-hercules.png", 200);
}

// The marks of the status bar at the window's bottom left: the typing
// attribute's colours and highlighting picked from IBM Attributes, the
// system lock from an attention key until the host's write restores the
// keyboard (or the person picks IBM > Reset), and insert mode, which
// pushes the field's text along instead of typing over it.
TEST_F(Tn3270Journey, TheStatusBarShowsTheTypingAttributeAndTheLockUntilTheHostAnswers)
{
    const std::string screen = "F5C3" + sba(0, 0) + "1DE8" + ebc("Status marks") + sba(2, 0) + "1D60" +
        ebc("Type here:") + "1D40" + "13" + sba(2, 40) + "1D60";
    // Character reply mode with highlighting and both colours, which typing
    // attributes need.  The first Enter is answered with a write that
    // restores the keyboard (and keeps the reply mode); the second never.
    const std::string replymode = "F30009090002414245";
    const std::string answer = "F102" + sba(4, 0) + "1D60" + ebc("Answered");
    int port = scripted("record " + screen + "\nrecord " + replymode + "\n" + kawaitperson + "record " + answer + "\n" +
                        kawaitperson + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Marks", port,
        [](SessionSettings& c) {
            hostcolours(c);
            c.typeahead = 0;
        },
        &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    // The bar's marks, and its system-lock field alone: once drawn (for
    // the pictures kept), and as they are at one look (for the waits on a
    // change, which a loaded machine may draw late).
    const Crop barrect = bottomstrip(0, 219), lockrect = bottomstrip(22, 16);
    auto now = [&](const Crop& crop) {
        const QImage all = journey::picture(session);
        return all.isNull() ? all : crop(all);
    };
    const QImage unlocked = steadypicture(session, lockrect);
    ASSERT_FALSE(unlocked.isNull());
    const QImage plain = steadypicture(session, barrect);
    auto bar = [&] { return now(barrect); };
    auto lockfield = [&] { return now(lockrect); };

    // The typing attribute: its colours in the first mark, reverse in the third.
    endselectionathome(session);
    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"IBM", "IBM Attributes", "Red"}, &why)) << why;
    ASSERT_TRUE(journey::menupick(session, {"IBM", "IBM Attributes", "Reverse"}, &why)) << why;
    EXPECT_TRUE(journey::waituntil(30, [&] { return bar() != plain; })) << "the bar shows no typing attribute";

    // Insert mode: a letter typed at the field's start pushes the rest along.
    journey::type(session, "abc");
    ASSERT_TRUE(app.screenholds("Type here: abc")) << app.screen();
    journey::key(session, "Home");
    ASSERT_TRUE(journey::menupick(session, {"IBM", "Insert"}, &why)) << why;
    journey::type(session, "X");
    ASSERT_TRUE(app.screenholds("Type here: Xabc")) << app.screen();

    // Enter locks the keyboard until the host's write restores it.
    journey::key(session, "Return");
    ASSERT_TRUE(hostsays("inbound 7D")) << host.output();
    ASSERT_TRUE(app.screenholds("Answered")) << app.screen() << host.output();
    ASSERT_TRUE(journey::waituntil(30, [&] { return lockfield() == unlocked; }))
        << "the lock stayed after the host's answer";

    // The host does not answer the second Enter: the lock shows until IBM >
    // Reset unlocks the keyboard.
    journey::key(session, "Return");
    ASSERT_TRUE(journey::waituntil(20, [&] {
        const std::string out = host.output();
        return out.find("inbound 7D") != out.rfind("inbound 7D");
    })) << host.output();
    ASSERT_TRUE(journey::waituntil(30, [&] { return lockfield() != unlocked; })) << "no lock after Enter";
    // A letter typed while the keyboard is locked waits for it to unlock.
    journey::type(session, "z");
    const QImage locked = steadypicture(session, barrect);
    ASSERT_FALSE(locked.isNull());
    locked.save(QString::fromStdString(desk.home.path + "/tn3270-statusmarks.png"));
    expectsame(locked, std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/tn3270-statusmarks.png");
    EXPECT_EQ(app.screen().find('z'), std::string::npos) << "typed while the keyboard was locked:\n" << app.screen();
    ASSERT_TRUE(journey::menupick(session, {"IBM", "Reset"}, &why)) << why;
    EXPECT_TRUE(journey::waituntil(30, [&] { return lockfield() == unlocked; })) << "the lock stayed after Reset";
    ASSERT_TRUE(app.screenholds("Type here: Xz")) << app.screen();
}

// APL characters: what the host writes after GE shows as its APL symbol,
// and IBM > IBM Attributes > APL Characters types them: "ir" goes to the
// host as GE iota and GE rho, and a key without an APL character as '-'.
TEST_F(Tn3270Journey, AplCharactersShowAsTheirSymbolsAndTypeFromTheAttributesMenu)
{
    const std::string screen = "F5C3" + sba(0, 0) + "1DE8" + ebc("APL characters") + sba(2, 0) + "1D60" +
        ebc("Host: ") + "08B008B208B30890" + ebc(" ") + "08BA08BB089F088F" + ebc(" ") + "08DD08DC08DF0841" + sba(4, 0) +
        "1D60" + ebc("Typed:") + "1D40" + "13" + sba(4, 40) + "1D60";
    int port = scripted("record " + screen + "\n" + kawaitperson + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Apl", port,
        [](SessionSettings& c) {
            c.ibm_extended = 1;
            c.typeahead = 0;
        },
        &session));
    ASSERT_TRUE(app.screenholds("Typed:")) << host.output();
    endselectionathome(session);
    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"IBM", "IBM Attributes", "APL Characters"}, &why)) << why;
    journey::type(session, "ir3");
    // A copy gives the characters drawn: iota and rho, and the '-' of a key without an APL character.
    ASSERT_TRUE(app.screenholds("Typed: \u2373\u2374-")) << app.screen();
    const QImage window = steadypicture(session);
    ASSERT_FALSE(window.isNull());
    window.save(QString::fromStdString(desk.home.path + "/tn3270-apl.png"));
    expectsame(window, std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/tn3270-apl.png", 200);
    journey::key(session, "Return");
    ASSERT_TRUE(hostsays("inbound 7D")) << host.output();
    EXPECT_TRUE(hostsays("08B208B360")) << host.output();
}

namespace {

// The bounds of the screen of a terminal window between its bars: the run
// of rows whose left margin has the colour the margin has half-way down.
QRect screenarea(const QImage& picture)
{
    const int x = 6, middle = picture.height() / 2;
    const QRgb back = picture.pixel(x, middle);
    int top = middle, bottom = middle;
    while (top > 0 && picture.pixel(x, top - 1) == back)
        top--;
    while (bottom + 1 < picture.height() && picture.pixel(x, bottom + 1) == back)
        bottom++;
    return QRect(x, top, picture.width() - 24 - x, bottom - top + 1);
}

// The share of the area's pixels that differ clearly between two pictures.
double changedshare(const QImage& a, const QImage& b, const QRect& area)
{
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); y++)
        for (int x = area.left(); x <= area.right(); x++)
            changed += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
    return area.isEmpty() ? 1 : double(changed) / (area.width() * area.height());
}

} // namespace

// Hercules goes away under the session, and a reconnect from the Window
// menu finds nothing listening: the window keeps the host's last screen,
// not a blank character screen with its block cursor.  A host listening there
// again is reached by the next reconnect, and its screen takes typing.
TEST_F(Tn3270Journey, AFailedReconnectKeepsTheHostsScreen)
{
    REQUIRE_PEER("hercules", "hercules");
    journey::Window session;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(openhercules("Gone", &session, &port));
    std::string why;
    // A click ends the selection that reading the screen left.
    journey::click(session, session.width / 2, session.height / 2);
    const QImage before = steadypicture(session);
    ASSERT_FALSE(before.isNull());
    const QRect screen = screenarea(before);
    ASSERT_GT(screen.height(), before.height() / 3) << "no screen in the window";

    hercules.stop();
    journey::Window closed = journey::findwindow("\\(Gone\\)", 60);
    ASSERT_TRUE(closed.ok()) << journey::windowtitles();
    // The status line, just above the screen, tells of the attempt.
    const Crop statusline = [&](const QImage& all) { return all.copy(0, screen.top() - 20, all.width(), 20); };
    const QImage status = steadypicture(closed, statusline);
    ASSERT_TRUE(journey::menupick(closed, {"Window", "Open Connection"}, &why)) << why;
    changedpicture(closed, status, statusline);
    const QImage after = steadypicture(closed);
    ASSERT_FALSE(after.isNull());
    after.save(QString::fromStdString(desk.home.path + "/tn3270-reconnect.png"));
    EXPECT_LT(changedshare(before, after, screen), 0.03) << "the window does not keep the host's screen";

    // The host listens again on the same port: the next reconnect shows its
    // screen, and what is typed into its field goes to it with Enter.
    std::ofstream(desk.home.path + "/script") << "record " << basescreen() << "\n" << kawaitperson << kstay;
    ASSERT_TRUE(host.start({"python3", testpeers::sourcedir() + "/tests/fixtures/tn3270/host.py", std::to_string(port),
                            desk.home.path + "/script"}));
    ASSERT_TRUE(host.waitoutput("listening", 20000)) << host.output();
    ASSERT_TRUE(journey::menupick(closed, {"Window", "Open Connection"}, &why)) << why;
    ASSERT_TRUE(app.screenholds("Type here:")) << app.screen() << host.output();
    endselectionathome(closed);
    journey::type(closed, "back");
    journey::key(closed, "Return");
    ASSERT_TRUE(hostsays("inbound 7D")) << host.output();
    EXPECT_TRUE(hostsays(ebc("back"))) << host.output();
}

// A person's first 3270 session, made in the session dialog: telnet to
// Hercules with the IBM 3278 terminal and every other setting as the dialog
// gives it (its window-size box ticked).  The logo screen arrives, typed
// keys stay out of its protected field, and Enter goes to the host, which
// answers with its screen again on a connection that stays up.
TEST_F(Tn3270Journey, ASessionMadeInTheDialogWithA3270TerminalShowsHercules)
{
    REQUIRE_PEER("hercules", "hercules");
    std::string why;
    const int port = conntest::starthercules(hercules, desk.home.path, &why);
    ASSERT_NE(port, 0) << "hercules did not start: " << why;
    ASSERT_TRUE(hercules.waitoutput("Waiting for console connection", 30000)) << hercules.output();
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    journey::Window d = journeyhelpers::sessiondialog(appwin);
    ASSERT_TRUE(d.ok()) << journey::windowtitles();
    using journeyhelpers::click;
    click(d, journeyhelpers::kNameField);
    journey::type(d, "Mainframe");
    click(d, journeyhelpers::kTelnetRadio);
    click(d, journeyhelpers::kHostField);
    journey::type(d, "127.0.0.1");
    click(d, journeyhelpers::kPortField);
    journey::type(d, std::to_string(port));
    // The Terminal list: Any, ANSI, PC ANSI, H19, VT100, VT102, VT220, IBM 3278.
    click(d, journeyhelpers::kTerminalPopup);
    ASSERT_TRUE(journey::menushown()) << "the Terminal list did not open";
    std::vector<std::string> keys = {"xdotool", "key", "--delay", "100"};
    keys.insert(keys.end(), 7, "Down");
    keys.push_back("Return");
    journey::run(keys);
    ASSERT_TRUE(journey::waituntil(20, [&] { return journey::textshown(d, "IBM 3278", 1); }))
        << "the Terminal pop-up does not show IBM 3278";
    click(d, journeyhelpers::kSessionOk);
    journey::Window session = journey::findwindow("\\(?Mainframe\\)?", 60);
    ASSERT_TRUE(session.ok()) << journey::windowtitles();
    ASSERT_TRUE(app.screenholds("Hercules Version", 60)) << app.screen() << hercules.output();
    EXPECT_NE(app.screen().find("Roger Bowler"), std::string::npos) << app.screen();
    EXPECT_TRUE(hercules.waitoutput("connected to 3270 device", 20000)) << hercules.output();

    journey::type(session, "xyz");
    journey::key(session, "Return");
    ASSERT_TRUE(app.screenholds("Hercules Version")) << app.screen();
    EXPECT_EQ(app.screen().find("xyz"), std::string::npos) << "typed into a protected field:\n" << app.screen();
    // A closed session's title is in parentheses.
    EXPECT_TRUE(journey::findwindow("^Mainframe$", 5).ok())
        << "the connection ended: " << journey::windowtitles() << hercules.output();
}

// The buttons of the 3270 bar as a person clicks them: each sends the key
// its title names, an AID a record, in order.
TEST_F(Tn3270Journey, TheBarsPfButtonsSendThePfKeysTheirTitlesName)
{
    const struct {
        const char* title;
        const char* aid;
    } table[] = {{"PF1", "F1"}, {"PF2", "F2"}, {"PF3", "F3"}, {"Enter", "7D"}};
    // The host reads each record a click sends, then restores the keyboard.
    std::string script = "record " + basescreen() + "\n";
    for (size_t i = 0; i < std::size(table); i++)
        script += kawaitperson + "record F1C2\n";
    int port = scripted(script + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Buttons", port, [](SessionSettings& c) { c.typeahead = 0; }, &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    std::vector<std::string> sent;
    for (const auto& row : table) {
        std::string why;
        ASSERT_TRUE(clickbutton(session, row.title, &why)) << why;
        expectsent(row.title, &sent, {row.aid});
    }
}

// An APL line as a person copies it and pastes it into an input field: the
// copy gives the Unicode characters the window draws for the host's GE
// characters, and the paste types them back as GE characters, which the
// window draws as it draws the host's and Enter sends as GE codes.
TEST_F(Tn3270Journey, CopiedAplCharactersAreTheOnesDrawnAndPasteBackAsGeCodes)
{
    REQUIRE_PEER("xclip", "xclip");
    // alpha iota rho quad, del left-arrow right-arrow, grade-up grade-down lamp.
    const std::string geline = "08B008B208B30890" + ebc(" ") + "08BA089F088F" + ebc(" ") + "08DD08DC08DF";
    const std::string apl = "\u237a\u2373\u2374\u2395 \u2207\u2190\u2192 \u234b\u2352\u235d";
    // Two input fields of the same colours on one row: the host's APL line
    // in the first, the cursor at the start of the second, 39 cells on.
    const std::string screen = "F5C3" + sba(2, 0) + "1D40" + geline + sba(2, 39) + "1D40" + "13" + sba(2, 70) + "1D60";
    int port = scripted("record " + screen + "\n" + kawaitperson + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "AplCopy", port,
        [](SessionSettings& c) {
            c.ibm_extended = 1;
            c.typeahead = 0;
        },
        &session));
    ASSERT_TRUE(app.screenholds(apl)) << "the copy is not what the window draws:\n" << app.screen();

    // The line on the clipboard is pasted into the second field.
    endselectionathome(session);
    journey::key(session, "Tab");
    journeyhelpers::setclipboard(apl);
    ASSERT_EQ(journeyhelpers::clipboard(), apl);
    const QImage before = steadypicture(session);
    journey::key(session, "ctrl+shift+v");
    const Crop whole = [](const QImage& all) { return all; };
    const QImage pasted = changedpicture(session, before, whole);
    ASSERT_FALSE(pasted.isNull());
    pasted.save(QString::fromStdString(desk.home.path + "/tn3270-aplpaste.png"));

    // The ink of the screen's row: the host's run, then (39 cells on) the pasted one.
    const QRect area = screenarea(pasted);
    const QRgb back = pasted.pixel(area.left(), area.top() + area.height() / 2);
    auto inked = [&](int x) {
        for (int y = area.top(); y <= area.bottom(); y++)
            if (pasted.pixel(x, y) != back)
                return true;
        return false;
    };
    int hostleft = -1, hostright = -1, pastedleft = -1;
    const int split = area.left() + area.width() * 2 / 5; // about column 32, between the runs
    for (int x = area.left(); x < split; x++)
        if (inked(x)) {
            hostleft = hostleft < 0 ? x : hostleft;
            hostright = x;
        }
    for (int x = split; x <= area.right() && pastedleft < 0; x++)
        if (inked(x))
            pastedleft = x;
    ASSERT_GE(hostleft, 0) << "the host's APL line is not drawn";
    ASSERT_GE(pastedleft, 0) << "the paste drew nothing";
    int differ = 0;
    for (int x = hostleft; x <= hostright; x++)
        for (int y = area.top(); y <= area.bottom(); y++)
            differ += pasted.pixel(x, y) != pasted.pixel(x - hostleft + pastedleft, y);
    EXPECT_EQ(differ, 0) << "the pasted characters are drawn unlike the host's";

    journey::key(session, "Return");
    ASSERT_TRUE(hostsays("inbound 7D")) << host.output();
    EXPECT_TRUE(hostsays(geline)) << host.output();
}

// A message longer than the status line's field of the default 3270
// window, as IND$FILE's are (here the one for a host's transfer message
// that no transfer of this session asked for): the strip above the screen
// shows it whole, its first words and its last.
TEST_F(Tn3270Journey, ALongStatusMessageShowsWholeInTheDefaultWindow)
{
    // FT:MSG opened by the host with no transfer started here.
    const std::string openmessage = "F30023D000120106010104030A0A000000001101010050055203F0030946543A4D534720";
    // Each Enter is answered with a keyboard restore and the message, which
    // the session refuses with a record of its own.  The message stays for
    // seconds only: a loaded machine may look too late, and press Enter again.
    std::string script = "record " + basescreen() + "\n";
    for (int round = 0; round < 4; round++)
        script += kawaitperson + "record F1C2\nrecord " + openmessage + "\nawait\n";
    int port = scripted(script + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession("Message", port, nullptr, &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    endselectionathome(session);
    journey::ensuregui();
    // The text in the strip, in the fixed-width family at any size from 12
    // pixels down to 9, hinted in full as the program draws it.
    auto shown = [&](const QImage& strip, const std::string& text) {
        for (int size = 12; size >= 9; size--) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPixelSize(size);
            font.setKerning(false);
            font.setHintingPreference(QFont::PreferFullHinting);
            if (journey::findtext(strip, QString::fromStdString(text), font, strip.rect()).x >= 0)
                return true;
        }
        return false;
    };
    QImage strip;
    bool whole = false;
    for (int round = 0; round < 4 && !whole; round++) {
        journey::key(session, "Return");
        whole = journey::waituntil(8, [&] {
            const QImage all = journey::picture(session);
            if (all.isNull())
                return false;
            const QRect screen = screenarea(all);
            strip = all.copy(0, std::max(0, screen.top() - 21), all.width(), 21);
            return shown(strip, "no transfer was started") && shown(strip, "The host sent");
        });
    }
    if (!strip.isNull())
        strip.save(QString::fromStdString(desk.home.path + "/tn3270-longmessage.png"));
    EXPECT_TRUE(whole) << "the status line does not show the whole message:\n" << host.output();
}

// The status bar of the default 3270 window as an operator reads it: the
// cursor's row and column, why input is inhibited (a key typed into a
// protected field, the wait for the host after Enter, until Reset) and
// insert mode, in words at the bar's right.
TEST_F(Tn3270Journey, TheStatusBarSaysWhyInputIsInhibited)
{
    int port = scripted("record " + basescreen() + "\n" + kawaitperson + kstay);
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(
        "Operator", port, [](SessionSettings& c) { c.typeahead = 0; }, &session));
    ASSERT_TRUE(app.screenholds("Type here:")) << host.output();
    endselectionathome(session);
    journey::ensuregui();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferFullHinting);
    // The bar's row and column field, and the operator area right of the fields.
    const Crop position = bottomstrip(143, 74);
    const Crop operatorarea = [](const QImage& all) { return all.copy(219, all.height() - 15, all.width() - 234, 15); };
    auto says = [&](const Crop& crop, const std::string& text, double seconds = 20) {
        return journey::waituntil(seconds, [&] {
            const QImage all = journey::picture(session);
            if (all.isNull())
                return false;
            // The bar's 15 pixels on a margin of its own colour: a 12-pixel
            // line's box reaches above and below them.
            const QImage part = crop(all);
            QImage padded(part.width(), part.height() + 12, QImage::Format_RGB32);
            padded.fill(part.pixel(0, part.height() / 2));
            QPainter(&padded).drawImage(0, 6, part);
            return journey::findtext(padded, QString::fromStdString(text), font, padded.rect()).x >= 0;
        });
    };
    // Home: the first input field, row 3, column 29; nothing inhibits input.
    EXPECT_TRUE(says(position, "29")) << "no column in the status bar";
    EXPECT_FALSE(says(operatorarea, "X", 1)) << "input inhibited before any key";

    // A key typed on the protected row above is refused, and the bar says why.
    journey::key(session, "Up");
    EXPECT_TRUE(says(position, "2")) << "the row did not follow the cursor";
    journey::type(session, "q");
    EXPECT_TRUE(says(operatorarea, "X Protected field")) << "no reason for the refused key";

    // Back in the field a letter goes in, which ends the refusal; insert mode shows.
    journey::key(session, "Down");
    journey::type(session, "a");
    ASSERT_TRUE(app.screenholds("aample text")) << app.screen();
    EXPECT_FALSE(says(operatorarea, "X Protected field", 2)) << "the refusal stayed after a letter went in";
    endselectionathome(session);
    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"IBM", "Insert"}, &why)) << why;
    EXPECT_TRUE(says(operatorarea, "INS")) << "no insert mode in the bar";

    // Enter: the keyboard waits for the host, which does not answer, until Reset.
    journey::key(session, "Return");
    ASSERT_TRUE(hostsays("inbound 7D")) << host.output();
    EXPECT_TRUE(says(operatorarea, "X Waiting for the host")) << "no wait for the host in the bar";
    const QImage bar = steadypicture(session, bottomstrip(0, 410));
    ASSERT_FALSE(bar.isNull());
    bar.save(QString::fromStdString(desk.home.path + "/tn3270-operatorarea.png"));
    expectsame(bar, std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/tn3270-operatorarea.png");
    ASSERT_TRUE(journey::menupick(session, {"IBM", "Reset"}, &why)) << why;
    EXPECT_TRUE(journey::waituntil(20, [&] { return !says(operatorarea, "X", 0.5); })) << "Reset left input inhibited";
}
