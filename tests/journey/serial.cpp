// A serial session on a line that a socat pty pair stands in for: the
// session's port is one end, the test holds the other.  The person opens the
// session from File > New > Session…, sees what the line says and changes
// its settings from the Serial menu.
#include "app/connect_fixture.h"
#include "helpers.h"
#include "support/journey.h"

#include <unistd.h>

#include <cstdlib>

using journey::Journey;
using journeyhelpers::click;
using journeyhelpers::Spot;

namespace {

constexpr Spot kSerialRadio{246, 51};

// The far end of a pty pair; the near end is what the program is told to list.
struct Line {
    conntest::Peer socat;
    std::string ours;
    int far = -1;

    void say(const std::string& text) { ASSERT_EQ(write(far, text.data(), text.size()), ssize_t(text.size())); }
    // What the program sent, once it holds `until`.
    std::string heard(const std::string& until)
    {
        std::string all;
        journey::waituntil(30, [&] {
            char buf[256];
            ssize_t n;
            while ((n = read(far, buf, sizeof buf)) > 0)
                all.append(buf, size_t(n));
            return all.find(until) != std::string::npos;
        });
        return all;
    }
    ~Line()
    {
        if (far >= 0)
            close(far);
        socat.stop();
    }
};

// The alert that came over the session after a Serial menu pick: it names
// `word` (one word: the alert's kerning differs from Qt's), and Return puts it away.
void expectalert(const journey::Window& session, const std::string& word)
{
    journey::Window alert = journeyhelpers::newfront(session);
    ASSERT_TRUE(alert.ok()) << "no alert: " << journey::windowtitles();
    EXPECT_TRUE(journey::textshown(alert, word, 20)) << "the alert does not name " << word;
    journey::key(alert, "Return");
    ASSERT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id == session.id; }))
        << "the alert stayed: " << journey::windowtitles();
}

// File > New > Session…: a serial session named Line on the first listed
// port, with a dial string when one is given; its window once it is in front.
void opensession(const journey::Window& appwin, const std::string& dial, journey::Window* session,
                 const std::string& name = "Line")
{
    journey::Window dialog = journeyhelpers::sessiondialog(appwin);
    ASSERT_TRUE(dialog.ok()) << journey::windowtitles();
    click(dialog, journeyhelpers::kNameField);
    journey::type(dialog, name);
    click(dialog, kSerialRadio);
    if (!dial.empty()) {
        click(dialog, journeyhelpers::kHostField);
        journey::type(dialog, dial);
    }
    click(dialog, journeyhelpers::kSessionOk);
    ASSERT_TRUE(journey::waituntil(30,
                                   [&] {
                                       *session = journey::activewindow();
                                       return session->ok() && session->id != appwin.id && session->id != dialog.id &&
                                           session->width > 300;
                                   }))
        << "no session window came to the front: " << journey::windowtitles();
}

// The program started with the near end of a line as its one serial port.
struct SerialJourney : Journey {
    Line line;
    journey::Window appwin;
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(conntest::startptyline(line.socat, desk.home.path, &line.ours, &line.far));
        setenv("QUORVEL_SERIAL_PORTS", line.ours.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(app.start(desk));
        unsetenv("QUORVEL_SERIAL_PORTS");
        appwin = journey::findwindow("Quorvel", 60);
        ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    }
};

} // namespace

