// The key-macro editor as a person uses it: a key pressed in the editor, a
// menu pick made while the editor is in front written into the macro instead
// of carried out, Set, the key then doing the pick in the terminal window;
// Cancel leaving the stored macro as it was; the session pop-up switching
// the editor to another session; the dialogs closing by their close box,
// and a special macro set from the Macros menu.
#include "support/golden.h"
#include "support/journey.h"

#include "helpers.h"

#include <QImage>

#include <unistd.h>

using journey::Journey;

namespace {

using journeyhelpers::clipboard;
using journeyhelpers::setclipboard;

// The editor, opened from the Macros menu of a session window.
journey::Window openeditor(const journey::Window& session, const std::string& sessiontitle)
{
    std::string why;
    EXPECT_TRUE(journey::menupick(session, {"Macros", "Edit Key Macros\u2026"}, &why)) << why;
    journey::Window editor = journey::findwindow("Edit Key Macros\u2026 " + sessiontitle, 30);
    EXPECT_TRUE(editor.ok()) << journey::windowtitles();
    return editor;
}

// F9 pressed in the session window, then Copy by its key: true when F9 selected everything.
bool f9selectsall(const journey::Window& session, const std::string& marker)
{
    setclipboard("before-f9");
    journey::key(session, "F9");
    // The macro runs from the session's queue: Copy is asked again until the deadline.
    return journey::waituntil(10, [&] {
        journey::key(session, "ctrl+shift+c");
        return journey::waituntil(1, [&] { return clipboard().find(marker) != std::string::npos; });
    });
}

// The macro text field (below the key's description, above the check boxes) shows text.
bool fieldhastext(const journey::Window& editor)
{
    QImage p = journey::picture(editor);
    if (p.isNull())
        return false;
    int dark = 0;
    for (int y = 70; y < 220 && y < p.height(); y++)
        for (int x = 16; x < p.width() - 16; x++)
            if (qGray(p.pixel(x, y)) < 128)
                dark++;
    return dark > 60; // more than the caret
}

} // namespace

