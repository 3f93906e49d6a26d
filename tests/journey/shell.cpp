// A local shell, started as a person starts one: File > New > Shell from the
// application window, then commands typed into its window.
#include "support/journey.h"

#include <fstream>

using journey::Journey;

TEST_F(Journey, ANewShellFromTheFileMenuRunsWhatIsTyped)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    std::string why;
    ASSERT_TRUE(journey::menupick(appwin, {"File", "New", "Shell"}, &why)) << why;
    journey::Window shell;
    ASSERT_TRUE(journey::waituntil(30,
                                   [&] {
                                       shell = journey::activewindow();
                                       return shell.ok() && shell.id != appwin.id && shell.width > 300;
                                   }))
        << "no shell window came to the front: " << journey::windowtitles();
    std::string marker = desk.home.path + "/typed";
    journey::typeline(shell, "echo hello-$((6*7)) > '" + marker + "'; echo done-$((6*7))");
    // A login shell's start-up files can take a minute on a loaded machine: the line waits typed ahead.
    EXPECT_TRUE(journey::waituntil(180, [&] { return std::ifstream(marker).good(); }))
        << "the shell never ran the line";
    EXPECT_TRUE(app.screenholds("done-42")) << "screen:\n" << app.screen() << app.lasterror;
}
