// Keys in dialog text fields as a person uses them: Ctrl+A selects the
// field's text, so what is typed next replaces it, and Find then finds it.
#include "support/journey.h"

#include "helpers.h"

using journey::Journey;

TEST_F(Journey, CtrlAInTheFindFieldSelectsItsTextAndFindFindsWhatIsTyped)
{
    REQUIRE_PEER("xclip", "xclip");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    journey::typeline(shell, "echo needle-$((40+2))");
    ASSERT_TRUE(app.screenholds("needle-42\n", 30)) << app.screen();

    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"Edit", "Find\u2026"}, &why)) << why;
    journey::Window find = journey::findwindow("Edit Find\u2026 Shell 1", 30);
    ASSERT_TRUE(find.ok()) << journey::windowtitles();
    journey::type(find, "junk");
    journey::key(find, "ctrl+a");
    journey::type(find, "needle-42");
    // The field holds the typed text alone: Command-A and Copy show it.
    journey::key(find, "ctrl+shift+a");
    const std::string field = journeyhelpers::copiedfield(find, "needle-42");
    EXPECT_EQ(field, "needle-42") << "the field holds \"" << field << "\"";

    // Find selects it on the screen: Copy in the session window copies it.
    journey::key(find, "Return");
    journeyhelpers::setclipboard("before");
    journey::activate(shell);
    EXPECT_TRUE(journey::waituntil(20,
                                   [&] {
                                       journey::key(shell, "ctrl+shift+c");
                                       return journeyhelpers::clipboard() == "needle-42";
                                   }))
        << "Find did not select the text: the clipboard holds \"" << journeyhelpers::clipboard() << "\"";
}
