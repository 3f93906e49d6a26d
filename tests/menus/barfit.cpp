// A session window at its default size shows every title of its menu bar,
// Help too, whatever the session's kind adds to the bar: none goes behind
// the bar's extension chevron.
#include "app/windowtest.h"

#include "menus/menus.h"
#include "platform/menus.h"
#include "platform/windows.h"

#include <QAction>
#include <QMenuBar>
#include <QToolButton>

#include <string>

namespace {

// Takes one session window through five setups of connection kind and key mode and checks that
// each title of the menu bar stays in view. The test changes the shared session in place, rebuilds
// the menus from it and then measures the Qt menu bar, so menubarsync and settle must run before
// any geometry is read.
struct BarFit : WindowTest { };

} // namespace

TEST_F(BarFit, EveryTitleShowsInADefaultSessionWindow)
{
    struct Case {
        const char* name;
        uint16_t kind;
        uint16_t ibmkeys;
    };
    const Case cases[] = {
        {"shell", kConnShell, 0},   {"telnet", kConnTelnet, 0},    {"ssh", kConnSsh, 0},
        {"serial", kConnSerial, 0}, {"3270 keys", kConnTelnet, 1},
    };
    const uint16_t kind = s->kind, ibm = s->ibm_keymode;
    Rect b;
    getwindowbounds(s->termwindow, &b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->kind = c.kind;
        s->ibm_keymode = c.ibmkeys;
        setmenuconn(s);
        keymenus(s);
        menubarsync();
        settle();
        auto* bar = static_cast<QMenuBar*>(menubarwidget(s->termwindow));
        ASSERT_NE(bar, nullptr);
        std::string titles, hidden;
        for (QAction* a : bar->actions()) {
            const std::string t = a->text().remove('&').toStdString();
            titles += " " + t + "[" + std::to_string(bar->actionGeometry(a).x()) + "," +
                std::to_string(bar->actionGeometry(a).width()) + "]";
            const QRect g = bar->actionGeometry(a);
            // QRect::right() is the last column inside the rectangle: in a bar 600 px wide a title
            // ending at 599 fits and one ending at 600 does not.
            if (g.isEmpty() || g.right() >= bar->width())
                hidden += " " + t;
        }
        EXPECT_EQ(hidden, "") << "bar of " << bar->width() << " px (window " << b.right - b.left << " px):" << titles;
        // Qt may not have created this button at all, so a null pointer passes just as a hidden
        // button does.
        auto* chevron = bar->findChild<QToolButton*>("qt_menubar_ext_button");
        EXPECT_TRUE(!chevron || !chevron->isVisible()) << titles;
    }
    s->kind = kind;
    s->ibm_keymode = ibm;
    setmenuconn(s);
    keymenus(s);
}
