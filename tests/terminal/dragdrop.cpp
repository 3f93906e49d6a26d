// Drag and drop on a terminal window: the path a dropped file types, drops
// inside and outside the text, the selection as no target for its own
// drag, and what a drag of the selection offers.
#include "app/windowtest.h"

#include "actions/actions.h"
#include "actions/actionsint.h"
#include "platform/drag.h"
#include "platform/events.h"
#include "terminal/dragdrop.h"
#include "terminal/keyout.h"
#include "terminal/selection.h"

#include <vector>

namespace {

struct Drop : WindowTest {
    std::string pastetext()
    {
        const KeyOutputState& k = s->term.keys;
        return k.pastehandle ? std::string(reinterpret_cast<const char*>(hptr(k.pastehandle)), size_t(k.pastelength))
                             : std::string();
    }
    void forgetpaste()
    {
        KeyOutputState& k = s->term.keys;
        disposehandle(k.pastehandle);
        k.pastehandle = nullptr;
        k.pastelength = k.pasteposition = 0;
        flushactionsfor(s);
    }
    // Handles the drop event the platform queued.
    void deliver() { settle(); }
};

DragOffer lastoffer;
int offers = 0;
int32_t recordoffer(const DragOffer& o, void*)
{
    lastoffer = o;
    offers++;
    return 0;
}

} // namespace

TEST(DropPath, AFileTypesItsPathQuotedForAShellOrIsRefused)
{
    struct Case {
        std::string path;
        int32_t refused;
        std::string typed;
    } cases[] = {
        {"/tmp/plain", 0, "'/tmp/plain' "},
        {"/tmp/a b'c$(x)", 0, "'/tmp/a b'\\''c$(x)' "},
        {"/tmp/caf\xc3\xa9", 0, "'/tmp/caf\x8e' "},
        {"/tmp/line\nbreak", 440, ""},
        {"/tmp/tab\there", 440, ""},
        {"/tmp/" + std::string(4090, 'x'), 441, ""},
        {"/tmp/\xe4\xb8\xad", 442, ""},
    };
    for (const Case& c : cases) {
        std::string typed;
        EXPECT_EQ(dropfilepath(c.path, &typed), c.refused) << c.path.substr(0, 40);
        EXPECT_EQ(typed, c.typed) << c.path.substr(0, 40);
    }
}

TEST_F(Drop, TextAndFilesDroppedOnTheTextBecomeAPaste)
{
    Point inside = cell(5, 5);
    ASSERT_TRUE(feeddrop(s->termwindow, inside, "dropped\ntext", {}));
    deliver();
    EXPECT_EQ(pastetext(), "dropped\rtext");
    forgetpaste();
    ASSERT_TRUE(feeddrop(s->termwindow, inside, "", {"/tmp/one file", "/tmp/two"}));
    deliver();
    EXPECT_EQ(pastetext(), "'/tmp/one file' '/tmp/two' ");
    forgetpaste();
    Point strip{int16_t(s->term.win.texttop - 5), 10};
    EXPECT_FALSE(feeddrop(s->termwindow, strip, "above the text", {}));
    deliver();
    EXPECT_EQ(pastetext(), "");
}

TEST_F(Drop, ASelectionDraggedOutOffersItsTextAndIsNoTargetForItself)
{
    feed("\x1b[2J\x1b[Hsee https://example.org/x now\r\nnext line");
    paint();
    getcontext(s);
    selreset(s);
    selset(0, 4, 0, 25);
    selinvert(s);
    setdragscript(recordoffer, nullptr);
    Rect wb;
    getwindowbounds(s->termwindow, &wb);
    Point at = cell(0, 8);
    Point g{int16_t(at.v + 3 + wb.top), int16_t(at.h + 2 + wb.left)};
    // The pointer goes down, moves away over several ticks as a hand does,
    // and lets go: however late the program looks, it sees a moved pointer
    // still down before the release.
    std::vector<MouseStep> steps = {{g, true, 0}};
    for (int16_t d : {5, 10, 15, 20, 20, 20})
        steps.push_back({Point{int16_t(g.v + d), int16_t(g.h + d)}, true, 0});
    steps.push_back({Point{int16_t(g.v + 20), int16_t(g.h + 20)}, false, 0});
    setmousescript(steps.data(), steps.size());
    myEvent.where = g;
    myEvent.modifiers = 0;
    EXPECT_EQ(trydrag(s->termwindow), 1);
    setdragscript(nullptr, nullptr);
    ASSERT_EQ(offers, 1);
    EXPECT_EQ(lastoffer.plaintext, "https://example.org/x");
    ASSERT_EQ(lastoffer.uris.size(), 1u);
    EXPECT_GT(lastoffer.imagewidth, 0);

    // A click in the selection that does not move is no drag.
    steps = {{g, true, 0}, {g, false, 0}};
    setmousescript(steps.data(), steps.size());
    EXPECT_EQ(trydrag(s->termwindow), 0);
    EXPECT_EQ(offers, 1);
}
