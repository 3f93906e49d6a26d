// The menu bar built from the menu file, and picks reaching the dispatcher.
#include "menus/menus.h"

#include "app/eventloop.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Picks arrive here in the order they were dispatched. The list is a global because a carrier is a
// plain function pointer with nowhere to keep state.
std::vector<std::pair<int16_t, int16_t>> picked;
void recordpick(int16_t id, int16_t item)
{
    picked.emplace_back(id, item);
}

struct MenuBar : ::testing::Test {
    int16_t ref = -1;
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        // The menus are built from this file, so it must be open before setupmenu runs. A failed
        // open stops the setup here.
        ref = openresfilepath(applicationresourcepath(), fsRdPerm);
        ASSERT_GT(ref, 0);
        setupmenu();
    }
    void TearDown() override { closeresfile(ref); }
};

// Menu text comes back as a Pascal string: the length is in byte 0 and the characters follow
// without a closing zero.
std::string text(MenuHandle m, int16_t item)
{
    Str255 t;
    getmenuitemtext(m, item, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

} // namespace

TEST_F(MenuBar, EveryMenuOfTheTableComesFromTheMenuFile)
{
    struct Case {
        int16_t id, items;
        const char* title;
    } cases[] = {
        {128, 3, "\x14"},
        {129, 22, "File"},
        {130, 20, "Edit"},
        {131, 12, "Window"},
        {132, 12, "Control"},
        {134, 9, "Telnet"},
        {135, 29, "Serial"},
        {136, 33, "ASCII"},
        {137, 24, "File Transfer"},
        {138, 21, "IBM"},
        {139, 19, "3270"},
        {141, 18, "Cursor"},
        {142, 6, "Telnet Commands"},
        {150, 13, "National"},
        {152, 31, "5250"},
        {154, 15, "IBM Attributes"},
        {155, 3, "SSH"},
        {156, 4, "New"},
    };
    for (const Case& c : cases) {
        // The menu array is indexed by id minus 128, so File (129) is menu[1] and New (156) is
        // menu[28].
        MenuHandle m = menu[c.id - 128];
        ASSERT_NE(m, nullptr) << c.id;
        EXPECT_EQ(countmenuitems(m), c.items) << c.id;
        Str255 t;
        getmenutitle(m, t);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), c.title) << c.id;
    }
    int16_t ids[16];
    int16_t n = getmenubarids(ids, 16);
    // The expected order is the order of the bar, which is not numeric: 133 stands between 136 and
    // 131.
    EXPECT_EQ(std::vector<int16_t>(ids, ids + n), (std::vector<int16_t>{128, 129, 130, 132, 136, 133, 131}));
    EXPECT_EQ(getmenuitemhierarchicalid(menu[1], 1), 156);
    EXPECT_EQ(getmenuitemhierarchicalid(menu[4], 6), 144);
    EXPECT_EQ(text(menu[1], 22), "Quit");
    EXPECT_EQ(text(menu[8], 33), "DEL");
    // A command packs the menu id in the high 16 bits and the item in the low 16.
    EXPECT_EQ(menukeycommand('q'), (129 << 16) | 22);
    EXPECT_EQ(menukeycommand('N'), (156 << 16) | 1) << "through the File menu's New submenu";
    EXPECT_EQ(itemisdisabled(28, 3), 0) << "the local shell is offered";
}

TEST_F(MenuBar, APickFromTheBarReachesItsCarrier)
{
    MenuCarrier saved = menucarriers[1];
    menucarriers[1] = recordpick;
    picked.clear();
    EventRecord ev;
    ev.what = menuPickEvt;
    ev.message = (129u << 16) | 17;
    postevent(ev);
    for (int i = 0; i < 3; i++)
        user_act(1);
    // The real carrier goes back before the first ASSERT, since a failing ASSERT leaves the
    // function at once and would keep recordpick installed.
    menucarriers[1] = saved;
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], std::make_pair(int16_t(129), int16_t(17)));
}
