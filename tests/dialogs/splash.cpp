// The splash window and the new-version dialog: what the release text may
// hold, what closing the dialog records, and when the splash goes.
#include "answer.h"

#include "config/globalconfig.h"
#include "core/session.h"
#include "core/timer.h"
#include "config/versioncheck.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/textedit.h"

#include <string>

using namespace answer;

// The tests below use fillcticks as the tick count at which the splash opened, adding the splash's
// duration to it to find its end.
extern uint32_t filltimeout, fillcticks;

TEST(VersionText, IsCappedAndCleanedOfControlBytes)
{
    // Line feeds become returns one for one, so "\r\n" gives two returns. Tabs stay, while escape,
    // bell and delete bytes are dropped and the printable rest of an escape sequence remains. The
    // explicit length 13 (5 + 4 + 4) carries the NUL and the "nul" after it into the string.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Quorvel 12 is out.", "Quorvel 12 is out."},
        {"line one\nline two\r\nthree", "line one\rline two\r\rthree"},
        {"tab\there", "tab\there"},
        {"\x1b]8;;https://evil.example\x07"
         "click\x1b]8;;\x07",
         "]8;;https://evil.example"
         "click]8;;"},
        {std::string("bell\x07"
                     "del\x7f"
                     "\0nul",
                     13),
         "belldel"}, // a NUL ends the text
        {std::string(5000, 'x'), std::string(4096, 'x')},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Twice the 4096-character cap, so it is the cap and not this buffer that cuts the 5000
        // characters.
        char out[8192];
        size_t n = versiontextclean(c.in.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.out) << c.in.substr(0, 40);
        // The returned length leaves out the closing NUL, which must stand right after the text.
        EXPECT_EQ(out[n], 0);
    }
    char small[8];
    // Eight bytes hold seven characters and the terminating NUL.
    EXPECT_EQ(versiontextclean("a longer text", small, sizeof small), 7u) << "the caller's buffer bounds it too";
    EXPECT_EQ(versiontextclean(nullptr, small, sizeof small), 0u);
}

namespace {

// Works on process-wide settings, so it saves them before the test and restores them afterwards,
// and it supplies a session that is both emdp and keydp.
struct NewVersion : AppResources {
    SessionRecord* s = nullptr;
    GlobalSettings saved;
    void SetUp() override
    {
        AppResources::SetUp();
        saved = globalsettings;
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        keydp = s;
    }
    void TearDown() override
    {
        globalsettings = saved;
        globalconfchanged = 0;
        // Cleared before the session is released, so it is not left pointing at a record that is
        // gone.
        keydp = nullptr;
        releaseconn(s, 0);
        AppResources::TearDown();
    }
};

} // namespace

TEST_F(NewVersion, ClosingRecordsTheReleasesAndTheNotifyOptions)
{
    struct Case {
        int16_t closer;
        bool togglenew, togglebeta;
    } cases[] = {{1, false, false}, {2, false, false}, {1, true, true}, {2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.closer << c.togglenew << c.togglebeta);
        // Set below the offered 120 and 125 on each pass; otherwise the values recorded by an
        // earlier case would satisfy the checks.
        newquorversion = 100;
        betaquorversion = 100;
        notifynewquorversion = notifybetaquorversion = 1;
        globalconfchanged = 0;
        latestversion = 120;
        latestbeta = 125;
        std::string text;
        int16_t shownnew = -1, shownbeta = -1;
        std::vector<Act> acts;
        acts.push_back([&](WindowPtr d) {
            text = tegettext(getdialogitemte(d, 4));
            if (c.togglenew)
                click(6)(d);
            if (c.togglebeta)
                click(7)(d);
            // Both boxes start on, so a toggled one must read 0 and an untouched one 1. The values
            // are noted here because the boxes no longer exist once the dialog is closed.
            active()->waitfor = [&](WindowPtr w) {
                shownnew = GetCheck(w, 6);
                shownbeta = GetCheck(w, 7);
                return shownnew == (c.togglenew ? 0 : 1) && shownbeta == (c.togglebeta ? 0 : 1);
            };
        });
        acts.push_back(click(c.closer));
        Answers a(acts);
        versiondialog("Quorvel 1.2 is out.\n\x1b[31mRed\x1b[0m");
        EXPECT_EQ(a.shown(), 1u);
        // The line feed became a return and the escape bytes are gone, but "[31m" and "[0m" are
        // printable and stay.
        EXPECT_EQ(text, "Quorvel 1.2 is out.\r[31mRed[0m");
        EXPECT_EQ(newquorversion, 120u) << "not announced again";
        EXPECT_EQ(betaquorversion, 125u);
        // The options must match what the boxes showed whichever item closed the dialog, so item 2
        // stores them just as item 1 does.
        EXPECT_EQ(notifynewquorversion, uint16_t(shownnew));
        EXPECT_EQ(notifybetaquorversion, uint16_t(shownbeta));
        EXPECT_EQ(globalconfchanged, 1);
        EXPECT_EQ(versiondial, nullptr);
    }
}

TEST_F(NewVersion, TheSplashStaysItsTimeWithoutHoldingStartUp)
{
    globalsettings.skipsplash = 1;
    ASSERT_EQ(splashwindow(6000), 0);
    ASSERT_NE(splashwind, nullptr);
    splashwindclose();
    EXPECT_EQ(splashwind, nullptr) << "skipped: closed as soon as start-up is done";

    globalsettings.skipsplash = 0;
    ASSERT_EQ(splashwindow(6000), 0);
    uint32_t opened = fillcticks;
    splashwindclose();
    // Fails if splashwindclose() waits out the 6000 ticks, about 100 seconds at 60 ticks a second.
    EXPECT_LT(tickcount(), opened + 6000) << "start-up goes on at once";
    EXPECT_NE(splashwind, nullptr) << "the splash stays beside the first windows for its time";

    ASSERT_EQ(splashwindow(20), 0) << "a new splash replaces the one still up";
    splashwindclose();
    // A limit of 1800 ticks, about 30 seconds, ends the loop if the timer never closes the splash.
    uint32_t deadline = tickcount() + 1800;
    while (splashwind && tickcount() < deadline) {
        // Each turn handles an event and then calls tm_main() to run the timers. Nothing else in
        // this loop would close the window.
        EventRecord ev;
        waitnextevent(0, &ev, 1);
        tm_main();
    }
    EXPECT_EQ(splashwind, nullptr) << "its timer closes it once its time is up";
    EXPECT_GE(tickcount(), fillcticks + 20);
    splashwindclose();
    EXPECT_EQ(splashwind, nullptr) << "closing twice is harmless";
}

TEST_F(NewVersion, AQuestionAtStartUpTakesTheSplashsPlace)
{
    // A document opened at launch can ask for a log-in at once: the splash
    // must not stand behind the question for the rest of its time.
    globalsettings.skipsplash = 0;
    ASSERT_EQ(splashwindow(6000), 0);
    splashwindclose();
    ASSERT_NE(splashwind, nullptr);
    // Starts as true, the failing value, so the test cannot pass if no question appeared. The act
    // samples the window while the question is still up.
    bool splashup = true;
    {
        Answers a({[&](WindowPtr d) {
            splashup = splashwind != nullptr;
            click(1)(d);
        }});
        error("A question at start-up");
        EXPECT_EQ(a.shown(), 1u);
    }
    EXPECT_FALSE(splashup) << "the splash stayed up behind the question";
    EXPECT_EQ(splashwind, nullptr);
}
