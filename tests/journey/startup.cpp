// Start-up as a person meets it: the splash beside the first window rather
// than before it, and a URL handed over while the first-run notice is up.
#include "support/journey.h"
#include "helpers.h"
#include "app/sessiondocument.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

using journey::Journey;

namespace {

// A peer on 127.0.0.1 that greets each connection and logs it (socat).
struct GreetingPeer {
    pid_t pid = -1;
    int port = 0;
    std::string log;
    // On a port of its own; false with the reason in `why`.
    bool start(const std::string& dir, std::string* why)
    {
        log = dir + "/peer.log";
        port = testpeers::startonport(
            [&](int p) {
                std::string listen = "TCP-LISTEN:" + std::to_string(p) + ",bind=127.0.0.1,reuseaddr,fork";
                pid = fork();
                if (pid == 0) {
                    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    dup2(fd, 2);
                    execlp("socat", "socat", "-d", "-d", listen.c_str(), "SYSTEM:echo peer-says-$((6*7)); sleep 60",
                           static_cast<char*>(nullptr));
                    _exit(127);
                }
                return pid;
            },
            [this] { stop(); }, why);
        return port != 0;
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    // Connections taken so far (the test's own probe for the listener included).
    int connections() const
    {
        std::string text = journeyhelpers::filetext(log);
        int n = 0;
        for (size_t at = text.find("accepting connection"); at != std::string::npos;
             at = text.find("accepting connection", at + 1))
            n++;
        return n;
    }
    ~GreetingPeer() { stop(); }
};

// The program's visible windows, by id.
std::vector<std::string> visiblewindows(pid_t pid)
{
    journey::Run r = journey::searchwindows({"--onlyvisible", "--pid", std::to_string(pid)});
    std::vector<std::string> ids;
    std::istringstream in(r.out);
    for (std::string id; in >> id;)
        ids.push_back(id);
    return ids;
}

} // namespace

// The splash no longer holds start-up for its time: the first window shows
// while the splash is still up beside it, and the splash then goes by itself.
TEST_F(Journey, TheFirstWindowShowsWhileTheSplashIsStillUp)
{
    // A first start answers the notice; the second start is the one watched.
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    ASSERT_EQ(app.send("quit").status, 0);
    ASSERT_GE(app.wait(60), 0) << "the first start did not end";
    ASSERT_NO_FATAL_FAILURE(app.start(desk, {}, false));

    journey::Window splash = journey::findwindow("Welcome to Quorvel", 60);
    ASSERT_TRUE(splash.ok()) << "no splash: " << journey::windowtitles() << app.output();
    // The splash stays its two seconds from when it shows; a start-up that
    // takes longer than that (a loaded machine, sanitizers) has nothing for
    // it to wait beside, so only a window that came within them is judged.
    const auto splashshown = std::chrono::steady_clock::now();
    bool splashbeside = false;
    ASSERT_TRUE(journey::waituntil(60,
                                   [&] {
                                       std::vector<std::string> ids = visiblewindows(app.pid);
                                       bool splashup = false, other = false;
                                       for (const std::string& id : ids) {
                                           if (id == splash.id)
                                               splashup = true;
                                           else
                                               other = true;
                                       }
                                       splashbeside = splashup;
                                       return other;
                                   }))
        << "no window after the splash: " << journey::windowtitles() << app.output();
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - splashshown).count();
    RecordProperty("first_window_seconds_after_splash", std::to_string(after));
    if (after < 1.5) {
        EXPECT_TRUE(splashbeside) << "the first window waited for the splash to close";
    }
    EXPECT_TRUE(journey::waituntil(30, [&] { return !journey::findwindow("Welcome to Quorvel", 0).ok(); }))
        << "the splash stayed: " << journey::windowtitles();
}

