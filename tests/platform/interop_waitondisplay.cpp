// The event wait on a real X display (Xvfb): what the program asked of the
// window system before a wait that sleeps, or asked from a timer in the
// sleep, reaches the display during the sleep, not when something else ends
// it.  Missing X tools fail the test.
#include "platform/events.h"
#include "support/peers.h"
#include "support/xvfb.h"

#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

// The titles of the display's top-level windows that start with `prefix`, the topmost first.
std::string stacking(const std::string& prefix)
{
    std::string tree = xtest::output({"xwininfo", "-root", "-children"}, 10, [] {});
    std::string order;
    for (size_t at = tree.find("\"" + prefix); at != std::string::npos; at = tree.find("\"" + prefix, at + 1)) {
        size_t end = tree.find('"', at + 1);
        order += tree.substr(at + 1, end - at - 1) + " ";
    }
    return order;
}

// True while thread `tid` of this process sleeps in the kernel (its state in /proc).
bool threadsleeping(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S';
}

// Two windows of ours on a display with nothing more to say: "wait-upper"
// on top of "wait-lower".
struct TwoWindows {
    xtest::Display display;
    std::unique_ptr<QWidget> lower, upper; // made once the application is
    EventRecord ev;
    void pass() { waitnextevent(everyEvent, &ev, 1); }
    void show()
    {
        ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"xwininfo", "x11-utils"}}));
        platforminit(nullptr, nullptr);
        lower = std::make_unique<QWidget>();
        upper = std::make_unique<QWidget>();
        lower->setWindowTitle("wait-lower");
        upper->setWindowTitle("wait-upper");
        lower->setGeometry(100, 100, 200, 150);
        upper->setGeometry(150, 150, 200, 150);
        lower->show();
        ASSERT_TRUE(xtest::until(
            30, [] { return stacking("wait-") == "wait-lower "; }, [&] { pass(); }))
            << stacking("wait-");
        upper->show();
        ASSERT_TRUE(xtest::until(
            30, [] { return stacking("wait-") == "wait-upper wait-lower "; }, [&] { pass(); }))
            << stacking("wait-");
        // What the server still sends about the new windows comes in meanwhile:
        // its arrival would send a raise along, and the display must be quiet.
        xtest::until(
            1.5, [] { return false; }, [&] { pass(); });
    }
    // The stacking as another thread sees it while a wait of up to 20 s
    // sleeps, once `ready` holds; a byte on a watched pipe then ends the wait.
    std::string seenduringsleep(const std::function<bool()>& ready)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return "no pipe";
        watchfd(fds[0], false);
        std::string seen;
        const pid_t waiter = pid_t(syscall(SYS_gettid));
        std::thread look([&] {
            xtest::until(
                20, [&] { return ready() && threadsleeping(waiter); }, [] { usleep(1000); });
            usleep(200000); // the sleep well under way
            seen = stacking("wait-");
            ssize_t n = write(fds[1], "x", 1);
            (void)n;
        });
        waitnextevent(everyEvent, &ev, 1200); // the byte ends it
        look.join();
        unwatchfd(fds[0]);
        close(fds[0]);
        close(fds[1]);
        return seen;
    }
};

} // namespace

// A raise asked for just before the program's loop goes to sleep with nothing
// to draw: the window is on top while the wait still sleeps.  The display
// connection's output went only when something woke the loop, and an idle
// wait may sleep for a minute.
TEST(WaitOnDisplay, ARaiseAskedBeforeASleepingWaitReachesTheDisplayDuringTheSleep)
{
    TwoWindows w;
    ASSERT_NO_FATAL_FAILURE(w.show());
    w.lower->raise();
    EXPECT_EQ(w.seenduringsleep([] { return true; }), "wait-lower wait-upper ")
        << "the raise reached the display only after the sleep";
}

// A raise asked for by a timer of Qt's that falls due while the wait sleeps
// (a menu's, a retried rebuild of the menu bars): the timer runs in the sleep,
// which goes on, and what it asked reaches the display then, not when
// something else ends the sleep.
TEST(WaitOnDisplay, ARaiseAskedByATimerThatFallsDueInASleepReachesTheDisplayDuringTheSleep)
{
    TwoWindows w;
    ASSERT_NO_FATAL_FAILURE(w.show());
    std::atomic<bool> fired = false;
    QTimer::singleShot(300, [&] {
        w.lower->raise();
        fired = true;
    });
    EXPECT_EQ(w.seenduringsleep([&] { return fired.load(); }), "wait-lower wait-upper ")
        << (fired ? "the raise reached the display only after the sleep" : "the timer did not run in the sleep");
}
