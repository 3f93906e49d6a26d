// The progress pie of an FT3270 transfer in a real terminal window: empty
// when the file is agreed, filled clockwise from twelve o'clock for the
// bytes so far, drawn again by the window's update, gone at the end.
#include "app/settingsfixture.h"

#include "platform/qd.h"
#include "terminal/terminal.h"
#include "transfer/ft3270.h"
#include "transfer/transfer.h"

namespace {

struct Ft3270Pie : SettingsDialogTest {
    Rect zone{};
    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        getcontext(s);
        textzone(s, &zone);
        Ft3270State& st = ft3270of(s);
        st.name = "REPORT.TXT";
        st.total = 1000;
        st.flags = kFtNegotiated | kFtReceiving;
        s->term.statusflags |= kFt3270Running;
    }
    void TearDown() override
    {
        Ft3270State& st = ft3270of(s);
        st.flags = 0;
        s->term.statusflags = uint16_t(s->term.statusflags & ~kFt3270Running);
        SettingsDialogTest::TearDown();
    }
    // A pixel at (h, v) from the pie's middle: the oval's box starts at
    // (140, 60) from the screen's top left, and it is a circle.
    uint32_t at(int dh, int dv)
    {
        const int side = std::min({210, zone.bottom - zone.top - 70, zone.right - zone.left - 150});
        const int h = zone.left + 140 + side / 2 + dh, v = zone.top + 60 + side / 2 + dv;
        return getportpixel(getwindowport(s->termwindow), int16_t(h), int16_t(v)) & 0xFFFFFF;
    }
    uint32_t background()
    {
        RGBColor f, b;
        screencolours(s, &f, &b);
        return uint32_t(b.red >> 8) << 16 | uint32_t(b.green >> 8) << 8 | uint32_t(b.blue >> 8);
    }
    // How many of the 5 x 5 pixels around the point differ from the background.
    int inked(int dh, int dv)
    {
        int n = 0;
        for (int y = -2; y <= 2; y++)
            for (int x = -2; x <= 2; x++)
                n += at(dh + x, dv + y) != background();
        return n;
    }
};

} // namespace

TEST_F(Ft3270Pie, FillsClockwiseForTheBytesSoFar)
{
    ASSERT_GT(zone.bottom - zone.top, 150) << "the fixture's window is too small for a pie";
    arcinit();
    struct Quarter {
        const char* name;
        int dh, dv;
    } const quarters[] = {
        {"upper right", 30, -30}, {"lower right", 30, 30}, {"lower left", -30, 30}, {"upper left", -30, -30}};
    struct Case {
        uint32_t sofar;
        bool filled[4];
    } const cases[] = {
        {0, {false, false, false, false}}, {250, {true, false, false, false}}, {500, {true, true, false, false}},
        {750, {true, true, true, false}},  {1000, {true, true, true, true}},   {5000, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        // Each draw starts from the empty pie, as the window's update draws it.
        ft3270of(s).sofar = c.sofar;
        ASSERT_EQ(arcrefresh(), 0);
        for (int q = 0; q < 4; q++)
            EXPECT_EQ(inked(quarters[q].dh, quarters[q].dv) > 5, c.filled[q])
                << quarters[q].name << " at " << c.sofar << " of 1000";
    }
    // byte_out adds to what is drawn.
    ft3270of(s).sofar = 0;
    arcrefresh();
    byte_out(500);
    EXPECT_GT(inked(30, 30), 5);
    EXPECT_LE(inked(-30, 30), 5);
}

TEST_F(Ft3270Pie, TheEndErasesItAndTheWindowDrawsTheScreenAgain)
{
    arcinit();
    byte_out(1000);
    ASSERT_GT(inked(0, 0), 5);
    arcerase();
    EXPECT_EQ(inked(0, 0), 0);
    EXPECT_EQ(inked(-30, -30), 0);
    // Once the transfer is over the update draws no pie.
    Ft3270State& st = ft3270of(s);
    st.flags = 0;
    s->term.statusflags = uint16_t(s->term.statusflags & ~kFt3270Running);
    EXPECT_EQ(arcrefresh(), -1);
}
