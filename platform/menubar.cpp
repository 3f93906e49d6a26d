// The menu model rendered by Qt: a QMenuBar on each program window and
// pop-up menus.  Qt calls program code here only through menusconsulted, as a
// menu opens: a pick becomes a menuPickEvt in our queue; the bar is rebuilt
// from the model after changes, once per pass of the loop.
#include "platform/events.h"
#include "platform/macroman.h"
#include "platform/menus.h"
#include "platform/qd.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Alt (Option) must reach the sessions: the bar never takes keyboard focus.
struct NoAltStyle : QProxyStyle {
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
    // Titles sit side by side, each in its own margins, as a desktop's menu
    // bar shows them: a session window's whole bar, Help included, fits
    // the window's default width.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_MenuBarItemSpacing)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuBarItem && s.width() > size.width() + 6)
            s.setWidth(size.width() + 6);
        return s;
    }
};

std::map<WindowPtr, QPointer<QMenuBar>> bars;
bool dirty = false;
bool scheduled = false;
NoAltStyle* barstyle = nullptr;
PopupMenuScript popupscript = nullptr;
void* popupscriptarg = nullptr;

QString qtext(const uint8_t* p)
{
    return QString::fromStdString(macromantoutf8(reinterpret_cast<const char*>(p + 1), p[0]));
}

QString marktext(uint8_t mark)
{
    if (mark == noMark)
        return QString();
    if (mark == checkMark)
        return QString(QChar(0x2713));
    // '>' marks a second target (the print size, a capture); drawn as an arrow it reads as a submenu.
    if (mark == '>')
        return QString(QChar(0x2022));
    return QString(QChar(char16_t(macromantounicode(mark))));
}

// Command keys are shown as text only, never as a QKeySequence (no shortcut).
QString cmdtext(uint8_t key)
{
    if (!key)
        return QString();
    QString k(QChar(char16_t(macromantounicode(key))));
    bool letter = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
    if (key == ',')
        return QStringLiteral("Ctrl+,");
    return (letter ? QStringLiteral("Ctrl+Shift+") : QStringLiteral("Super+")) + k.toUpper();
}

