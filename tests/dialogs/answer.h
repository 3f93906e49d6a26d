// Answering the program's modal dialogs in tests: each new dialog that comes
// up gets the next action of a list (an action feeds the input a user would
// give it), and a deadline ends a dialog nobody answered.  The deadline counts
// the dialog's passes since it last moved on (it came up, got an action, or
// what the test waited for held), not the clock alone: a loaded machine makes
// each pass slower, never fewer.  Dialogs are told apart by their window's
// number: a new dialog may take the address of one just closed.
#pragma once
#include "config/strings.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/resources.h"
#include "platform/windows.h"

#include <Qt>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace answer {

using Act = std::function<void(WindowPtr dialog)>;

struct Script {
    std::vector<Act> actions;
    size_t next = 0;
    uint64_t current = 0; // the window number of the dialog last seen
    uint32_t since = 0;   // the tick of the last progress
    uint32_t passes = 0;  // the dialog's passes since then
    std::vector<WindowPtr> seen;
    // Called on every pass while a dialog waits; true ends it early.
    std::function<bool(WindowPtr)> waitfor;
};

inline Script*& active()
{
    static Script* s = nullptr;
    return s;
}

// A dialog is left unanswered once it has had this many passes and 20
// seconds (1200 ticks) without moving on.
constexpr uint32_t kPatiencePasses = 1200;
constexpr uint32_t kPatienceTicks = 1200;

inline void progressed(Script* s)
{
    s->since = tickcount();
    s->passes = 0;
}

inline bool step(WindowPtr d, int16_t* item, void*)
{
    Script* s = active();
    if (!s)
        return false;
    if (windowserial(d) != s->current) {
        s->current = windowserial(d);
        s->seen.push_back(d);
        progressed(s);
        if (s->next < s->actions.size() && !s->waitfor)
            s->actions[s->next++](d);
    }
    if (s->waitfor && s->waitfor(d)) {
        s->waitfor = nullptr;
        progressed(s);
        if (s->next < s->actions.size())
            s->actions[s->next++](d);
    }
    if (++s->passes > kPatiencePasses && tickcount() - s->since > kPatienceTicks) {
        ADD_FAILURE() << "a dialog was left unanswered";
        *item = -1;
        return true;
    }
    return false;
}

// Installs the script for the life of the object.
struct Answers {
    Script script;
    Script* outer = nullptr;
    ModalDialogScript saved = nullptr;
    void* savedarg = nullptr;
    explicit Answers(std::vector<Act> actions)
    {
        script.actions = std::move(actions);
        outer = active();
        active() = &script;
        saved = getmodaldialogscript(&savedarg);
        setmodaldialogscript(step, nullptr);
    }
    ~Answers()
    {
        setmodaldialogscript(saved, savedarg);
        active() = outer;
    }
    size_t shown() const { return script.seen.size(); }
};

inline Point centre(WindowPtr d, int16_t item)
{
    Rect r;
    getdialogitem(d, item, nullptr, nullptr, &r);
    return Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
}

inline Act click(int16_t item)
{
    return [item](WindowPtr d) {
        feedmouse(d, centre(d, item), true, 0);
        feedmouse(d, centre(d, item), false, 0);
    };
}

inline Act key(int qtkey, const std::string& text, uint32_t qtmods = 0)
{
    return [=](WindowPtr d) { feedkeypress(d, qtkey, qtmods, text.c_str(), false); };
}

inline Act returnkey()
{
    return key(Qt::Key_Return, "\r");
}

// Command-c: Ctrl+Shift with a letter, as the key layer reads it.
inline Act command(char c)
{
    if (c == '.')
        return key(Qt::Key_Period, ".", Qt::MetaModifier);
    return key(Qt::Key_A + (c - 'a'), std::string(1, c), Qt::ControlModifier | Qt::ShiftModifier);
}

inline Act typing(const std::string& s, Act then = nullptr)
{
    return [=](WindowPtr d) {
        for (char c : s) {
            int k = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a')
                : c >= '0' && c <= '9'   ? Qt::Key_0 + (c - '0')
                                         : Qt::Key_Space;
            feedkeypress(d, k, 0, std::string(1, c).c_str(), false);
        }
        if (then)
            then(d);
    };
}

inline std::string itemtext(WindowPtr d, int16_t item)
{
    Str255 t;
    getdialogitemtext(d, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// The application's resources (templates, string lists) for the test's life.
struct AppResources : ::testing::Test {
    int16_t ref = -1;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        ref = openresfilepath(applicationresourcepath(), fsRdPerm);
        ASSERT_GT(ref, 0);
        getstringtables();
        flushevents(everyEvent);
    }
    void TearDown() override
    {
        closeresfile(ref);
        flushevents(everyEvent);
    }
};

} // namespace answer
