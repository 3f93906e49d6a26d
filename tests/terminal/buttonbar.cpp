// The macro-button bar and the key labels of a terminal window: layout in
// rows, the images of the bar and of the label box, clicks on buttons and
// labels with the keys they send, and the insert highlight.
#include "app/windowtest.h"

#include "actions/actions.h"
#include "dialogs/dialogs.h"
#include "platform/bytes.h"
#include "platform/controls.h"
#include "platform/resources.h"
#include "terminal/buttonbar.h"
#include "terminal/chrome.h"
#include "terminal/match.h"

#include <Qt>

#include <functional>

namespace {

constexpr ResType kMac1 = fourcc("MAC1");
constexpr ResType kMac3 = fourcc("MAC3");
std::string sent;
int32_t keepbyte(uint8_t b)
{
    sent.push_back(char(b));
    return 0;
}

// The Actions the session's processor was handed, as class and value bytes.
std::string actions;
int32_t recordaction(Action a)
{
    actions.push_back(char(a.cls));
    actions.push_back(char(a.value));
    return 0;
}

// A macro block of literal Actions (a zero header: the user's).
std::string macro(const std::string& text)
{
    std::string m(4, '\0');
    for (char c : text) {
        m.push_back(' ');
        m.push_back(c);
    }
    return m;
}

struct Bar : WindowTest {
    // 'MAC1' and 'MAC3' resources the document carries: (type, id, title, macro).
    struct Res {
        ResType type;
        int16_t id;
        std::string title, data;
    };
    std::vector<Res> resources;
    void decorate(const std::string& doc) override
    {
        FileSpec spec;
        fsspecfrompath(doc, &spec);
        int16_t ref = fspopenresfile(spec, fsRdWrPerm);
        ASSERT_GE(ref, 0);
        for (const Res& r : resources) {
            uint8_t name[256];
            ctopstr(r.title.c_str(), name, sizeof name);
            addresource(newhandlefrom(r.data.data(), r.data.size()), r.type, r.id, name);
        }
        closeresfile(ref);
    }
    void SetUp() override { }
    void open(std::vector<Res> res = {})
    {
        resources = std::move(res);
        WindowTest::SetUp();
        drawall();
        // Connected only now: the images show a session that has not connected.
        connectfortyping(1, 2, keepbyte);
        sent.clear();
    }
    void drawall()
    {
        getcontext(s);
        prettywind();
        paint();
    }
    // A click (press and release) at a window point, then the pump.
    std::string click(Point p, uint32_t mods = 0)
    {
        feedmouse(s->termwindow, p, true, mods);
        feedmouse(s->termwindow, p, false, mods);
        settle();
        token_service();
        std::string r = sent;
        sent.clear();
        return r;
    }
    ControlHandle button(int slot) const { return s->term.bar.controls[slot]; }
    Point centre(int slot) const
    {
        Rect b;
        getcontrolbounds(button(slot), &b);
        return Point{int16_t((b.top + b.bottom) / 2), int16_t((b.left + b.right) / 2)};
    }
    // The middle of the margin cell of text row `row`.
    Point margin(int row) const
    {
        const TermWindow& w = s->term.win;
        return Point{int16_t(w.texttop + 2 + row * w.cellheight + w.cellheight / 2), int16_t(w.textleft / 2)};
    }
    Point flagbox() const
    {
        const Rect& f = s->term.win.flagbox;
        return Point{int16_t((f.top + f.bottom) / 2), int16_t((f.left + f.right) / 2)};
    }
    std::string golden(const char* name) const
    {
        return testpeers::sourcedir() + "/tests/fixtures/terminal/buttons/" + name + ".png";
    }
};

} // namespace

