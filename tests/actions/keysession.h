// A connected character session with no window whose sent bytes are kept:
// the fixture of the key, key-output and action tests.
#pragma once
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/resources.h"
#include "terminal/keyout.h"
#include "terminal/screen.h"
#include "terminal/vt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

struct KeySession : ::testing::Test {
    static inline std::string wire;
    static inline int flushes = 0;
    static inline int16_t appres = -1;
    SessionRecord* s = nullptr;

    static int32_t sendbyte(uint8_t b)
    {
        wire.push_back(char(b));
        return 0;
    }
    static int32_t sendflush()
    {
        flushes++;
        return 0;
    }
    static void SetUpTestSuite()
    {
        if (appres == -1) {
            appres = openresfilepath(applicationresourcepath(), fsRdPerm);
            useresfile(appres);
            getstringtables();
        }
    }
    // A new connected session, current and the key session.
    SessionRecord* open()
    {
        EXPECT_EQ(makeconn(), 0);
        SessionRecord* r = emdp;
        r->kind = kConnShell;
        r->connected = 1;
        r->sessionstarted = 1;
        r->settings.sendmode = 1;
        r->settings.echomode = 2;
        r->term.cursorkeyfinal = '[';
        r->transport.putbyte = sendbyte;
        r->transport.flush = sendflush;
        mode = kModeVt;
        keydp = r;
        return r;
    }
    void SetUp() override
    {
        wire.clear();
        flushes = 0;
        s = open();
    }
    void TearDown() override
    {
        keydp = nullptr;
        while (conncount > 0) { // as a window's close ends its session: the window first
            killsessionwinds(conns[conncount - 1]);
            releaseconn(conns[conncount - 1], 0);
        }
        std::memset(tokenoff, 0, sizeof tokenoff);
    }
    // A 24 x 80 VT screen for a session, made current, its interpreter as its input.
    static void vtscreen(SessionRecord* r)
    {
        getcontext(r);
        r->term.screen.screenrows = 24;
        linelength = 80;
        setcolormask();
        ASSERT_EQ(vt100reset(), 0);
        r->term.input.str = vt100str;
        r->term.input.chr = vt100;
        vtmode = kVtGround;
    }
    // The bytes sent since the last call.
    std::string take()
    {
        std::string r = wire;
        wire.clear();
        return r;
    }
    // A key pressed in the key session's window, pumped to the wire.
    std::string press(int qtkey, uint32_t qtmods, const char* text)
    {
        KeyTranslation t;
        keytranslate(qtkey, qtmods, text, 0, &t);
        if (!t.modifieronly && !t.deadkey)
            keymap(t.keycode, t.charcode, t.modifiers, 1);
        token_service();
        return take();
    }
    // Actions queued for the current session, as pairs.
    static void queue(std::initializer_list<Action> list)
    {
        for (Action a : list)
            ASSERT_EQ(putaction(a.cls, a.value), 0);
    }
    // Every Action the current session's queue hands out now.
    static std::vector<Action> drain()
    {
        std::vector<Action> out;
        Action a;
        for (int guard = 0; guard < 100000; guard++) {
            if (getaction(&a)) {
                if (a.cls == 'L')
                    tokenloop(a.value == 255 ? -1 : a.value);
                else if (a.cls == 'l')
                    loopbreak(a.value);
                else
                    out.push_back(a);
            } else if (!emdp->queue.pendingmacro && emdp->queue.actionavail == 0) {
                break;
            }
        }
        return out;
    }
    // Row r of the current screen without its trailing blanks.
    static std::string row(int r)
    {
        const uint8_t* p = emrowchars(emdp->term.screen, r);
        std::string t(reinterpret_cast<const char*>(p), linelength);
        size_t end = t.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : t.substr(0, end + 1);
    }
    static std::string values(const std::vector<Action>& v)
    {
        std::string r;
        for (Action a : v)
            r.push_back(char(a.value));
        return r;
    }
};