TEST_F(Journey, AMenuPickInTheKeyMacroEditorBecomesTheKeysMacroAndCancelKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    journey::typeline(shell, "echo marker-$((6*7))");
    ASSERT_TRUE(app.screenholds("marker-42")) << app.screen() << app.lasterror;
    EXPECT_FALSE(f9selectsall(shell, "marker-42")) << "F9 selected before it had a macro";

    journey::Window editor = openeditor(shell, "Shell 1");
    ASSERT_TRUE(editor.ok());
    journey::key(editor, "F9");
    ASSERT_TRUE(journey::textshown(editor, "F9")) << "the key was not captured";
    // Picked from the editor's own menu bar: written into the macro, not carried out.  The
    // items are drawn styled for picking, so the item is reached by the keys: Select All
    // is the sixth (Undo, Cut, Copy, Paste, Clear, Select All).
    std::string why;
    // Global: kept in the settings file for every session (a session of its own would first be saved).
    ASSERT_TRUE(journey::clicktext(editor, "Global", &why)) << why;
    ASSERT_TRUE(journey::menupick(editor, {"Edit"}, &why)) << why;
    ASSERT_TRUE(journey::menushown()) << "the Edit menu did not open";
    journey::run({"xdotool", "key", "--delay", "150", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(journey::waituntil(20, [&] { return fieldhastext(editor); }))
        << "the pick was not written into the macro";
    journey::waituntil(10, [&] {
        return looksas(journey::picture(editor), testpeers::sourcedir() + "/tests/fixtures/journey/keymacroeditor.png",
                       100);
    });
    expectsame(journey::picture(editor), testpeers::sourcedir() + "/tests/fixtures/journey/keymacroeditor.png", 100);
    ASSERT_TRUE(journey::clicktext(editor, "Set", &why)) << why;

    // In the terminal window F9 now selects everything.
    EXPECT_TRUE(f9selectsall(shell, "marker-42")) << "F9 did not run its macro: " << clipboard();

    // Typed into and cancelled: the stored macro stays, nothing reaches the host.
    journey::activate(editor);
    journey::type(editor, "echo typed-over");
    ASSERT_TRUE(journey::clicktext(editor, "Cancel", &why)) << why;
    EXPECT_TRUE(f9selectsall(shell, "marker-42")) << "Cancel changed the macro: " << clipboard();
    journey::typeline(shell, "echo after-$((7*8))");
    ASSERT_TRUE(app.screenholds("after-56")) << app.screen();
    EXPECT_EQ(app.screen().find("typed-over"), std::string::npos) << "the cancelled text reached the host";
}

TEST_F(Journey, TheKeyMacroEditorsSessionPopUpSwitchesSessions)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window one = journeyhelpers::newshell();
    ASSERT_TRUE(one.ok());
    // Asked again while the new window's menu bar is still being built.
    std::string why;
    for (int tries = 0; tries < 3 && !journey::menupick(one, {"File", "New", "Shell"}, &why); tries++)
        journey::key(one, "Escape");
    journey::Window two = journey::findwindow("Shell 2", 60);
    ASSERT_TRUE(two.ok()) << journey::windowtitles();
    ASSERT_NE(one.id, two.id);
    const std::string twotitle = journeyhelpers::titleof(two.id);
    ASSERT_NE(twotitle.find("Shell 2"), std::string::npos) << twotitle;

    journey::Window editor = openeditor(two, "Shell 2");
    ASSERT_TRUE(editor.ok());
    // The pop-up shows the session the editor works for; the entry above it is the first shell.
    // The list opens with the current entry under the mouse and active; the
    // entries are sorted, so Up is the first shell.  Keys sent before it is
    // open would go to the editor as a key to define.  A loaded machine may
    // take a while to draw it, and a click that came while it was still
    // making the editor the front window only brings the editor forward: it
    // is clicked again (a list that opened late takes that click on its
    // current entry, which changes nothing, and opens again).
    bool opened = false;
    for (int tries = 0; tries < 3 && !opened; tries++) {
        ASSERT_TRUE(journey::clicktext(editor, "Shell 2", &why)) << why;
        opened = journey::menushown(tries < 2 ? 15 : 30);
    }
    ASSERT_TRUE(opened) << "the pop-up's list did not open";
    const std::string opengolden = testpeers::sourcedir() + "/tests/fixtures/journey/keymacropopup-open.png";
    journey::waituntil(30, [&] { return looksas(journey::picture(editor), opengolden, 100); });
    expectsame(journey::picture(editor), opengolden, 100);
    journey::run({"xdotool", "key", "--delay", "150", "Up", "Return"});
    ASSERT_TRUE(
        journey::waituntil(20, [&] { return journeyhelpers::titleof(editor.id).find("Shell 1") != std::string::npos; }))
        << "the editor still works for [" << journeyhelpers::titleof(editor.id) << "]: " << journey::windowtitles();
    // The chosen session came forward, under the editor, and at its own size again.
    EXPECT_TRUE(journey::waituntil(10, [&] { return journey::activewindow().id == editor.id; }))
        << "the editor left the front";
    auto fullsize = [](const std::string& title) {
        return journey::waituntil(10, [&] { return journey::findwindow(title, 1).width > 300; });
    };
    EXPECT_TRUE(fullsize("Shell 1")) << "the first shell's window stayed shrunk";
    journey::waituntil(10, [&] {
        return looksas(journey::picture(editor), testpeers::sourcedir() + "/tests/fixtures/journey/keymacropopup.png",
                       100);
    });
    expectsame(journey::picture(editor), testpeers::sourcedir() + "/tests/fixtures/journey/keymacropopup.png", 100);

    // The entry already chosen, picked again: nothing moves, the editor stays in front.
    ASSERT_TRUE(journey::clicktext(editor, "Shell 1", &why)) << why;
    ASSERT_TRUE(journey::menushown()) << "the pop-up's list did not open";
    journey::run({"xdotool", "key", "Return"});
    EXPECT_TRUE(journey::waituntil(10, [&] { return journey::activewindow().id == editor.id; }))
        << "the editor left the front: " << journey::windowtitles();
    EXPECT_NE(journeyhelpers::titleof(editor.id).find("Shell 1"), std::string::npos);
    EXPECT_TRUE(fullsize("Shell 1")) << "the chosen window was left shrunk";
    EXPECT_TRUE(fullsize("Shell 2")) << "the second shell's window was left shrunk";
    journey::key(editor, "F6");
    EXPECT_TRUE(journey::textshown(editor, "F6")) << "the editor takes no key after the switch";
}

// The editor and the find dialog go when their close box is clicked, and File > Close
// picked in front of the editor closes the editor, never the session behind it.
TEST_F(Journey, TheKeyMacroEditorAndTheFindDialogCloseByTheirCloseBoxAndFileClose)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    const std::string editortitle = "Edit Key Macros\u2026 Shell 1";
    auto gone = [](const std::string& title) {
        return journey::waituntil(20, [&] { return !journey::findwindow(title, 0).ok(); });
    };
    // The close box sits at the right end of the title bar, above the client area.
    auto closebox = [](const journey::Window& w) { journey::click(w, w.width - 11, -10); };

    journey::Window editor = openeditor(shell, "Shell 1");
    ASSERT_TRUE(editor.ok());
    closebox(editor);
    EXPECT_TRUE(gone(editortitle)) << "the editor stayed after its close box: " << journey::windowtitles();

    editor = openeditor(shell, "Shell 1");
    ASSERT_TRUE(editor.ok()) << "the editor did not open again";
    std::string why;
    ASSERT_TRUE(journey::menupick(editor, {"File", "Close"}, &why)) << why;
    EXPECT_TRUE(gone(editortitle)) << "File > Close left the editor: " << journey::windowtitles();
    EXPECT_FALSE(journeyhelpers::urlquestion().ok()) << "File > Close asked about the session instead";
    EXPECT_TRUE(journey::findwindow("Shell 1", 5).ok()) << journey::windowtitles();

    ASSERT_TRUE(journey::menupick(shell, {"Edit", "Find\u2026"}, &why)) << why;
    journey::Window find = journey::findwindow("Edit Find\u2026 Shell 1", 30);
    ASSERT_TRUE(find.ok()) << journey::windowtitles();
    closebox(find);
    EXPECT_TRUE(gone("Edit Find\u2026 Shell 1")) << "the find dialog stayed after its close box";
    EXPECT_TRUE(app.running());
}

