// The event wait on a real X display (Xvfb): what the program asked of the
// window system before a wait that sleeps reaches the display during the
// sleep, not when something else ends it.  Missing X tools fail the test.
#include "platform/events.h"
#include "support/peers.h"
#include "support/xvfb.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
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

} // namespace

// A raise asked for just before the program's loop goes to sleep with nothing
// to draw: the window is on top while the wait still sleeps.  The display
// connection's output went only when something woke the loop, and an idle
// wait may sleep for a minute.
TEST(WaitOnDisplay, ARaiseAskedBeforeASleepingWaitReachesTheDisplayDuringTheSleep)
{
    xtest::Display display;
    ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"xwininfo", "x11-utils"}}));
    platforminit(nullptr, nullptr);
    EventRecord ev;
    const auto pass = [&] { waitnextevent(everyEvent, &ev, 1); };
    QWidget lower, upper;
    lower.setWindowTitle("wait-lower");
    upper.setWindowTitle("wait-upper");
    lower.setGeometry(100, 100, 200, 150);
    upper.setGeometry(150, 150, 200, 150);
    lower.show();
    ASSERT_TRUE(xtest::until(
        30, [] { return stacking("wait-") == "wait-lower "; }, pass))
        << stacking("wait-");
    upper.show();
    ASSERT_TRUE(xtest::until(
        30, [] { return stacking("wait-") == "wait-upper wait-lower "; }, pass))
        << stacking("wait-");
    // What the server still sends about the new windows comes in meanwhile:
    // its arrival would send the raise along, and the display must be quiet.
    xtest::until(
        1.5, [] { return false; }, pass);

    lower.raise();
    // A look at the display from another thread once the wait sleeps; a byte
    // on a watched pipe then ends the wait.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    watchfd(fds[0], false);
    std::string seen;
    const pid_t waiter = pid_t(syscall(SYS_gettid));
    std::thread look([&] {
        xtest::until(
            10, [&] { return threadsleeping(waiter); }, [] { usleep(1000); });
        usleep(200000); // the sleep well under way
        seen = stacking("wait-");
        ssize_t n = write(fds[1], "x", 1);
        (void)n;
    });
    EXPECT_FALSE(waitnextevent(everyEvent, &ev, 1200)); // up to 20 s: the byte ends it
    look.join();
    EXPECT_EQ(seen, "wait-lower wait-upper ") << "the raise reached the display only after the sleep";
    unwatchfd(fds[0]);
    close(fds[0]);
    close(fds[1]);
}