QString menutitle(MenuHandle m)
{
    Str255 t;
    getmenutitle(m, t);
    if (t[0] == 1 && t[1] == 0x14) // the Apple menu's title character
        return QStringLiteral("Quorvel");
    return qtext(t).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void applystyle(QAction* a, uint8_t style)
{
    if (!style) {
        // Only an item restyled in place has a font of its own to take off.
        if (a->font() != QFont())
            a->setFont(QFont());
        return;
    }
    QFont f = a->font();
    f.setBold(style & bold);
    f.setItalic(style & italic);
    f.setUnderline(style & underline);
    if (style & condense)
        f.setStretch(QFont::Condensed);
    else if (style & extend)
        f.setStretch(QFont::Expanded);
    a->setFont(f);
}

bool anymarks(MenuHandle m)
{
    int16_t n = countmenuitems(m);
    for (int16_t i = 1; i <= n; i++)
        if (getitemmark(m, i) != noMark)
            return true;
    return false;
}

// What an item shows: its mark (a text column of its own, for a QAction only
// knows a check), its text and its command key.
QString itemtext(MenuHandle m, int16_t i, bool anymark)
{
    Str255 t;
    getmenuitemtext(m, i, t);
    QString text = qtext(t).replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (anymark) {
        QString mark = marktext(getitemmark(m, i));
        text = (mark.isEmpty() ? QStringLiteral("\u2003") : mark) + QStringLiteral("  ") + text;
    }
    QString key = cmdtext(getitemcmd(m, i));
    if (!key.isEmpty())
        text += QLatin1Char('\t') + key;
    return text;
}

void showitem(QAction* a, MenuHandle m, int16_t i, bool menuon, bool anymark)
{
    QString text = itemtext(m, i, anymark);
    if (a->text() != text)
        a->setText(text);
    a->setEnabled(menuon && ismenuitemenabled(m, i));
    applystyle(a, getitemstyle(m, i));
}

// As the menu opens the program brings the model up to date; the actions
// follow it in place (a change of the items' number waits for the rebuild).
void refreshmenu(QMenu* qm, int16_t id)
{
    if (menusconsulted)
        menusconsulted();
    MenuHandle m = getmenuhandle(id);
    const QList<QAction*> actions = qm->actions();
    if (!m || actions.size() != countmenuitems(m))
        return;
    bool menuon = ismenuitemenabled(m, 0), anymark = anymarks(m);
    for (int16_t i = 1; i <= countmenuitems(m); i++)
        if (!ismenuitemseparator(m, i))
            showitem(actions[i - 1], m, i, menuon, anymark);
}

using PickSink = std::function<void(int32_t)>;

void fillmenu(QMenu* qm, MenuHandle m, const PickSink& sink, int depth)
{
    int16_t id = getmenuid(m);
    bool menuon = ismenuitemenabled(m, 0);
    int16_t n = countmenuitems(m);
    bool anymark = anymarks(m);
    for (int16_t i = 1; i <= n; i++) {
        if (ismenuitemseparator(m, i)) {
            qm->addSeparator();
            continue;
        }
        QString text = itemtext(m, i, anymark);
        int16_t sub = getmenuitemhierarchicalid(m, i);
        MenuHandle subm = sub ? getmenuhandle(sub) : nullptr;
        QAction* a;
        if (subm && depth < 8) {
            QMenu* child = qm->addMenu(text);
            fillmenu(child, subm, sink, depth + 1);
            a = child->menuAction();
        } else {
            a = qm->addAction(text);
            int32_t result = (int32_t(id) << 16) | i;
            QObject::connect(a, &QAction::triggered, [result, sink] { sink(result); });
        }
        showitem(a, m, i, menuon, anymark);
    }
    QObject::connect(qm, &QMenu::aboutToShow, qm, [qm, id] { refreshmenu(qm, id); });
}

void fillbar(QMenuBar* bar, WindowPtr owner)
{
    // clear() only takes the menus' actions off the bar: the menus themselves
    // (children of the bar, with every item's action) would stay until the
    // window closes, a full set more on each rebuild.
    const QList<QMenu*> old = bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    bar->clear();
    for (QMenu* m : old)
        m->deleteLater();
    int16_t ids[64];
    int16_t n = std::min<int16_t>(getmenubarids(ids, 64), 64);
    for (int16_t k = 0; k < n; k++) {
        MenuHandle m = getmenuhandle(ids[k]);
        if (!m)
            continue;
        QMenu* qm = bar->addMenu(menutitle(m));
        qm->menuAction()->setEnabled(ismenuitemenabled(m, 0));
        fillmenu(
            qm, m,
            [owner](int32_t result) {
                EventRecord ev;
                ev.what = menuPickEvt;
                ev.message = uint32_t(result);
                ev.modifiers = currentmodifiers();
                ev.where = currentmouse();
                ev.window = owner;
                postevent(ev);
            },
            0);
    }
}

std::vector<WindowPtr> barredwindows; // windows of other kinds given the bar

bool carriesbar(WindowPtr w)
{
    int16_t k = getwindowkind(w);
    return k == kTerminalWindowKind || k == kTextWindowKind || k == kAppWindowKind ||
        std::find(barredwindows.begin(), barredwindows.end(), w) != barredwindows.end();
}

bool anymenuopen()
{
    for (auto& [w, bar] : bars)
        if (bar && bar->activeAction())
            return true;
    return false;
}

void schedule();

void syncbars()
{
    scheduled = false;
    // Rebuilding closes an open menu: wait until the user is done with it.
    if (anymenuopen()) {
        scheduled = true;
        QTimer::singleShot(100, [] { syncbars(); });
        return;
    }
    std::erase_if(bars, [](const auto& kv) { return kv.second.isNull(); });
    std::vector<WindowPtr> present;
    for (WindowPtr w = firstwindow(); w; w = getnextwindow(w))
        present.push_back(w);
    std::erase_if(bars,
                  [&](const auto& kv) { return std::find(present.begin(), present.end(), kv.first) == present.end(); });
    std::erase_if(barredwindows,
                  [&](WindowPtr w) { return std::find(present.begin(), present.end(), w) == present.end(); });
    if (!barstyle)
        barstyle = new NoAltStyle;
    for (WindowPtr w : present) {
        if (!carriesbar(w))
            continue;
        auto it = bars.find(w);
        bool fresh = it == bars.end();
        if (fresh) {
            QMenuBar* bar = new QMenuBar;
            bar->setStyle(barstyle);
            bar->setNativeMenuBar(false);
            bar->setFocusPolicy(Qt::NoFocus);
            // Filled before it goes on the window, so the window makes room for its real height.
            fillbar(bar, w);
            setwindowtopbar(w, bar);
            it = bars.emplace(w, QPointer<QMenuBar>(bar)).first;
        } else if (dirty && it->second) {
            fillbar(it->second, w);
        }
    }
    dirty = false;
}

// A top-level widget shown: a new window may need its bar.
struct ShowWatcher : QObject {
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow() &&
            !qobject_cast<QMenu*>(o))
            schedule();
        return false;
    }
};
ShowWatcher* watcher = nullptr;

