// Dialogs on a real X display (Xvfb): the display started, the application's
// resources open, and a dialog captured with import once it is drawn, then
// compared with its golden image in tests/fixtures/dialogs.  Missing X tools
// fail the test.
#pragma once
#include "config/strings.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "support/golden.h"
#include "support/peers.h"
#include "support/xvfb.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace ondisplay {

inline std::string fixture(const std::string& name)
{
    return testpeers::sourcedir() + "/tests/fixtures/dialogs/" + name;
}

struct Capture {
    std::string title, path, error;
    bool done = false;
    int passes = 0;
    std::function<void(WindowPtr)> input; // fed on the first pass
};

// Once the dialog has been drawn and shown, the display's picture of it is
// taken, and the dialog is answered with its default item.
inline bool capture(WindowPtr d, int16_t* item, void* arg)
{
    auto* c = static_cast<Capture*>(arg);
    if (c->passes == 0 && c->input)
        c->input(d);
    if (++c->passes < 20)
        return false; // a few passes: drawn, shown, painted
    std::string id = xtest::findwindow(c->title, 20, [] { pumpinput(); });
    if (id.empty()) {
        c->error = "the dialog is not on the display";
    } else if (xtest::waitfor(xtest::spawn({"import", "-window", id, c->path}), 30, [] { pumpinput(); }) != 0) {
        c->error = "import failed";
    }
    c->done = true;
    *item = getdialogdefaultitem(d);
    return true;
}

struct DialogsOnDisplay : ::testing::Test {
    xtest::Display display;
    testpeers::TempDir dir;
    int16_t ref = -1;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display, {{"import", "imagemagick"}}));
        platforminit(nullptr, nullptr);
        ref = openresfilepath(applicationresourcepath(), fsRdPerm);
        ASSERT_GT(ref, 0);
        getstringtables();
    }
    void TearDown() override
    {
        setmodaldialogscript(nullptr, nullptr);
        if (ref > 0)
            closeresfile(ref);
    }
    // Runs show() with the capture as the dialog script and compares the picture.
    void shoot(const std::string& title, const std::string& golden, const std::function<void()>& show,
               std::function<void(WindowPtr)> input = nullptr)
    {
        Capture c;
        c.title = title;
        c.input = std::move(input);
        std::string leaf = golden;
        std::replace(leaf.begin(), leaf.end(), '/', '-');
        c.path = dir.path + "/" + leaf;
        setmodaldialogscript(capture, &c);
        show();
        setmodaldialogscript(nullptr, nullptr);
        ASSERT_TRUE(c.done) << "no dialog came up";
        ASSERT_TRUE(c.error.empty()) << c.error;
        QImage shot(QString::fromStdString(c.path));
        ASSERT_FALSE(shot.isNull());
        expectsame(shot.convertToFormat(QImage::Format_RGB32), fixture(golden), 200);
    }
};

} // namespace ondisplay
