// A terminal window of a fixed 24 x 80 session, headless: the program starts
// as it does for a user (settings in a private folder), a session document
// opens without connecting, and host bytes go straight to its interpreter.
#pragma once
#include "app/documents.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/qd.h"
#include "support/golden.h"
#include "support/peers.h"
#include "terminal/paint.h"
#include "app/sessiondocument.h"
#include "terminal/terminal.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// A local-shell session opened as a user would, in a private home, and connected;
// null when it did not connect in time.
inline SessionRecord* openshell(const std::string& dir)
{
    privatehome(dir);
    std::string doc = dir + "/Shell";
    if (!writeshelldocument(doc))
        return nullptr;
    static char arg0[] = "quorvel";
    static char* argv[] = {arg0, nullptr};
    if (quorvel_startup(1, argv) != 0 || opendocumentpath(doc.c_str(), 1) != 0 || conncount < 1)
        return nullptr;
    SessionRecord* s = conns[0];
    for (uint64_t end = tickcount64() + 20 * 60; !s->connected && tickcount64() < end;)
        runpass();
    return s->connected ? s : nullptr;
}

// True when a row of the session's screen holds the text.
inline bool screenshows(SessionRecord* s, const std::string& text)
{
    const ScreenBuffer& b = s->term.screen;
    uint16_t ll = s == emdp ? linelength : s->ctx.linelength;
    for (int r = 0; b.screenchars && r < b.screenrows; r++)
        if (std::string(reinterpret_cast<const char*>(emrowchars(b, r)), ll).find(text) != std::string::npos)
            return true;
    return false;
}

struct WindowTest : ::testing::Test {
    testpeers::TempDir dir;
    SessionRecord* s = nullptr;

    void SetUp() override
    {
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        std::string doc = dir.path + "/Paint";
        ASSERT_TRUE(writeshelldocument(doc));
        decorate(doc);
        static char arg0[] = "quorvel";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        globalsettings.hideemcursor = 0; // the cursor shows whichever window is in front
        ASSERT_EQ(opendocumentpath(doc.c_str(), 0), 0);
        s = conns[0];
        ASSERT_NE(s->termwindow, nullptr);
        settle();
    }
    // Adds to the document before it opens (resources of its own).
    virtual void decorate(const std::string& doc) { (void)doc; }
    void TearDown() override
    {
        if (s && !invalidconn(s))
            closesessionwindow(s);
    }
    // Handles the pending events (activation, updates) until none is left.
    void settle()
    {
        for (int i = 0; i < 5; i++)
            user_act(1);
    }
    void feed(const std::string& bytes)
    {
        getcontext(s);
        s->term.input.str(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        newcursor(); // the data path moves the cursor after each chunk
    }
    // The session made ready for typing, as a connection that has started
    // leaves it: keys go out through `put`.
    void connectfortyping(uint16_t sendmode, uint16_t echomode, int32_t (*put)(uint8_t))
    {
        s->connected = 1;
        s->sessionstarted = 1;
        s->settings.sendmode = sendmode;
        s->settings.echomode = echomode;
        s->transport.putbyte = put;
    }
    // Paints what the bytes changed, as the screen service does.
    void paint()
    {
        getcontext(s);
        if (s->term.draw.screenupd)
            s->term.draw.screenupd();
        s->ctx.modflg = modflg;
    }
    QImage portimage() const
    {
        const uint32_t* px;
        int32_t w, h, stride;
        getportpixels(getwindowport(s->termwindow), &px, &w, &h, &stride);
        return QImage(reinterpret_cast<const uchar*>(px), w, h, stride * 4, QImage::Format_RGB32).copy();
    }
    uint32_t pixel(int16_t h, int16_t v) const { return getportpixel(getwindowport(s->termwindow), h, v); }
    // The top-left pixel of a cell.
    Point cell(int row, int col) const
    {
        const TermWindow& w = s->term.win;
        return Point{int16_t(w.texttop + row * w.cellheight), int16_t(w.textleft + col * s->fontwidth)};
    }
};
