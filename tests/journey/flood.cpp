// A shell that floods its window while the user types and a script polls
// the program: every typed key arrives, and the scripting client answers.
#include "support/journey.h"
#include "helpers.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using journey::Journey;

namespace {

// The scrollback line count a status reply names (its third field), or -1.
long scrolledlines(const std::string& reply)
{
    std::smatch m;
    if (!std::regex_search(reply, m, std::regex("^\"[^\"]*\"\t[^\t]*\t([0-9]+)\t")))
        return -1;
    return std::stol(m[1]);
}

} // namespace

TEST_F(Journey, AFloodingShellTakesEveryTypedKeyAndTheScriptingClientAnswers)
{
    REQUIRE_PEER("yes", "coreutils");
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());

    // Lines pour in until the polls are done and the stop file is made, so a
    // fast build cannot end the flood first (at most 20 million lines, should
    // the test end early).  The screen is not read back: the scrollback is
    // too big to copy.
    std::string over = desk.home.path + "/over";
    std::string stop = desk.home.path + "/stop";
    // The loop's count of finished runs: it moves on only while the program
    // reads what the shell writes.
    std::string runs = desk.home.path + "/runs";
    journey::typeline(shell,
                      "for i in $(seq 2000); do [ -e '" + stop +
                          "' ] && break; yes flood | head -n 10000; echo $i > '" + runs + "'; done; echo over > '" +
                          over + "'");
    ASSERT_TRUE(journey::waituntil(30, [&] {
        journey::Run r = app.send("stat", {}, 30);
        return scrolledlines(r.out) > 1000;
    })) << "the flood did not start";

    std::string marker = desk.home.path + "/typed";
    std::string line = "echo typed-$((6*7))-abcdefghijklmnopqrstuvwxyz-0123456789 > '" + marker + "'";
    journey::typeline(shell, line);
    // A script polling the program while the host floods: each poll is
    // answered in a few seconds (a pass of the loop never takes longer).
    std::vector<long> seen;
    const std::string before = journeyhelpers::filetext(runs);
    for (int i = 0; i < 5; i++) {
        journey::Run r = app.send("stat", {}, 5);
        EXPECT_EQ(r.status, 0) << "poll " << i << " got no answer in 5 s: " << r.err;
        seen.push_back(scrolledlines(r.out));
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(journeyhelpers::filetext(over).empty()) << "the flood ended before the last poll";
    // The scrollback's line count stops growing once it reaches its memory
    // budget: the flood is seen going on by the loop's count of runs instead.
    const bool counted = seen.front() < seen.back();
    const bool ran = counted || journey::waituntil(60, [&] { return journeyhelpers::filetext(runs) != before; });
    std::ofstream(stop) << "stop\n";
    EXPECT_TRUE(journey::waituntil(240, [&] { return !journeyhelpers::filetext(over).empty(); }))
        << "the flood never ended";
    EXPECT_TRUE(ran) << "the polls did not overlap the flood: " << seen.front() << " lines, then " << seen.back()
                     << "; the shell's runs stayed at " << before;
    EXPECT_TRUE(journey::waituntil(60, [&] { return !journeyhelpers::filetext(marker).empty(); }))
        << "the line typed during the flood never ran";
    EXPECT_EQ(journeyhelpers::filetext(marker), "typed-42-abcdefghijklmnopqrstuvwxyz-0123456789\n")
        << "typed keys were lost";
}
