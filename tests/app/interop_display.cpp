// A text window on a real X display (Xvfb): the program starts as for a
// user, a session's text window shows captured text, and the display's
// picture of it is compared with its golden image.  Missing X tools fail.
#include "config/sessionconfig.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "terminal/activate.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "support/golden.h"
#include "support/peers.h"
#include "support/xvfb.h"
#include "app/sessiondocument.h"
#include "textwin/textwin.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(TextWindowOnDisplay, ShowsTheCapturedText)
{
    xtest::Display display;
    ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"import", "imagemagick"}}));
    testpeers::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(startwithshelldocument(dir.path, "Text Test", 0));
    SessionRecord* s = conns[0];
    ASSERT_NE(s->textwindow, nullptr);
    getcontext(s);
    setwtitle(s->textwindow, "Captured Text");
    showtextwindow(s);
    selectwindow(s->textwindow); // in front and active, as after a click
    sizewindow(s->textwindow, 420, 220, true);
    textwrelayout(s);
    const std::string lines = "login: quorvel\rLast login: Fri Dec 18 on pts/1\rquorvel$ ls\r"
                              "notes.txt  capture.txt  report.pdf\rquorvel$ ";
    s->settings.capturetextwindow = 1;
    for (size_t at = 0; at < lines.size();) {
        size_t cr = lines.find('\r', at);
        size_t end = cr == std::string::npos ? lines.size() : cr;
        captureline(reinterpret_cast<const uint8_t*>(lines.data() + at), end - at);
        at = end + 1;
    }
    auto pass = [] { runpass(); };
    // Captured text marks the window modified: its title carries the mark.
    std::string id = xtest::findwindow("Captured Text\\*", 20, pass);
    char title[256] = {0};
    getwtitle(s->textwindow, title, sizeof title);
    ASSERT_FALSE(id.empty())
        << "the text window is not on the display: visible " << iswindowvisible(s->textwindow) << " title " << title
        << " windows "
        << xtest::output({"sh", "-c", "for w in $(xdotool search --name .); do xdotool getwindowname $w; done"}, 10,
                         pass);
    xtest::until(
        2, [] { return false; }, pass);
    std::string shot = dir.path + "/textwindow.png";
    ASSERT_EQ(xtest::waitfor(xtest::spawn({"import", "-window", id, shot}), 30, pass), 0);
    QImage img(QString::fromStdString(shot));
    ASSERT_FALSE(img.isNull());
    if (const char* keep = std::getenv("QUORVEL_SHOT_DIR"))
        img.save(QString::fromStdString(std::string(keep) + "/textwindow-display.png"));
    expectsame(img.convertToFormat(QImage::Format_RGB32),
               testpeers::sourcedir() + "/tests/fixtures/textwin/textwindow-display.png", 200);
    s->tw.edited = 0;
    closesessionwindow(s);
}