TEST_F(Bar, TheDefaultBarAndItsKeys)
{
    open();
    ASSERT_TRUE(button(10));
    EXPECT_EQ(s->term.win.striptop, barheight(s));
    struct Case {
        int slot;
        std::string bytes;
    } cases[] = {{0, "\r"},   {1, "\n"},   {2, "\x1b"},   {5, "\x7f"},
                 {7, "\x03"}, {8, "\x15"}, {9, "\x1bOw"}, {10, "\x1bOy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(click(centre(c.slot)), c.bytes);
    }
    // XOFF highlights its button, XON takes the highlight off.
    EXPECT_EQ(click(centre(3)), "\x13");
    EXPECT_EQ(getcontrolhilite(button(3)), kControlButtonPart);
    EXPECT_EQ(click(centre(4)), "\x11");
    EXPECT_EQ(getcontrolhilite(button(3)), 0);
}

TEST_F(Bar, DocumentButtonsInRows)
{
    std::vector<Res> res = {
        {kMac1, 0, "Log in", macro("user\r")},
        {kMac1, 1, "  Spaced", macro("s")},
        {kMac1, 2, "", macro("hidden")},
        {kMac1, 3, "A title wide enough to need a row of its own in this bar, beside the first", macro("w")},
    };
    open(res);
    Rect b0, b2, b3;
    getcontrolbounds(button(0), &b0);
    getcontrolbounds(button(2), &b2);
    getcontrolbounds(button(3), &b3);
    EXPECT_TRUE(emptyrect(&b2)); // an empty title takes no room
    EXPECT_EQ(b3.top, b0.top + kBarRowHeight);
    const int16_t height = barheight(s);
    EXPECT_EQ((height - kBarHeight) % kBarRowHeight, 0);
    EXPECT_GE(height, kBarHeight + kBarRowHeight);
    EXPECT_EQ(s->term.win.striptop, height); // the strip and the text move down
    expectsame(portimage(), golden("rows"));

    EXPECT_EQ(click(centre(0)), "user\r");
    // A Control-click searches for the title, without its leading blanks.
    click(centre(1), Qt::ControlModifier);
    EXPECT_STREQ(reinterpret_cast<const char*>(fstring), "\"Spaced\"");
}

TEST_F(Bar, InsertHighlightIn3270KeyMode)
{
    open({{kMac1, 4, "Mine", macro("m")}});
    s->ibm_keymode = 1;
    showinsert();
    EXPECT_EQ(getcontrolhilite(button(4)), 0); // the button has a macro of its own
    disposehandle(s->term.keys.buttonmacros[4]);
    s->term.keys.buttonmacros[4] = nullptr;
    showinsert();
    EXPECT_EQ(getcontrolhilite(button(4)), kControlButtonPart);
    clrinsert();
    EXPECT_EQ(getcontrolhilite(button(4)), 0);
    s->ibm_keymode = 0;
}

TEST_F(Bar, LabelsInTheMargin)
{
    open({{kMac3, 2, "Third", macro("third")}});
    s->keyout.proctoken = recordaction;
    struct Case {
        int row;
        uint32_t mods;
        std::string actions;
    } cases[] = {
        {0, 0, "P\x01"},                            // label 1: PF 1
        {2, 0, " t h i r d"},                       // the label's own macro
        {1, Qt::AltModifier, std::string("P\x81")}, // label 50: PF 129
        {1, Qt::ShiftModifier, "P\x0e"},            // label 14
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        actions.clear();
        click(margin(c.row), c.mods);
        EXPECT_EQ(actions, c.actions);
    }
    // A press that ends outside the margin does nothing.
    actions.clear();
    feedmouse(s->termwindow, margin(0), true, 0);
    feedmouse(s->termwindow, Point{margin(0).v, int16_t(s->term.win.textleft + 40)}, false, 0);
    settle();
    token_service();
    EXPECT_EQ(actions, "");
}

TEST_F(Bar, TheLabelBox)
{
    open({{kMac3, 0, "First label", macro("one")}});
    // Released over the flag box, the box stays open.
    click(flagbox());
    ASSERT_TRUE(q3labdrawn);
    const TermWindow& w = s->term.win;
    EXPECT_EQ(boxrect.bottom - boxrect.top, 24 * w.cellheight + 3); // 24 rows: at most 24 labels
    paint();
    expectsame(portimage(), golden("labelbox"));
    // The next click in the box triggers the label under it and closes the box.
    Point row0{int16_t(w.texttop + w.cellheight / 2), int16_t(boxrect.left + 20)};
    EXPECT_EQ(click(row0), "one");
    EXPECT_FALSE(q3labdrawn);
    // A click elsewhere only closes it.
    click(flagbox());
    ASSERT_TRUE(q3labdrawn);
    EXPECT_EQ(click(Point{int16_t(w.texttop + 40), int16_t(boxrect.right + 40)}), "");
    EXPECT_FALSE(q3labdrawn);
}

TEST_F(Bar, TheLabelBoxFollowsTheShift)
{
    open();
    click(flagbox());
    ASSERT_TRUE(q3labdrawn);
    EXPECT_EQ(labelshift, 0);
    setinputmodifiers(shiftKey | btnState);
    drawq3labels();
    EXPECT_EQ(labelshift, 12);
    setinputmodifiers(btnState);
    drawq3labels();
    EXPECT_EQ(labelshift, 0);
    blanklabels();
}
