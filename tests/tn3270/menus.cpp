// The IBM, 3270, 5250 and IBM Attributes menus: the Actions each item queues.
#include "ibmsession.h"

#include "actions/actions.h"
#include "platform/events.h"
#include "menus/menus.h"

namespace {

// Each menu handler is called directly with an item number and modifiers, and the Actions it
// leaves in the queue are compared as text. queued() drains the queue through getaction, writing
// an Action as its class character and two hex digits, so Shift-PF5 reads "P55 P05". Draining also
// leaves the queue empty, so one check cannot leak Actions into the next.
std::string queued()
{
    std::string out;
    Action a;
    while (getaction(&a) == 1) {
        char item[16];
        std::snprintf(item, sizeof item, "%s%c%02X", out.empty() ? "" : " ", a.cls, a.value);
        out += item;
    }
    return out;
}

TEST_F(IbmSession, MenuItemsQueueTheirActions)
{
    // In actions, a leading space is the class character itself and not a separator: " AD" is one
    // Action of class ' '.
    struct {
        const char* what;
        void (*pick)(int16_t, uint16_t);
        int16_t item;
        uint16_t modifiers;
        const char* actions;
    } table[] = {
        {"IBM up", menucurkeywith, 1, 0, "M55"},
        {"IBM erase to end of field", menucurkeywith, 10, 0, "A45"},
        {"IBM erase field with Shift", menucurkeywith, 10, shiftKey, "A58"},
        {"IBM erase input with Shift and Option", menucurkeywith, 10, shiftKey | optionKey, "A78"},
        {"IBM DUP in 3270 mode", menucurkeywith, 18, 0, " AD"},
        {"IBM field mark", menucurkeywith, 20, 0, " C9"},
        {"3270 Enter", menupfkeywith, 1, 0, "P45"},
        {"3270 PF5", menupfkeywith, 12, 0, "P05"},
        {"3270 Shift-PF5 is the +12 shift then PF5", menupfkeywith, 12, shiftKey, "P55 P05"},
        {"3270 test request", menupfkeywith, 7, 0, "P00"},
        {"5250 second row", menu5250pfkeywith, 7, 0, "P60"},
        {"5250 PF1", menu5250pfkeywith, 20, 0, "P01"},
        {"5250 Shift-PF1", menu5250pfkeywith, 20, shiftKey, "P55 P01"},
        {"outside the table", menupfkeywith, 40, 0, ""},
    };
    make();
    for (const auto& c : table) {
        c.pick(c.item, c.modifiers);
        EXPECT_EQ(queued(), c.actions) << c.what;
    }
    // Item 18 depends on this flag: it queued " AD" in the table.
    s->ibm3270mode = 0;
    menucurkeywith(18, 0);
    EXPECT_EQ(queued(), "A64") << "DUP without 3270";
    s->ibm3270mode = 1;
    menusetibmattr(1, 0);
    EXPECT_EQ(queued(), "a5A a7A");
    menusetibmattr(2, 1);
    EXPECT_EQ(queued(), "a72");
    menusetibmattr(9, 0);
    EXPECT_EQ(queued(), "");
}

} // namespace
