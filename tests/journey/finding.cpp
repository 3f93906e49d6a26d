// Finding text through Edit > Find… as a person does: the word typed into
// the find field and Return, as for the Find button, in a shell's window and
// in a text window.
#include "helpers.h"
#include "support/journey.h"

using journey::Journey;

namespace {

// Finds `word` in window `w` by typing it into the find field and Return,
// closes the dialog and answers what the search left selected.
std::string findbyreturn(journey::Program& app, const journey::Window& w, const std::string& word)
{
    std::string why;
    EXPECT_TRUE(journey::menupick(w, {"Edit", "Find\u2026"}, &why)) << why;
    journey::Window find = journeyhelpers::newfront(w);
    EXPECT_TRUE(find.ok() && journeyhelpers::titleof(find.id).rfind("Edit Find", 0) == 0) << journey::windowtitles();
    if (!find.ok())
        return "";
    // The field starts selected: the typing replaces what it held.
    journey::type(find, word);
    journey::key(find, "Return");
    EXPECT_TRUE(journey::clicktext(find, "Close", &why)) << why;
    EXPECT_TRUE(journey::waituntil(20, [&] { return !journey::findwindow("Edit Find.*", 0).ok(); }))
        << "Close left the find dialog: " << journey::windowtitles();
    std::string copied;
    journey::waituntil(20, [&] {
        app.send("copy", {}, 10);
        copied = journeyhelpers::clipboard();
        return copied == word;
    });
    return copied;
}

} // namespace

TEST_F(Journey, ReturnInTheFindFieldFindsTheText)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    journey::typeline(shell, "echo needle-$((2*3))");
    ASSERT_TRUE(app.screenholds("needle-6")) << app.screen();
    EXPECT_EQ(findbyreturn(app, shell, "needle-6"), "needle-6") << "Return found nothing in the shell";

    journey::Window appwin = journey::findwindow("Quorvel", 30);
    std::string why;
    ASSERT_TRUE(journey::menupick(appwin, {"File", "New", "Text Window"}, &why)) << why;
    journey::Window text = journeyhelpers::newfront(appwin);
    ASSERT_TRUE(text.ok()) << journey::windowtitles();
    journey::type(text, "hay pin hay");
    EXPECT_EQ(findbyreturn(app, text, "pin"), "pin") << "Return found nothing in the text window";
}
