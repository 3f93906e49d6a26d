// A file dropped on a local-shell session: its path reaches the shell as one
// argument, unchanged, whatever blanks, quotes and command syntax it holds.
#include "terminal/windowtest.h"

#include "platform/drag.h"
#include "support/ticks.h"

#include <fstream>

// Opens a document for a bash session, then builds one command line from three drops: a printf
// format, the file, and END with a carriage return. What printf puts on the screen shows how bash
// split that line. Each wait calls runpass, which keeps the session going while the test polls.
TEST(DropOnShell, AFileNameWithBlanksQuotesAndCommandsArrivesAsOneArgument)
{
    REQUIRE_PEER("bash", "bash");
    testpeers::TempDir dir;
    privatehome(dir.path);
    std::string doc = dir.path + "/Shell";
    ASSERT_TRUE(writeshelldocument(doc));
    static char arg0[] = "quorvel";
    static char* argv[] = {arg0, nullptr};
    ASSERT_EQ(quorvel_startup(1, argv), 0);
    ASSERT_EQ(opendocumentpath(doc.c_str(), 1), 0);
    SessionRecord* s = conns[0];
    ASSERT_TRUE(waituntil([&] { runpass(); return s->connected != 0; }, 20000));
    std::string file = dir.path + "/a b'c$(touch pwned)";
    std::ofstream(file) << "x";
    const TermWindow& w = s->term.win;
    Point inside{int16_t(w.texttop + 10), int16_t(w.textleft + 10)};
    // The format brackets its first argument and puts the second after them, so "]END" needs the
    // path and END as separate arguments. The echoed command holds [%s] and cannot match.
    ASSERT_TRUE(feeddrop(s->termwindow, inside, "printf '[%s]%s\\n' ", {}));
    ASSERT_TRUE(feeddrop(s->termwindow, inside, "", {file}));
    ASSERT_TRUE(feeddrop(s->termwindow, inside, "END\r", {}));
    std::string want = "[" + file + "]END";
    auto onscreen = [&] {
        const ScreenBuffer& b = s->term.screen;
        // The global linelength serves the session in emdp; another session's width is read from
        // its ctx.
        uint16_t ll = s == emdp ? linelength : s->ctx.linelength;
        std::string all(reinterpret_cast<const char*>(b.screenchars), size_t(b.screencells));
        for (int r = 0; r < b.screenrows; r++)
            if (all.substr(size_t(r) * ll, ll).find(want) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(waituntil([&] { runpass(); return onscreen(); }, 20000)) << want;
    std::ifstream pwned(dir.path + "/pwned");
    EXPECT_FALSE(pwned.good()) << "the dropped name ran a command";
    closesessionwindow(s);
}
