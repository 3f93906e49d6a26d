// A local-shell session viewed back: what the shell prints meanwhile waits,
// the view stays where the user put it, and returning to the end shows it.
#include "app/startup.h"
#include "app/windowtest.h"

#include "config/strings.h"
#include "support/ticks.h"
#include "terminal/scrollback.h"
#include "terminal/line25.h"

#include <poll.h>

namespace {

void typeline(SessionRecord* s, const std::string& text)
{
    getcontext(s);
    for (unsigned char c : text)
        while (s->transport.putbyte(c) != 0)
            runpass();
    s->transport.flush();
}

} // namespace

TEST(ViewedBackShell, OutputWaitsWhileTheUserViewsTheScrollback)
{
    REQUIRE_PEER("bash", "bash");
    REQUIRE_PEER("seq", "coreutils");
    testpeers::TempDir dir;
    SessionRecord* s = openshell(dir.path);
    ASSERT_NE(s, nullptr) << "the shell did not start";
    typeline(s, "seq 1000 1100\r");
    ASSERT_TRUE(waituntil(
        [&] {
            runpass();
            return screenshows(s, "1100");
        },
        20000));
    ASSERT_TRUE(waituntil(
        [&] {
            runpass();
            return scrollbacklines(s) > 40;
        },
        20000));

    getcontext(s);
    ASSERT_EQ(scrollsavescreen(), 1);
    emgotoline(10);
    const int32_t view = s->term.scroll.view;
    typeline(s, "echo held-$((6*7))\r");
    // The shell's answer waits unread on the pty while the loop runs on.
    auto waiting = [&] {
        pollfd p{s->net.socket, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    };
    ASSERT_TRUE(waituntil(
        [&] {
            runpass();
            return waiting();
        },
        20000));
    for (int i = 0; i < 20; i++)
        runpass();
    EXPECT_TRUE(waiting());
    EXPECT_TRUE(line25cmp(s, generalmessage(185))) << "no notice that output waits";
    EXPECT_EQ(s->term.scroll.view, view);
    EXPECT_FALSE(screenshows(s, "held-42"));
    getcontext(s);
    emgotoline(scrollbacklines(s));
    EXPECT_EQ(s->scrollbackview, 0);
    EXPECT_TRUE(waituntil(
        [&] {
            runpass();
            return screenshows(s, "held-42");
        },
        20000));
    closesessionwindow(s);
}