void schedule()
{
    if (!QCoreApplication::instance())
        return;
    if (!watcher) {
        watcher = new ShowWatcher;
        QCoreApplication::instance()->installEventFilter(watcher);
    }
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(0, [] { syncbars(); });
}

} // namespace

void menurenderdirty()
{
    dirty = true;
    schedule();
}

void menubarsync()
{
    if (!QCoreApplication::instance())
        platforminit(nullptr, nullptr);
    if (!watcher)
        schedule();
    dirty = true;
    syncbars();
}

void setwindowmenubar(WindowPtr w, bool on)
{
    std::erase(barredwindows, w);
    if (w && on)
        barredwindows.push_back(w);
    schedule();
}

void* menubarwidget(WindowPtr w)
{
    auto it = bars.find(w);
    return it == bars.end() ? nullptr : it->second.data();
}

void setpopupmenuscript(PopupMenuScript script, void* arg)
{
    popupscript = script;
    popupscriptarg = arg;
}

int32_t popupmenuselect(MenuHandle m, int16_t top, int16_t left, int16_t popupitem)
{
    if (!m)
        return 0;
    if (menusconsulted)
        menusconsulted();
    if (popupscript)
        return popupscript(m, popupitem, popupscriptarg);
    if (!QCoreApplication::instance())
        platforminit(nullptr, nullptr);
    QMenu qm;
    // The pick is caught here rather than posted: the caller wants it now.
    int32_t result = 0;
    fillmenu(
        &qm, m, [&result](int32_t r) { result = r; }, 0);
    QAction* under = nullptr;
    int item = 0;
    for (QAction* a : qm.actions())
        if (++item == popupitem)
            under = a;
    qm.popup(QPoint(left, top), under);
    // The current entry is the active one, so the arrow keys start from it.
    if (under)
        qm.setActiveAction(under);
    while (qm.isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeSocketNotifiers);
    return result;
}

int16_t contextmenuselect(Point global, const char* const* items, int16_t count)
{
    if (!items || count <= 0)
        return 0;
    constexpr int16_t kContextMenuID = 32767; // no menu of the program has it
    const uint8_t untitled[1] = {0};
    MenuHandle m = newmenu(kContextMenuID, untitled);
    for (int16_t i = 0; i < count; i++) {
        const char* t = items[i] ? items[i] : "";
        uint8_t text[256];
        size_t n = std::min<size_t>(std::char_traits<char>::length(t), 255);
        if (n == 0) {
            text[0] = 1, text[1] = '-';
        } else {
            text[0] = uint8_t(n);
            std::memcpy(text + 1, t, n);
        }
        appendmenuitemtext(m, text);
    }
    int32_t pick = popupmenuselect(m, global.v, global.h, 0);
    disposemenu(m);
    return (pick >> 16) == kContextMenuID ? int16_t(pick & 0xFFFF) : 0;
}
