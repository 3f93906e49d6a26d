// A connected character session with a VT screen, fed as if by the host:
// the fixture of the macro tests (awaited strings, recording, commands, CSV).
#pragma once
#include "keysession.h"

#include "core/timer.h"
#include "support/ticks.h"
#include "terminal/line25.h"

#include <string>
#include <vector>

struct MacroSession : KeySession {
    // What the processor was handed, with the origin it ran under.
    struct Seen {
        Action a;
        uint8_t origin;
    };
    static inline std::vector<Seen> seen;

    // Records every Action, then carries it out as a character session does.
    static int32_t recorder(Action a)
    {
        seen.push_back({a, tokenorigin});
        return proc_token(a);
    }

    void SetUp() override
    {
        KeySession::SetUp();
        seen.clear();
        vtscreen(s);
        s->keyout.proctoken = recorder;
    }
    void TearDown() override
    {
        KeySession::TearDown();
        seen.clear();
    }
    // Host bytes into the current session's interpreter.
    static void feed(const std::string& bytes)
    {
        vt100str(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Text as literal Actions.
    static void queuetext(const std::string& text)
    {
        for (char c : text)
            ASSERT_EQ(putaction(' ', uint8_t(c)), 0);
    }
    // The non-literal Actions the processor was handed, as "!cv" texts.
    static std::string commands()
    {
        std::string r;
        for (const Seen& x : seen)
            if (x.a.cls != ' ' && x.a.cls != '@')
                r += std::string("!") + char(x.a.cls) + char(x.a.value);
        return r;
    }
    // The literal values the processor was handed.
    static std::string typed()
    {
        std::string r;
        for (const Seen& x : seen)
            if (x.a.cls == ' ' || x.a.cls == '@')
                r.push_back(char(x.a.value));
        return r;
    }
    static bool awaiting(SessionRecord* r)
    {
        const ActionQueue& q = r->queue;
        return q.loopawait[q.looplevel < kLoopSlots ? q.looplevel : kLoopSlots - 1] != 0;
    }
    // Runs the timers and the pump until `done`, with a deadline.
    static bool rununtil(const std::function<bool()>& done, int ms = 10000)
    {
        return waituntil(
            [&] {
                tm_main();
                token_service();
                return done();
            },
            ms);
    }
};
