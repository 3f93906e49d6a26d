// A file dropped on a local-shell session: its path reaches the shell as one
// argument, unchanged, whatever blanks, quotes and command syntax it holds.
#include "app/startup.h"
#include "app/windowtest.h"

#include "platform/drag.h"
#include "support/ticks.h"

#include <fstream>

TEST(DropOnShell, AFileNameWithBlanksQuotesAndCommandsArrivesAsOneArgument)
{
    REQUIRE_PEER("bash", "bash");
    testpeers::TempDir dir;
    SessionRecord* s = openshell(dir.path);
    ASSERT_NE(s, nullptr) << "the shell did not start";
    std::string file = dir.path + "/a b'c$(touch pwned)";
    std::ofstream(file) << "x";
    const TermWindow& w = s->term.win;
    Point inside{int16_t(w.texttop + 10), int16_t(w.textleft + 10)};
    ASSERT_TRUE(feeddrop(s->termwindow, inside, "printf '[%s]%s\\n' ", {}));
    ASSERT_TRUE(feeddrop(s->termwindow, inside, "", {file}));
    ASSERT_TRUE(feeddrop(s->termwindow, inside, "END\r", {}));
    std::string want = "[" + file + "]END";
    auto onscreen = [&] { return screenshows(s, want); };
    EXPECT_TRUE(waituntil(
        [&] {
            runpass();
            return onscreen();
        },
        20000))
        << want;
    std::ifstream pwned(dir.path + "/pwned");
    EXPECT_FALSE(pwned.good()) << "the dropped name ran a command";
    closesessionwindow(s);
}
