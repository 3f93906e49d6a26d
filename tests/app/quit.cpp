// The quit sequence: its questions, a cancel part-way, connections that do
// not close, and what is left afterwards.
#include "config/configenv.h"
#include "menus/quit.h"
#include "core/actiontypes.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "net/socket.h"
#include "platform/cursors.h"
#include "platform/memory.h"
#include "support/dialogscript.h"
#include "textwin/textwin.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

class Quit : public ConfigEnv {
protected:
    DialogScript script;
    std::vector<int> peers; // the far ends, which never close on their own

    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        closesettings();
        while (conncount > 0) // the record start-up made for the launch macro
            releaseconn(conns[0], 0);
    }
    void TearDown() override
    {
        for (int fd : peers)
            close(fd);
        appclosing = 0;
        quitwaitticks = kQuitWaitTicks;
        ConfigEnv::TearDown();
    }
    // A session of `kind` connected to a peer at the far end of a socket pair.
    SessionRecord* connected(uint16_t kind, const char* name)
    {
        EXPECT_EQ(makeconn(), 0);
        SessionRecord* s = emdp;
        s->kind = kind;
        sethhostname(name, &s->name, 1);
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        s->net.socket = fds[0];
        s->net.transportup = 1;
        s->net.mactcpopen = 1;
        s->connected = 1;
        peers.push_back(fds[1]);
        return s;
    }
    bool peerclosed(size_t i)
    {
        char b;
        return recv(peers[i], &b, 1, MSG_DONTWAIT) == 0;
    }
};

TEST_F(Quit, WithNoSessionsItEndsAtOnce)
{
    quitquor(1);
    EXPECT_EQ(appclosing, 1);
    EXPECT_EQ(conncount, 0);
    EXPECT_TRUE(script.asked.empty());
}

TEST_F(Quit, ACancelAtTheSecondOfThreeLeavesEveryoneConnected)
{
    SessionRecord* a = connected(kConnTelnet, "a");
    SessionRecord* b = connected(kConnTelnet, "b");
    SessionRecord* c = connected(kConnTelnet, "c");
    for (SessionRecord* s : {a, b, c})
        s->unsaved = 0;
    script.add("querycloseconn", "", 0);
    script.add("querycloseconn", "", 1); // refused
    quitquor(1);
    EXPECT_EQ(appclosing, 0);
    EXPECT_EQ(conncount, 3);
    EXPECT_EQ(script.prompts, (std::vector<std::string>{"a", "b"}));
    SessionRecord* all[] = {a, b, c};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(all[i]->connected, 1u) << "session " << i;
        EXPECT_FALSE(peerclosed(i)) << "session " << i;
    }
}

TEST_F(Quit, QuestionsFollowEachSessionsState)
{
    SessionRecord* url = connected(kConnTelnet, "from a URL");
    url->fromurl = 1;
    ASSERT_EQ(makeconn(), 0);
    SessionRecord* text = emdp;
    text->kind = kConnEditOnly;
    seteditchanged(text, 1); // text typed and not saved
    sethhostname("notes", &text->name, 1);
    SessionRecord* fresh = connected(kConnTelnet, "never saved");
    fresh->unsaved = 1;
    script.add("queryeditchange", "", 0);
    script.add("querycloseconn", "", 0);
    script.add("queryconfchange", "", -1); // cancelled
    quitquor(1);
    EXPECT_EQ(appclosing, 0);
    EXPECT_EQ(script.asked, (std::vector<std::string>{"queryeditchange", "querycloseconn", "queryconfchange"}))
        << "the URL's session is asked nothing, the text window no connection question";
    EXPECT_TRUE(script.unexpected.empty());
    EXPECT_EQ(conncount, 3);

    quitquor(0); // unasked: nothing is asked and everything goes
    EXPECT_EQ(appclosing, 1);
    EXPECT_EQ(conncount, 0);
    EXPECT_EQ(script.asked.size(), 3u);
}

TEST_F(Quit, ASessionThatMustBeLoggedOutFromRefusesEvenUnasked)
{
    SessionRecord* s = connected(kConnTelnet, "log out first");
    s->settings.requirehostclose = 1;
    quitquor(0);
    EXPECT_EQ(appclosing, 0);
    EXPECT_EQ(conncount, 1);
    EXPECT_EQ(s->connected, 1u);
}

TEST_F(Quit, ConnectionsThatDoNotCloseAreClosedOutrightAfterTheWait)
{
    // A session whose close macro never gets to its close: the session stays busy.
    SessionRecord* slow = connected(kConnTelnet, "slow");
    static const uint8_t macro[] = {0, 0, 0, 0, ' ', 'x'};
    slow->closemacro = newhandlefrom(macro, sizeof macro);
    slow->busy = 1;
    connected(kConnTelnet, "quick");
    quitwaitticks = 60;
    // The cursor as each background pass of the wait sees it, after the
    // screen service has had its turn to set it.
    static std::vector<int16_t> shapes;
    shapes.clear();
    static void (*connections)();
    connections = core_passes.connectionsdue;
    core_passes.connectionsdue = [] {
        shapes.push_back(getcursorshape());
        connections();
    };
    auto t0 = std::chrono::steady_clock::now();
    quitquor(0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    core_passes.connectionsdue = connections;
    EXPECT_EQ(appclosing, 1);
    EXPECT_EQ(conncount, 0);
    ASSERT_GE(shapes.size(), 2u);
    EXPECT_TRUE(std::all_of(shapes.begin(), shapes.end(), [](int16_t k) { return k == kCursorWatch; }))
        << "the watch did not stay up while the connection closed";
    EXPECT_EQ(getcursorshape(), kCursorArrow);
    EXPECT_GE(s, 0.9) << "it waited for the connection first";
    EXPECT_LT(s, 30.0);
    EXPECT_TRUE(peerclosed(0));
    EXPECT_TRUE(peerclosed(1));
}

TEST_F(Quit, ChangedGlobalSettingsAreSaved)
{
    globalsettings.quitonclose = 1;
    globalconfchanged = 1;
    quitquor(0);
    EXPECT_EQ(globalconfchanged, 0);
    stop();
    start();
    EXPECT_EQ(globalsettings.quitonclose, 1);
}

} // namespace
