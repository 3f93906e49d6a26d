// The program started as for a user with one session document open (its
// settings made unusual by the test) and its window the key window, for the
// settings dialogs: clicks and keys go through the program's own dispatch.
#pragma once
#include "app/documents.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "config/settingsfile.h"
#include "app/eventloop.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/sound.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "support/peers.h"
#include "app/sessiondocument.h"

#include <Qt>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

// Closes the settings dialogs and the session.
inline void closesettings(SessionRecord* s)
{
    for (WindowPtr w : {gcdial, wcdial, controldial, vtdial, printdial, ibm3270dial, indfiledial})
        if (w)
            if (ModelessDialogRecord* r = mdialogfind(w))
                mdialogdispose(r);
    if (s && !invalidconn(s))
        closesessionwindow(s);
}

struct SettingsDialogTest : ::testing::Test {
    testpeers::TempDir dir;
    SessionRecord* s = nullptr;
    std::string doc;

    // What the fixture document holds besides the defaults.
    virtual void document(SessionSettings&) { }

    void SetUp() override
    {
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        doc = dir.path + "/Fixture";
        ASSERT_TRUE(writesessiondocument(doc, [&](SessionSettings& c) {
            c.oconntype = 5;
            c.openconnects = 0;
            document(c);
        }));
        static char arg0[] = "quorvel";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        ASSERT_EQ(opendocumentpath(doc.c_str(), 0), 0);
        ASSERT_GT(conncount, 0);
        s = conns[conncount - 1];
        ASSERT_NE(s->termwindow, nullptr);
        settle();
        ASSERT_EQ(keydp, s) << "the session window is the key window";
    }
    void TearDown() override { closesettings(s); }
    // Handles what is queued until nothing is left.
    void settle()
    {
        for (int i = 0; i < 8; i++)
            user_act(1);
    }
    void click(WindowPtr d, int16_t item, uint32_t modifiers = 0)
    {
        Rect r;
        getdialogitem(d, item, nullptr, nullptr, &r);
        Point p{int16_t((r.top + r.bottom) / 2), int16_t(r.left + 6)};
        feedmouse(d, p, true, modifiers);
        feedmouse(d, p, false, modifiers);
        settle();
    }
    // Selects the field's text and types the keys one by one.
    void type(WindowPtr d, int16_t item, const std::string& keys)
    {
        selectdialogitemtext(d, item, 0, 1000);
        for (char c : keys) {
            int qt = (c >= '0' && c <= '9') ? Qt::Key_0 + (c - '0')
                : (c >= 'a' && c <= 'z')    ? Qt::Key_A + (c - 'a')
                                            : int(c);
            char text[2] = {c, 0};
            feedkeypress(d, qt, 0, text, false);
            settle();
        }
    }
    void backspaces(WindowPtr d, int n)
    {
        for (int i = 0; i < n; i++) {
            feedkeypress(d, Qt::Key_Backspace, 0, "\b", false);
            settle();
        }
    }
    static std::string text(WindowPtr d, int16_t item)
    {
        uint8_t t[256];
        getdialogitemtext(d, item, t);
        return std::string(reinterpret_cast<char*>(t + 1), t[0]);
    }
    static bool revertactive(WindowPtr d) { return getcontrolhilite(getdialogitemcontrol(d, 2)) != kControlInactive; }
    std::string statusline() const { return s->term.line25.line25text; }
};
