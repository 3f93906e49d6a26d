// A script polls the program while the user answers its modal dialogs: the
// dialogs keep their focus, their keys and their answers.
#include "support/journey.h"
#include "helpers.h"
#include "support/sshd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using journey::Journey;

namespace {

// `quorvel --send stat` once a second, as a monitoring script does, until stopped.
struct Poller {
    journey::Program& app;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, failed{0};
    std::thread thread;
    explicit Poller(journey::Program& a) : app(a)
    {
        thread = std::thread([this] {
            while (!stop) {
                // A poll sent while a dialog is up is answered once it closes.
                if (app.send("stat", {}, 120).status == 0)
                    answered++;
                else
                    failed++;
                // The script's own pace, not a wait for the program.
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    }
    ~Poller()
    {
        stop = true;
        thread.join();
    }
};

} // namespace

TEST_F(Journey, StatusPollsLeaveTheHostKeyAndLogInDialogsTheirKeys)
{
    testpeers::TestAccount account;
    std::string why;
    ASSERT_TRUE(testpeers::testaccount(&account, &why)) << why;
    testpeers::Sshd sshd;
    testpeers::SshdOptions options;
    options.kbdint = false; // the Log In dialog with its password field
    ASSERT_TRUE(sshd.start(options)) << sshd.error;

    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    ASSERT_TRUE(journey::findwindow("Quorvel", 60).ok()) << journey::windowtitles();
    Poller poller(app);

    std::string url = "ssh://" + account.name + "@127.0.0.1:" + std::to_string(sshd.port);
    journey::Run handed;
    std::thread hand([&] { handed = app.send("GURL", {url}, 180); });
    // The URL's question (open a session to this host?): Return says yes.
    journey::Window hostkey;
    bool asked = journey::waituntil(90, [&] {
        if (journey::Window question = journeyhelpers::urlquestion(); question.ok())
            journey::key(question, "Return");
        return journey::waituntil(2, [&] { return (hostkey = journey::findwindow("New Host Key", 0)).ok(); });
    });
    hand.join();
    ASSERT_TRUE(asked) << "no host-key question: " << journey::windowtitles() << app.output();
    EXPECT_EQ(handed.status, 0) << handed.err;

    // Accept Once, by a click on its button.
    journey::click(hostkey, 323, 184);
    // The URL's user logs in: no question asks for the name again.
    journey::Window login;
    bool askedname = false;
    ASSERT_TRUE(journey::waituntil(60,
                                   [&] {
                                       if (journey::Window name = journey::findwindow("User Name", 0); name.ok()) {
                                           askedname = true;
                                           journey::typeline(name, account.name);
                                           journey::waituntil(
                                               10, [&] { return !journey::findwindow("User Name", 0).ok(); });
                                       }
                                       return (login = journey::findwindow("Log In", 0)).ok();
                                   }))
        << "no Log In dialog: " << journey::windowtitles() << app.output();
    EXPECT_FALSE(askedname) << "the user the URL names was asked for again";
    journey::typeline(login, account.password);
    EXPECT_TRUE(journey::waituntil(60, [&] { return !journey::findwindow("Log In", 0).ok(); }))
        << "the Log In dialog took no answer";

    // Logged in: the shell runs what is typed.
    journey::Window session;
    ASSERT_TRUE(journey::waituntil(60, [&] {
        session = journey::activewindow();
        return session.ok() && journeyhelpers::titleof(session.id).find("127.0.0.1") != std::string::npos;
    })) << journey::windowtitles();
    // The user is too long to go into the name beside the port: the title shows the right port.
    EXPECT_NE(journeyhelpers::titleof(session.id).find(std::to_string(sshd.port)), std::string::npos)
        << journeyhelpers::titleof(session.id);
    journey::typeline(session, "echo logged-in-$((6*7))");
    EXPECT_TRUE(app.screenholds("logged-in-42", 60)) << app.screen() << app.lasterror << sshd.log();
    EXPECT_GE(poller.answered.load(), 1) << "the script's polls were not answered";
    EXPECT_EQ(poller.failed.load(), 0) << "a poll got no answer";
}