// A saved session's close macro typed into the editor and Set: the program
// goes on, and the macro is kept in the document.
TEST_F(Journey, TheCloseMacroIsSetFromTheMacrosMenu)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    const std::string doc = desk.home.path + "/closing";
    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"File", "Save Settings…"}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::choosefile(shell, doc));
    ASSERT_TRUE(journey::waituntil(30, [&] { return access((desk.home.path + "/._closing").c_str(), F_OK) == 0; }))
        << "the document was not written";
    shell = journey::findwindow("closing", 30);
    ASSERT_TRUE(shell.ok()) << journey::windowtitles();

    ASSERT_TRUE(journey::menupick(shell, {"Macros", "Close Macro…"}, &why)) << why;
    journey::Window editor = journey::findwindow("Edit Key Macros\u2026 closing", 30);
    ASSERT_TRUE(editor.ok()) << journey::windowtitles();
    journey::type(editor, "echo leaving");
    ASSERT_TRUE(journey::waituntil(20, [&] { return fieldhastext(editor); })) << "the text did not reach the editor";
    ASSERT_TRUE(journey::clicktext(editor, "Set", &why)) << why;
    // Stored as Actions, a blank before each character.
    EXPECT_TRUE(journey::waituntil(20, [&] {
        return journeyhelpers::filetext(desk.home.path + "/._closing").find(" l e a v i n g") != std::string::npos;
    })) << "the close macro is not in the document";
    EXPECT_TRUE(app.running()) << "Set ended the program" << app.output();
}