// The session of a document opened at launch connects while the splash is
// still up: the splash's update must not hold the loop (which spun on it, and
// the session stayed "(Early)" until the splash closed).
TEST_F(Journey, TheFirstSessionConnectsWhileTheSplashIsStillUp)
{
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    ASSERT_EQ(app.send("quit").status, 0);
    ASSERT_GE(app.wait(60), 0) << "the first start did not end";
    const std::string doc = desk.home.path + "/Early";
    ASSERT_TRUE(writeshelldocument(doc));
    ASSERT_NO_FATAL_FAILURE(app.start(desk, {doc}, false));

    journey::Window splash = journey::findwindow("Welcome to Quorvel", 60);
    ASSERT_TRUE(splash.ok()) << "no splash: " << journey::windowtitles() << app.output();
    const auto splashshown = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - splashshown).count(); };
    ASSERT_TRUE(journey::findwindow("\\(?Early( +1)?\\)?", 60).ok()) << journey::windowtitles() << app.output();
    // The splash stays two seconds: only a session window that came well
    // within them (not on a loaded machine) is judged.
    const double windowat = since();
    journey::Window connected = journey::findwindow("Early( +1)?", 60);
    ASSERT_TRUE(connected.ok()) << "the session never connected: " << journey::windowtitles() << app.output();
    bool splashup = false;
    for (const std::string& id : visiblewindows(app.pid))
        splashup = splashup || id == splash.id;
    RecordProperty("connected_seconds_after_splash", std::to_string(since()));
    if (windowat < 1.0) {
        EXPECT_TRUE(splashup) << "the session connected only once the splash had gone";
    }
}

// A URL handed over while the first-run notice waits for its answer is
// opened once the notice is answered, and the session connects.
TEST_F(Journey, AUrlHandedOverDuringTheFirstRunNoticeConnectsOnceItIsAnswered)
{
    REQUIRE_PEER("socat", "socat");
    GreetingPeer peer;
    std::string why;
    ASSERT_TRUE(peer.start(desk.home.path, &why)) << why << ": " << journeyhelpers::filetext(peer.log);
    // The test's own probe, counted below.
    ASSERT_TRUE(testpeers::listening(peer.port)) << journeyhelpers::filetext(peer.log);
    // The probe's connection is logged once it is taken.
    ASSERT_TRUE(journey::waituntil(30, [&] { return peer.connections() > 0; })) << journeyhelpers::filetext(peer.log);
    const int probes = peer.connections();
    auto connected = [&] { return peer.connections() > probes; };

    ASSERT_NO_FATAL_FAILURE(app.start(desk, {}, false));
    journey::Window notice = journey::findwindow("Cryptography", 60);
    ASSERT_TRUE(notice.ok()) << journey::windowtitles() << app.output();

    // The hand-over, as the desktop does it, while the notice is up; the
    // client waits for its reply.
    std::string url = "telnet://127.0.0.1:" + std::to_string(peer.port);
    auto handed = std::async(std::launch::async, [&] { return app.send("GURL", {url}, 180); });
    std::string socket = desk.runtime + "/quorvel/events";
    ASSERT_TRUE(journey::waituntil(30, [&] {
        return journey::run({"ss", "-xH", "state", "connected", "src", socket}, 10).out.find(socket) !=
            std::string::npos;
    })) << "the hand-over never reached the program";
    EXPECT_FALSE(connected()) << "connected before the notice was answered";
    EXPECT_TRUE(journey::findwindow("Cryptography", 0).ok()) << "the notice went without an answer";

    // Agree to the notice as a person does.
    ASSERT_TRUE(journey::waituntil(60, [&] {
        if (journey::findwindow("Cryptography", 0).ok())
            journey::key(notice, "Return");
        return journey::waituntil(2, [&] { return !journey::findwindow("Cryptography", 0).ok(); });
    })) << "the notice stayed after Return";

    // The URL's own question (open a session to this host?) comes next; Return says yes.
    ASSERT_TRUE(journey::waituntil(60,
                                   [&] {
                                       if (journey::Window question = journeyhelpers::urlquestion(); question.ok())
                                           journey::key(question, "Return");
                                       return journey::waituntil(2, connected);
                                   }))
        << "the session never connected: " << journey::windowtitles() << app.output();
    EXPECT_TRUE(app.screenholds("peer-says-42")) << app.screen() << app.lasterror;
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    journey::Run r = handed.get();
    EXPECT_EQ(r.status, 0) << r.err;
}