TEST_F(SerialJourney, MenuMarksWhatTheLineTookAndSaysWhatItRefused)
{
    ASSERT_NO_FATAL_FAILURE(start());

    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(appwin, "", &session));
    line.say("hello from the line\r\n");
    ASSERT_TRUE(app.screenholds("hello from the line")) << app.screen();

    // A pty keeps eight bits without parity: each refused pick is named.
    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"Serial", "7 Data Bits"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(expectalert(session, "data"));
    ASSERT_TRUE(journey::menupick(session, {"Serial", "Even Parity"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(expectalert(session, "even"));

    // The menu marks what the line runs with (picking the marked item asks for it again).
    EXPECT_TRUE(journey::menupick(session, {"Serial", "\u2713  No Parity"}, &why)) << why;
    EXPECT_TRUE(journey::menupick(session, {"Serial", "\u2713  8 Data Bits"}, &why)) << why;

    // The line still carries what is typed.
    journey::type(session, "typed");
    EXPECT_NE(line.heard("typed").find("typed"), std::string::npos);
}

TEST_F(SerialJourney, DialStringGoesDownTheLineAndLocalEchoShowsTyping)
{
    ASSERT_NO_FATAL_FAILURE(start());
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(appwin, "ATDT5551234", &session));
    EXPECT_EQ(line.heard("\r"), "ATDT5551234\r") << "the dial string, then a return, as the port opens";

    // The line does not echo: with local echo on, what is typed shows all the same.
    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"Serial", "Local Echo"}, &why)) << why;
    journey::type(session, "echoed-here");
    EXPECT_EQ(line.heard("echoed-here"), "echoed-here");
    EXPECT_TRUE(app.screenholds("echoed-here")) << app.screen();
}

TEST_F(SerialJourney, CaptureKeepsTheLinesTheLineSent)
{
    ASSERT_NO_FATAL_FAILURE(start());
    journey::Window session;
    ASSERT_NO_FATAL_FAILURE(opensession(appwin, "", &session));
    const std::string file = desk.home.path + "/line.txt";
    std::string why;
    ASSERT_TRUE(journey::menupick(session, {"File", "Capture to New File…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::choosefile(session, file));
    ASSERT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id == session.id; }));
    // More lines than the screen holds: those that leave it go to the file.
    std::string lines;
    for (int i = 1; i <= 40; i++)
        lines += "line " + std::to_string(i) + "\r\n";
    line.say(lines);
    ASSERT_TRUE(app.screenholds("line 40")) << app.screen();
    // Each line once, in order, from the first, ended by LF as text files here are.
    std::string expect;
    for (int i = 1; i <= 10; i++)
        expect += "line " + std::to_string(i) + "\n";
    EXPECT_TRUE(
        journey::waituntil(30, [&] { return journeyhelpers::filetext(file).compare(0, expect.size(), expect) == 0; }))
        << "captured: [" << journeyhelpers::filetext(file) << "]";
}

TEST_F(SerialJourney, ASecondSessionOnTheLineTakesItOnceTheFirstIsClosed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    journey::Window first;
    ASSERT_NO_FATAL_FAILURE(opensession(appwin, "", &first));
    journey::type(first, "from-the-first");
    EXPECT_NE(line.heard("from-the-first").find("from-the-first"), std::string::npos);

    // The port is the first session's: opening another on it asks whether
    // the first may close (the question is what comes to the front).
    journey::Window question;
    ASSERT_NO_FATAL_FAILURE(opensession(first, "", &question, "Second"));
    ASSERT_TRUE(journey::textshown(question, "Close", 20)) << "no question about the port: " << journey::windowtitles();
    journey::key(question, "Return"); // Close, the default
    journey::Window second = journey::findwindow("Second", 30);
    ASSERT_TRUE(second.ok()) << "the second session did not open: " << journey::windowtitles();
    // The title is a pattern: the first window, now unconnected, shows its name in parentheses.
    EXPECT_TRUE(journey::findwindow("\\(Line\\)", 30).ok())
        << "the first session is not closed: " << journey::windowtitles();

    // What the second session types reaches the line, and what the line says shows in it.
    ASSERT_TRUE(journey::waituntil(20, [&] { return journey::activewindow().id == second.id; }))
        << journey::windowtitles();
    journey::type(second, "from-the-second");
    EXPECT_NE(line.heard("from-the-second").find("from-the-second"), std::string::npos);
    line.say("to the second\r\n");
    EXPECT_TRUE(app.screenholds("to the second")) << app.screen();
}
