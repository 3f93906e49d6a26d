// The window list and one top-level widget per window.
//
// The widget only shows its port's image and turns window-system input into
// event records; it never calls program code.
#include "platform/windows.h"

#include "platform/bytes.h"
#include "platform/cursors.h"
#include "platform/dragqt.h"
#include "platform/events.h"
#include "platform/keys.h"
#include "platform/macroman.h"
#include "platform/modalwindow.h"
#include "platform/qd.h"
#include "platform/qtcursors.h"
#include "platform/resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class WindowWidget;
class ContentWidget;

struct WindowRecord {
    int16_t kind = 0;
    void* refcon = nullptr;
    std::string title; // Mac Roman
    bool modified = false;
    std::string proxy; // the file the window shows, as a path ("" for none)
    bool visible = false;
    bool hilited = false;
    bool goaway = true;
    bool zoomed = false;
    Rect userstate = {0, 0, 0, 0};
    Rect bounds = {0, 0, 0, 0};    // content, global
    RgnHandle updatergn = nullptr; // port pixel coordinates (independent of the origin)
    GrafPtr port = nullptr;
    WindowWidget* widget = nullptr;
    QRegion dirty; // port pixels drawn since they were last handed to Qt
    // The latest drawn strip, not yet in dirty: drawing goes along a row cell
    // by cell, so most rects extend or lie inside it and never touch the region.
    QRect strip;
    int16_t cursor = kCursorArrow;
    uint64_t serial = 0;
    // The content sizes the window had and was asked for, the latest ask
    // last, and the tick of that ask. The window manager answers each ask in
    // its own time, and when the size step changes it fits the size it last
    // knew to the new step at once: such answers may come after a newer ask.
    std::vector<QSize> asked;
    uint32_t askedat = 0;
    int askedagain = 0;      // times the latest ask was repeated
    bool askpending = false; // a repeat is on its way
};

namespace {

std::vector<WindowPtr> windowlist; // front to back
uint64_t windowsmade = 0;
// The point of the last close-button press, so findwindow names its window
// even where another window's content covers that point.
WindowPtr closingwindow = nullptr;
// The window we last asked the window system to activate: its activation
// notices may arrive late, and older ones must not reorder the list meanwhile.
WindowPtr pendingactivation = nullptr;
uint32_t pendingsince = 0;
// How long after an ask of the program the window manager's answers to
// older asks may come, how many sizes are kept to know them by, and how
// often an ask is repeated over them.
constexpr uint32_t kLateAnswerTicks = 300;
constexpr size_t kAskedSizes = 6;
constexpr int kAskAgainAtMost = 2;
// The dialog a modal loop waits for: the windows behind it stay behind it.
WindowPtr modalwindow = nullptr;
Point closingpoint = {0, 0};

Point qtpoint(const QPointF& p)
{
    return Point{int16_t(std::lround(p.y())), int16_t(std::lround(p.x()))};
}

QString macromanqstring(const std::string& s)
{
    return QString::fromStdString(macromantoutf8(s.data(), s.size()));
}

bool usescancodes()
{
    QString p = QGuiApplication::platformName();
    return p == "xcb" || p.startsWith("wayland");
}

// The Caps Lock state of a key event where the window system reports it (X11's LockMask), else -1.
int capslockof(const QKeyEvent* e)
{
    if (QGuiApplication::platformName() != "xcb")
        return -1;
    return (e->nativeModifiers() & 0x2) ? 1 : 0;
}

void postwindowevent(uint16_t what, WindowPtr w, uint16_t modifiers, uint32_t message = 0)
{
    EventRecord e;
    e.what = what;
    e.message = message;
    e.when = tickcount();
    e.where = currentmouse();
    e.modifiers = modifiers;
    e.window = w;
    postevent(e);
}

WindowPtr firstvisible()
{
    for (WindowPtr w : windowlist)
        if (w->visible)
            return w;
    return nullptr;
}

void setactive(WindowPtr w, bool active)
{
    w->hilited = active;
    uint16_t mods = uint16_t(currentmodifiers() & ~activeFlag);
    postwindowevent(activateEvt, w, active ? uint16_t(mods | activeFlag) : mods);
}

// After the list changed: the frontmost visible window is the active one.
void reactivate(WindowPtr oldfront)
{
    WindowPtr newfront = firstvisible();
    if (oldfront == newfront)
        return;
    if (oldfront && oldfront->hilited)
        setactive(oldfront, false);
    if (newfront)
        setactive(newfront, true);
}

void movetofront(WindowPtr w)
{
    auto it = std::find(windowlist.begin(), windowlist.end(), w);
    if (it != windowlist.end())
        std::rotate(windowlist.begin(), it, it + 1);
}

void invalall(WindowPtr w)
{
    Rect r;
    getportbounds(w->port, &r);
    invalrect(w, &r);
}

bool updatesource(EventRecord* ev, bool remove)
{
    (void)remove; // an update event stays due until beginupdate empties the region
    for (WindowPtr w : windowlist) {
        if (w->visible && !emptyrgn(w->updatergn)) {
            ev->window = w;
            ev->message = 0;
            return true;
        }
    }
    return false;
}

void portchanged(void* owner, const Rect* r);
void restack();
bool behindmodal(WindowPtr w);
QWidget* nestedqtwindow();

} // namespace

static HelpTagSource helptagsource = nullptr;

static void showhelptag(WindowPtr w, QHelpEvent* e)
{
    const char* tag = helptagsource ? helptagsource(w, Point{int16_t(e->pos().y()), int16_t(e->pos().x())}) : "";
    if (tag && *tag)
        QToolTip::showText(e->globalPos(), QString::fromStdString(macromantoutf8(tag, std::strlen(tag))));
    else
        QToolTip::hideText();
}

// The content area: shows the port's image and takes keys, mouse and wheel.
class ContentWidget : public QWidget {
public:
    ContentWidget(WindowPtr w, QWidget* parent) : QWidget(parent), rec(w)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_InputMethodEnabled, true); // dead keys and compose arrive as committed text
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAcceptDrops(true);
    }
    WindowPtr rec;
    bool ownresize = false; // the program itself is resizing: not an outside change
    QPoint wheelrest;

    void syncbounds()
    {
        QPoint g = mapToGlobal(QPoint(0, 0));
        rec->bounds = Rect{int16_t(g.y()), int16_t(g.x()), int16_t(g.y() + height()), int16_t(g.x() + width())};
    }

protected:
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::ShortcutOverride:
            e->accept(); // every key reaches keyPressEvent: no Qt shortcut fires
            return true;
        case QEvent::KeyPress:
            keyPressEvent(static_cast<QKeyEvent*>(e)); // Tab too: no focus moves
            return true;
        case QEvent::ToolTip:
            showhelptag(rec, static_cast<QHelpEvent*>(e));
            return true;
        default:
            return QWidget::event(e);
        }
    }

    void paintEvent(QPaintEvent* e) override
    {
        const uint32_t* px;
        int32_t w, h, stride;
        getportpixels(rec->port, &px, &w, &h, &stride);
        QImage img(reinterpret_cast<const uchar*>(px), w, h, stride * 4, QImage::Format_RGB32);
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : e->region())
            p.drawImage(r.topLeft(), img, r);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_CapsLock && !e->isAutoRepeat())
            setcapslock(!capslockon());
        key(e, e->isAutoRepeat() ? autoKey : keyDown);
    }

    void inputMethodEvent(QInputMethodEvent* e) override
    {
        QByteArray text = e->commitString().toUtf8();
        KeyTranslation keys[32];
        int n = keycommittext(text.constData(), keys, 32);
        for (int i = 0; i < n; i++) {
            uint32_t message = uint32_t(keys[i].charcode) | (uint32_t(keys[i].keycode) << 8);
            postwindowevent(keyDown, rec, currentmodifiers(), message);
        }
        e->accept();
    }

    QVariant inputMethodQuery(Qt::InputMethodQuery q) const override
    {
        if (q == Qt::ImEnabled)
            return true;
        if (q == Qt::ImCursorRectangle)
            return QRect(0, 0, 1, height());
        return QWidget::inputMethodQuery(q);
    }

    void keyReleaseEvent(QKeyEvent* e) override
    {
        if (!e->isAutoRepeat()) // a repeating key's releases come between its repeats
            key(e, keyUp);
    }

    // Drops go to the drag module, which answers from the zones the program set.
    void dragEnterEvent(QDragEnterEvent* e) override { dragover(rec, e, true); }
    void dragMoveEvent(QDragMoveEvent* e) override { dragover(rec, e, false); }
    void dragLeaveEvent(QDragLeaveEvent*) override { dragleft(rec); }
    void dropEvent(QDropEvent* e) override { dropped(rec, e); }

    void mousePressEvent(QMouseEvent* e) override { mouse(e, true); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(e, true); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse(e, false); }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        setinputstate(modifiersfromqt(uint32_t(e->modifiers())), qtpoint(e->globalPosition()),
                      e->buttons() & (Qt::LeftButton | Qt::RightButton));
        wakewait(); // the mouse cursor's shape follows the pointer at once
    }

    void wheelEvent(QWheelEvent* e) override
    {
        // Whole notches only: 120 units a notch; high-resolution wheels add up.
        wheelrest += e->angleDelta();
        int v = wheelrest.y() / 120, h = wheelrest.x() / 120;
        wheelrest -= QPoint(h * 120, v * 120);
        uint16_t mods = modifiersfromqt(uint32_t(e->modifiers()));
        setinputstate(mods, qtpoint(e->globalPosition()), e->buttons() & Qt::LeftButton);
        if (v)
            postwindowevent(mouseWheelEvt, rec, currentmodifiers(), uint32_t(uint16_t(int16_t(v))));
        if (h)
            postwindowevent(mouseWheelEvt, rec, currentmodifiers(), (1u << 16) | uint16_t(int16_t(h)));
    }

    void moveEvent(QMoveEvent*) override { syncbounds(); }
    void showEvent(QShowEvent*) override { syncbounds(); }

    void resizeEvent(QResizeEvent*) override
    {
        if (!ownresize && lateanswer()) {
            // An answer to an older ask: the program's latest ask stands.
            if (!rec->askpending) {
                rec->askpending = true;
                QTimer::singleShot(0, this, [this] { askagain(); });
            }
            return;
        }
        syncbounds();
        Rect pr;
        getportbounds(rec->port, &pr);
        if (pr.right - pr.left == width() && pr.bottom - pr.top == height())
            return;
        resizeport(rec->port, int16_t(width()), int16_t(height()));
        if (!ownresize) {
            invalall(rec); // an outside resize: the program repaints all and sees the new size
            // One notice a window: a live resize sends many sizes, the program wants the last.
            while (removeevent(
                [](const EventRecord& e, void* arg) { return e.what == windowResizeEvt && e.window == arg; }, rec)) {
            }
            postwindowevent(windowResizeEvt, rec, currentmodifiers(),
                            (uint32_t(uint16_t(width())) << 16) | uint16_t(height()));
        }
    }

private:
    // An outside resize, a moment after an ask of the program, to a size
    // within a step of one the window had or was asked for before: the
    // window manager's late answer, not a person's resize.
    bool lateanswer() const
    {
        const std::vector<QSize>& a = rec->asked;
        if (a.size() < 2 || size() == a.back() || rec->askedagain >= kAskAgainAtMost ||
            tickcount() - rec->askedat > kLateAnswerTicks)
            return false;
        const QSize step = window()->sizeIncrement().expandedTo(QSize(1, 1));
        return std::any_of(a.begin(), a.end() - 1, [&](const QSize& was) {
            return std::abs(was.width() - width()) < step.width() && std::abs(was.height() - height()) < step.height();
        });
    }
    void askagain();

    void key(QKeyEvent* e, uint16_t what)
    {
        KeyTranslation t;
        QByteArray text = e->text().toUtf8();
        uint32_t scan = usescancodes() ? e->nativeScanCode() : 0;
        keytranslate(e->key(), uint32_t(e->modifiers()), text.constData(), scan, &t, what == keyUp ? -1 : capslockof(e),
                     what == keyUp);
        if (t.deadkey && what == keyUp)
            return;
        // A key names the window the window system gave it to.
        if (t.prefix && what != keyUp) // an accent that did not combine goes first
            postwindowevent(keyDown, rec, currentmodifiers(), t.prefix);
        if (t.deadkey)
            return;
        if (t.modifieronly) {
            // Qt reports the state from before a modifier key's own press or release.
            uint16_t bit = t.keycode == kVKShift ? shiftKey
                : t.keycode == kVKControl        ? controlKey
                : t.keycode == kVKOption         ? optionKey
                : t.keycode == kVKCommand        ? cmdKey
                                                 : 0;
            t.modifiers = uint16_t(what == keyUp ? (t.modifiers & ~bit) : (t.modifiers | bit));
            setinputmodifiers(t.modifiers);
            return;
        }
        setinputmodifiers(t.modifiers);
        uint32_t message = uint32_t(t.charcode) | (uint32_t(t.keycode) << 8);
        postwindowevent(what, rec, currentmodifiers(), message);
    }

    void mouse(QMouseEvent* e, bool down)
    {
        // The middle button pastes the primary selection where it is pressed.
        if (e->button() == Qt::MiddleButton) {
            if (down)
                primarydrop(rec, e->position(), uint32_t(e->modifiers()));
            return;
        }
        // The right button is a Control-click, as on a one-button mouse.
        bool right = e->button() == Qt::RightButton;
        if (e->button() != Qt::LeftButton && !right)
            return;
        Point where = qtpoint(e->globalPosition());
        // Where the window lies, as the window system saw it at the click: a
        // loaded display can deliver the click before the move that put the
        // window there reaches Qt, and the click is tested against these.
        QPointF origin = e->globalPosition() - e->position();
        rec->bounds = Rect{int16_t(std::lround(origin.y())), int16_t(std::lround(origin.x())),
                           int16_t(std::lround(origin.y()) + height()), int16_t(std::lround(origin.x()) + width())};
        uint16_t mods = modifiersfromqt(uint32_t(e->modifiers()));
        if (right)
            mods = uint16_t(mods | controlKey);
        setinputstate(mods, where, down);
        if (!down)
            noterelease(tickcount());
        EventRecord ev;
        ev.what = down ? mouseDown : mouseUp;
        ev.when = tickcount();
        ev.where = where;
        ev.modifiers = currentmodifiers();
        ev.window = rec;
        postevent(ev);
    }
};

// The top-level window: an optional bar (the menu bar) above the content;
// takes the window system's close, activation and minimise.
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(WindowPtr w) : QWidget(nullptr, w->kind < 8 ? Qt::Dialog : Qt::Window), rec(w)
    {
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        content = new ContentWidget(w, this);
        layout->addWidget(content);
        setFocusProxy(content);
    }
    WindowPtr rec;
    ContentWidget* content;
    QVBoxLayout* layout;
    QWidget* bar = nullptr;
    bool collapsed = false;

    int topbarheight() const { return bar ? std::max({bar->sizeHint().height(), bar->minimumHeight(), 0}) : 0; }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate) {
            activated();
            return true;
        }
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }

    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::WindowStateChange) {
            bool minimised = windowState() & Qt::WindowMinimized;
            if (minimised && rec->kind < 8) {
                // A modal dialog out of sight leaves the program waiting on
                // what no one can reach: it comes back, once Qt is done here.
                QTimer::singleShot(0, this, [this] { unminimise(); });
            } else if (minimised != collapsed) {
                collapsed = minimised;
                postwindowevent(windowCollapseEvt, rec, currentmodifiers(), minimised ? 1 : 0);
            }
        }
        QWidget::changeEvent(e);
    }

    void closeEvent(QCloseEvent* e) override
    {
        e->ignore(); // the program decides; it sees a click in the go-away box
        closingwindow = rec;
        closingpoint = Point{int16_t(rec->bounds.top - kTitleBarHeight / 2), int16_t(rec->bounds.left + 14)};
        EventRecord ev;
        ev.what = mouseDown;
        ev.when = tickcount();
        ev.where = closingpoint;
        ev.modifiers = uint16_t(currentmodifiers() | btnState);
        ev.window = rec;
        postevent(ev);
        EventRecord up = ev;
        up.what = mouseUp;
        postevent(up);
    }

    void moveEvent(QMoveEvent*) override { content->syncbounds(); }

private:
    void unminimise()
    {
        if (!(windowState() & Qt::WindowMinimized))
            return;
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        restack();
    }

    void activated()
    {
        // The window system brought this window forward (a click, a task switcher).
        if (behindmodal(rec) || nestedqtwindow()) {
            // A click on its frame, or a notice from before the dialog came:
            // the dialog keeps the front, on the screen too.
            restack();
            return;
        }
        if (pendingactivation) {
            bool ours = pendingactivation == rec;
            bool fresh = tickcount() - pendingsince < 30;
            if (ours || !fresh)
                pendingactivation = nullptr;
            if (!ours && fresh)
                return; // a notice from before our own request
        }
        if (rec->visible && firstvisible() != rec) {
            WindowPtr old = firstvisible();
            movetofront(rec);
            reactivate(old);
        }
    }
};

// Keeps a size the window had or was asked for, the oldest going.
static void keepsize(WindowPtr w, QSize size)
{
    std::vector<QSize>& a = w->asked;
    if (!a.empty() && a.back() == size)
        return;
    if (a.size() == kAskedSizes)
        a.erase(a.begin());
    a.push_back(size);
}

// Puts the content at `bounds` (global), the bar above it; `again` for a
// repeat of the latest ask.
static void placewindow(WindowPtr w, const Rect& bounds, bool again = false)
{
    int bh = w->widget->topbarheight();
    int width = std::max(1, bounds.right - bounds.left), height = std::max(1, bounds.bottom - bounds.top);
    if (!again) {
        keepsize(w, w->widget->content->size());
        keepsize(w, QSize(width, height));
        w->askedagain = 0;
    }
    w->askedat = tickcount();
    w->bounds = bounds;
    w->widget->content->ownresize = true;
    // A dialog has the size its program gives it: fixed, so that the window
    // manager offers no maximise for it and no handle to pull.
    if (w->kind < 8)
        w->widget->setFixedSize(width, height + bh);
    w->widget->setGeometry(bounds.left, bounds.top - bh, width, height + bh);
    w->widget->content->resize(width, height);
    w->widget->content->ownresize = false;
    w->bounds = bounds;
}

// After a late answer: the window goes back to the size last asked for,
// where it stands now. Only a few times an ask, so that a window manager that
// keeps to its own size has the last word.
void ContentWidget::askagain()
{
    rec->askpending = false;
    if (rec->asked.empty())
        return;
    rec->askedagain++;
    const QSize want = rec->asked.back();
    QPoint g = mapToGlobal(QPoint(0, 0));
    placewindow(
        rec, Rect{int16_t(g.y()), int16_t(g.x()), int16_t(g.y() + want.height()), int16_t(g.x() + want.width())}, true);
}

namespace {

void portchanged(void* owner, const Rect* r)
{
    WindowPtr w = static_cast<WindowPtr>(owner);
    if (!w->visible || !w->widget)
        return;
    const QRect q(r->left, r->top, r->right - r->left, r->bottom - r->top);
    QRect& strip = w->strip;
    if (strip.contains(q))
        return;
    if (q.contains(strip) ||
        (q.top() == strip.top() && q.bottom() == strip.bottom() && q.left() <= strip.right() + 1 &&
         q.right() >= strip.left() - 1)) {
        strip = strip.united(q);
        return;
    }
    if (!strip.isEmpty())
        w->dirty += strip;
    strip = q;
}

// What was drawn since the last hand-over, the strip included; both are emptied.
QRegion takedirty(WindowPtr w)
{
    QRegion all = w->dirty;
    if (!w->strip.isEmpty())
        all += w->strip;
    w->dirty = QRegion();
    w->strip = QRect();
    return all;
}

// Once per pass of the program's loop: what was drawn goes to the screen as
// one region per window, painted and flushed here (a posted update would
// wake the loop once more only to paint it).
void presentwindows()
{
    for (WindowPtr w : windowlist) {
        if (w->dirty.isEmpty() && w->strip.isEmpty())
            continue;
        QRegion drawn = takedirty(w);
        if (w->visible)
            w->widget->content->repaint(drawn);
    }
}

// The headless platform has no stacking (and says so on every raise).
bool canraise()
{
    return QGuiApplication::platformName() != "offscreen";
}

void requestactivation(WindowPtr w)
{
    pendingactivation = w;
    pendingsince = tickcount();
    if (canraise())
        w->widget->raise();
    w->widget->activateWindow();
}

// A window of Qt's own that runs above the list's: a chooser, a colour
// picker or a print dialog (always modal), or an open pop-up list.
QWidget* nestedqtwindow()
{
    if (QWidget* p = QApplication::activePopupWidget())
        return p;
    return QApplication::activeModalWidget();
}

void restack()
{
    if (canraise())
        for (auto it = windowlist.rbegin(); it != windowlist.rend(); ++it)
            if ((*it)->visible)
                (*it)->widget->raise();
    // What was opened from the front window stays in front of it, and a
    // chooser keeps the keys (a pop-up list takes them without activation).
    if (QWidget* top = nestedqtwindow()) {
        if (canraise())
            top->raise();
        if (top != QApplication::activePopupWidget())
            top->activateWindow();
        return;
    }
    if (WindowPtr f = firstvisible())
        requestactivation(f);
}

void applytitle(WindowPtr w)
{
    QString t = macromanqstring(w->title);
    t.replace("[*]", "[*][*]"); // a literal "[*]" in a title is not the modified mark
    w->widget->setWindowTitle(t + "[*]");
    w->widget->setWindowModified(w->modified);
}

bool inlist(WindowPtr w)
{
    return std::find(windowlist.begin(), windowlist.end(), w) != windowlist.end();
}

// True when w lies behind the visible dialog of a running modal loop.
bool behindmodal(WindowPtr w)
{
    auto dialog = std::find(windowlist.begin(), windowlist.end(), modalwindow);
    if (!modalwindow || modalwindow == w || dialog == windowlist.end() || !modalwindow->visible)
        return false;
    return std::find(windowlist.begin(), windowlist.end(), w) > dialog;
}

} // namespace

// Suspend and resume: the application losing or gaining the window system's focus.
static void watchapplicationstate()
{
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive && s != Qt::ApplicationInactive)
            return;
        uint32_t message = (suspendResumeMessage << 24) | (s == Qt::ApplicationActive ? uint32_t(resumeFlag) : 0u);
        postwindowevent(osEvt, nullptr, currentmodifiers(), message);
    });
}

// Makes a window; in front of the others, or behind them all.
static WindowPtr makewindow(const Rect* bounds, const char* title, int16_t kind, bool visible, bool goaway,
                            void* refcon, bool atback)
{
    platforminit(nullptr, nullptr);
    setupdateeventsource(updatesource);
    setpresentproc(presentwindows);
    watchapplicationstate();
    WindowPtr w = new WindowRecord;
    w->serial = ++windowsmade;
    w->kind = kind;
    w->refcon = refcon;
    w->title = title ? title : "";
    w->goaway = goaway;
    w->bounds = *bounds;
    int16_t width = int16_t(std::max(1, bounds->right - bounds->left));
    int16_t height = int16_t(std::max(1, bounds->bottom - bounds->top));
    w->port = newport(width, height);
    setportdirtyproc(w->port, portchanged, w);
    w->updatergn = newrgn();
    w->widget = new WindowWidget(w);
    w->widget->setAttribute(Qt::WA_ShowWithoutActivating, !visible);
    placewindow(w, *bounds);
    applytitle(w);
    if (atback)
        windowlist.push_back(w);
    else
        windowlist.insert(windowlist.begin(), w);
    if (visible)
        showwindow(w); // activates it when it is the front window
    return w;
}

WindowPtr newwindow(const Rect* bounds, const char* title, int16_t kind, bool visible, bool goaway, void* refcon)
{
    return makewindow(bounds, title, kind, visible, goaway, refcon, false);
}

WindowPtr getnewwindow(int16_t id, int16_t kind, void* refcon, WindowPtr behind)
{
    Handle h = getresource(fourcc("WIND"), id);
    if (!h)
        return nullptr;
    ByteReader r = br_make(hptr(h), gethandlesize(h));
    Rect bounds;
    bounds.top = br_s16(r);
    bounds.left = br_s16(r);
    bounds.bottom = br_s16(r);
    bounds.right = br_s16(r);
    br_skip(r, 2); // the window definition: the window system draws the frame
    bool visible = br_u8(r) != 0;
    br_skip(r, 1);
    bool goaway = br_u8(r) != 0;
    br_skip(r, 1);
    br_skip(r, 4); // the template's reference constant: callers read it with gettemplaterefcon
    std::string t = br_left(r) > 0 ? br_pstring(r) : std::string();
    bool ok = br_ok(r) && !emptyrect(&bounds);
    releaseresource(h);
    if (!ok)
        return nullptr;
    return makewindow(&bounds, t.c_str(), kind, visible, goaway, refcon, behind == nullptr);
}

bool gettemplaterefcon(int16_t id, uint32_t* refcon)
{
    Handle h = getresource(fourcc("WIND"), id);
    if (!h)
        return false;
    ByteReader r = br_make(hptr(h), gethandlesize(h));
    uint32_t v = br_u32at(r, 14);
    bool ok = br_has(r, 18);
    releaseresource(h);
    *refcon = ok ? v : 0;
    return ok;
}

void disposewindow(WindowPtr w)
{
    if (!w || !inlist(w))
        return;
    WindowPtr oldfront = firstvisible();
    std::erase(windowlist, w);
    if (oldfront == w) {
        oldfront = nullptr;
        reactivate(nullptr);
    }
    // No queued record may point at the window once it is gone.
    while (removeevent([](const EventRecord& e, void* arg) { return e.window == arg; }, w)) {
    }
    if (closingwindow == w)
        closingwindow = nullptr;
    if (pendingactivation == w)
        pendingactivation = nullptr;
    if (modalwindow == w)
        modalwindow = nullptr;
    GrafPtr cur;
    getport(&cur);
    if (cur == w->port)
        setport(nullptr);
    delete w->widget;
    disposeport(w->port);
    disposergn(w->updatergn);
    delete w;
}

void showwindow(WindowPtr w)
{
    if (!w || w->visible)
        return;
    WindowPtr oldfront = firstvisible();
    w->visible = true;
    bool becomesfront = firstvisible() == w;
    w->widget->setAttribute(Qt::WA_ShowWithoutActivating, !becomesfront);
    w->widget->show();
    if (becomesfront) {
        pendingactivation = w;
        pendingsince = tickcount();
    }
    invalall(w);
    reactivate(oldfront);
    wakewait();
}

void hidewindow(WindowPtr w)
{
    if (!w || !w->visible)
        return;
    WindowPtr oldfront = firstvisible();
    w->visible = false;
    w->widget->hide();
    if (oldfront == w) {
        setactive(w, false);
        reactivate(nullptr);
    }
}

WindowPtr setmodalwindow(WindowPtr w)
{
    WindowPtr outer = modalwindow;
    modalwindow = w;
    return outer;
}

void wm_selectwindow(WindowPtr w)
{
    if (!w || !inlist(w))
        return;
    WindowPtr oldfront = firstvisible();
    movetofront(w);
    reactivate(oldfront);
    if (w->visible)
        requestactivation(w);
}

void sendbehind(WindowPtr w, WindowPtr behind)
{
    if (!w || w == behind || !inlist(w))
        return;
    WindowPtr oldfront = firstvisible();
    std::erase(windowlist, w);
    auto at = behind ? std::find(windowlist.begin(), windowlist.end(), behind) : windowlist.end();
    if (at != windowlist.end())
        ++at;
    windowlist.insert(at, w);
    reactivate(oldfront);
    restack();
}

void movewindow(WindowPtr w, int16_t h, int16_t v, bool front)
{
    if (!w)
        return;
    int16_t width = int16_t(w->bounds.right - w->bounds.left), height = int16_t(w->bounds.bottom - w->bounds.top);
    placewindow(w, Rect{v, h, int16_t(v + height), int16_t(h + width)});
    if (front)
        wm_selectwindow(w);
}

void sizewindow(WindowPtr w, int16_t width, int16_t height, bool update)
{
    if (!w || width <= 0 || height <= 0)
        return;
    Rect old;
    getportbounds(w->port, &old);
    int16_t oldw = int16_t(old.right - old.left), oldh = int16_t(old.bottom - old.top);
    resizeport(w->port, width, height);
    placewindow(w,
                Rect{w->bounds.top, w->bounds.left, int16_t(w->bounds.top + height), int16_t(w->bounds.left + width)});
    if (update) {
        Rect r;
        getportbounds(w->port, &r);
        if (width > oldw) {
            Rect strip = Rect{r.top, int16_t(r.left + oldw), r.bottom, r.right};
            invalrect(w, &strip);
        }
        if (height > oldh) {
            Rect strip = Rect{int16_t(r.top + oldh), r.left, r.bottom, r.right};
            invalrect(w, &strip);
        }
    }
}

void zoomwindow(WindowPtr w, int16_t part, bool front)
{
    if (!w)
        return;
    Rect target;
    if (part == inZoomOut) {
        if (!w->zoomed)
            w->userstate = w->bounds;
        QScreen* s = QGuiApplication::primaryScreen();
        QRect a = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
        target = Rect{int16_t(a.top() + kTitleBarHeight), int16_t(a.left()), int16_t(a.top() + a.height()),
                      int16_t(a.left() + a.width())};
        w->zoomed = true;
    } else {
        if (!w->zoomed)
            return;
        target = w->userstate;
        w->zoomed = false;
    }
    movewindow(w, target.left, target.top, front);
    sizewindow(w, int16_t(target.right - target.left), int16_t(target.bottom - target.top), false);
    invalall(w);
}

bool iswindowzoomed(WindowPtr w)
{
    return w && w->zoomed;
}

void collapsewindow(WindowPtr w, bool collapse)
{
    if (!w)
        return;
    if (collapse)
        w->widget->setWindowState(w->widget->windowState() | Qt::WindowMinimized);
    else
        w->widget->setWindowState(w->widget->windowState() & ~Qt::WindowMinimized);
}

bool iswindowcollapsed(WindowPtr w)
{
    return w && w->widget->collapsed;
}

int16_t findwindow(Point where, WindowPtr* which)
{
    if (closingwindow && where.h == closingpoint.h && where.v == closingpoint.v) {
        *which = closingwindow;
        return inGoAway;
    }
    for (WindowPtr w : windowlist) {
        if (!w->visible)
            continue;
        const Rect& b = w->bounds;
        Rect title = Rect{int16_t(b.top - kTitleBarHeight), b.left, b.top, b.right};
        if (ptinrect(where, &b)) {
            *which = w;
            bool grow = w->kind >= 8 && w->kind != kIconWindowKind && where.h >= b.right - kGrowBoxSize &&
                where.v >= b.bottom - kGrowBoxSize;
            return grow ? inGrow : inContent;
        }
        if (ptinrect(where, &title)) {
            *which = w;
            if (w->goaway && where.h >= b.left + 8 && where.h < b.left + 20)
                return inGoAway;
            if (w->kind >= 8 && where.h >= b.right - 20 && where.h < b.right - 8)
                return w->zoomed ? inZoomIn : inZoomOut;
            return inDrag;
        }
    }
    *which = nullptr;
    return inDesk;
}

bool trackgoaway(WindowPtr, Point)
{
    return true;
}
bool trackbox(WindowPtr, Point, int16_t)
{
    return true;
}
// The window system moves and resizes while the program's loop keeps
// running; a resize comes back as a windowResizeEvt.
void wm_dragwindow(WindowPtr w, Point, const Rect*)
{
    startwindowmove(w);
}
int32_t growwindow(WindowPtr w, Point, const Rect*)
{
    startwindowresize(w);
    return 0;
}

WindowPtr frontwindow()
{
    return firstvisible();
}

bool windowexists(WindowPtr w)
{
    return w && inlist(w);
}

uint64_t windowserial(WindowPtr w)
{
    return windowexists(w) ? w->serial : 0;
}

WindowPtr firstwindow()
{
    return windowlist.empty() ? nullptr : windowlist.front();
}

WindowPtr getnextwindow(WindowPtr w)
{
    auto it = std::find(windowlist.begin(), windowlist.end(), w);
    if (it == windowlist.end() || ++it == windowlist.end())
        return nullptr;
    return *it;
}

void setwrefcon(WindowPtr w, void* refcon)
{
    if (w)
        w->refcon = refcon;
}
void* getwrefcon(WindowPtr w)
{
    return w ? w->refcon : nullptr;
}
void setwindowkind(WindowPtr w, int16_t kind)
{
    if (w)
        w->kind = kind;
}
int16_t getwindowkind(WindowPtr w)
{
    return w ? w->kind : 0;
}
bool iswindowmodified(WindowPtr w)
{
    return w && w->modified;
}
bool iswindowvisible(WindowPtr w)
{
    return w && w->visible;
}
bool iswindowhilited(WindowPtr w)
{
    return w && w->hilited;
}
void hilitewindow(WindowPtr w, bool on)
{
    if (w)
        w->hilited = on;
}
GrafPtr getwindowport(WindowPtr w)
{
    return w ? w->port : nullptr;
}

void setwtitle(WindowPtr w, const char* title)
{
    if (!w)
        return;
    w->title = title ? title : "";
    applytitle(w);
}

void getwtitle(WindowPtr w, char* title, size_t size)
{
    if (!size)
        return;
    size_t n = w ? std::min(w->title.size(), size - 1) : 0;
    if (n)
        std::memcpy(title, w->title.data(), n);
    title[n] = 0;
}

void setwindowmodified(WindowPtr w, bool modified)
{
    if (!w)
        return;
    w->modified = modified;
    w->widget->setWindowModified(modified);
}

void setwindowproxy(WindowPtr w, const char* path)
{
    if (!w)
        return;
    w->proxy = path ? path : "";
    w->widget->setWindowFilePath(QString::fromLocal8Bit(w->proxy.c_str()));
}

std::string getwindowproxy(WindowPtr w)
{
    return w ? w->proxy : std::string();
}

WindowPtr getwindowfromport(GrafPtr port)
{
    for (WindowPtr w : windowlist)
        if (w->port == port)
            return w;
    return nullptr;
}

void getwindowbounds(WindowPtr w, Rect* bounds)
{
    *bounds = w ? w->bounds : Rect{0, 0, 0, 0};
}

void flushportbuffer(GrafPtr port)
{
    WindowPtr w = getwindowfromport(port);
    if (!w || (w->dirty.isEmpty() && w->strip.isEmpty()))
        return;
    QRegion drawn = takedirty(w);
    if (w->visible)
        w->widget->content->repaint(drawn);
}

// ---- Screens ----

int16_t countscreens()
{
    platforminit(nullptr, nullptr);
    return int16_t(std::max<qsizetype>(1, QGuiApplication::screens().size()));
}

static Rect torect(const QRect& q)
{
    return Rect{int16_t(q.top()), int16_t(q.left()), int16_t(q.top() + q.height()), int16_t(q.left() + q.width())};
}

bool getscreenbounds(int16_t index, Rect* bounds, Rect* available)
{
    platforminit(nullptr, nullptr);
    QList<QScreen*> list = QGuiApplication::screens();
    // The main screen (the one with the menu bar on the classic desktop) comes first.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        list.removeAll(primary);
        list.prepend(primary);
    }
    if (index < 0 || index >= list.size()) {
        if (index != 0 || !list.isEmpty())
            return false;
        Rect r{0, 0, 768, 1024};
        if (bounds)
            *bounds = r;
        if (available)
            *available = r;
        return true;
    }
    if (bounds)
        *bounds = torect(list[index]->geometry());
    if (available)
        *available = torect(list[index]->availableGeometry());
    return true;
}

// ---- Sizes, cursors, and moves and resizes by the window system ----

void setwindowsizelimits(WindowPtr w, int16_t minwidth, int16_t minheight, int16_t maxwidth, int16_t maxheight)
{
    if (!w)
        return;
    int bar = w->widget->topbarheight();
    w->widget->content->setMinimumSize(std::max<int>(1, minwidth), std::max<int>(1, minheight));
    w->widget->content->setMaximumSize(std::max<int>(minwidth, maxwidth), std::max<int>(minheight, maxheight));
    w->widget->setMinimumSize(std::max<int>(1, minwidth), std::max<int>(1, minheight) + bar);
    w->widget->setMaximumSize(std::max<int>(minwidth, maxwidth), std::max<int>(minheight, maxheight) + bar);
}

void setwindowsizestep(WindowPtr w, int16_t stepwidth, int16_t stepheight, int16_t basewidth, int16_t baseheight)
{
    if (!w)
        return;
    w->widget->setSizeIncrement(std::max<int>(1, stepwidth), std::max<int>(1, stepheight));
    w->widget->setBaseSize(std::max<int>(0, basewidth), std::max<int>(0, baseheight) + w->widget->topbarheight());
}

void setwindowcursor(WindowPtr w, int16_t kind)
{
    if (!w || w->cursor == kind)
        return;
    w->cursor = kind;
    w->widget->content->setCursor(qtcursor(kind));
}

int16_t getwindowcursor(WindowPtr w)
{
    return w ? w->cursor : int16_t(kCursorArrow);
}

bool startwindowresize(WindowPtr w)
{
    QWindow* h = w && w->visible ? w->widget->windowHandle() : nullptr;
    return h && h->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
}

bool startwindowmove(WindowPtr w)
{
    QWindow* h = w && w->visible ? w->widget->windowHandle() : nullptr;
    return h && h->startSystemMove();
}

// Update regions are kept in pixel coordinates, so that a later setorigin
// does not move what is due for repainting.
static void toportpixels(WindowPtr w, RgnHandle rgn, int sign)
{
    Rect pb;
    getportbounds(w->port, &pb);
    offsetrgn(rgn, int16_t(-sign * pb.left), int16_t(-sign * pb.top));
}

static void changeupdate(WindowPtr w, RgnHandle rgn, bool add)
{
    if (!w || !rgn)
        return;
    RgnHandle r = newrgn();
    copyrgn(rgn, r);
    toportpixels(w, r, 1);
    if (add)
        unionrgn(w->updatergn, r, w->updatergn);
    else
        diffrgn(w->updatergn, r, w->updatergn);
    disposergn(r);
    if (add && w->visible)
        wakewait();
}

void invalrgn(WindowPtr w, RgnHandle rgn)
{
    changeupdate(w, rgn, true);
}

void validrgn(WindowPtr w, RgnHandle rgn)
{
    changeupdate(w, rgn, false);
}

void invalrect(WindowPtr w, const Rect* r)
{
    RgnHandle rgn = newrgn();
    rectrgn(rgn, r);
    invalrgn(w, rgn);
    disposergn(rgn);
}

void validrect(WindowPtr w, const Rect* r)
{
    RgnHandle rgn = newrgn();
    rectrgn(rgn, r);
    validrgn(w, rgn);
    disposergn(rgn);
}

void getwindowupdatergn(WindowPtr w, RgnHandle rgn)
{
    if (!w || !rgn)
        return;
    copyrgn(w->updatergn, rgn);
    toportpixels(w, rgn, -1);
}

void beginupdate(WindowPtr w)
{
    if (!w)
        return;
    RgnHandle vis = newrgn();
    getwindowupdatergn(w, vis);
    setportvisrgn(w->port, vis);
    disposergn(vis);
    setemptyrgn(w->updatergn);
}

void endupdate(WindowPtr w)
{
    if (w)
        setportvisrgn(w->port, nullptr);
}

static WindowPtr currentwindow(Rect* portbounds)
{
    GrafPtr port;
    getport(&port);
    WindowPtr w = port ? getwindowfromport(port) : nullptr;
    if (w)
        getportbounds(port, portbounds);
    return w;
}

void globaltolocal(Point* p)
{
    Rect pb;
    if (WindowPtr w = currentwindow(&pb)) {
        p->h = int16_t(p->h - w->bounds.left + pb.left);
        p->v = int16_t(p->v - w->bounds.top + pb.top);
    }
}

void localtoglobal(Point* p)
{
    Rect pb;
    if (WindowPtr w = currentwindow(&pb)) {
        p->h = int16_t(p->h + w->bounds.left - pb.left);
        p->v = int16_t(p->v + w->bounds.top - pb.top);
    }
}

void getmouse(Point* p)
{
    pumpinput();
    *p = currentmouse();
    globaltolocal(p);
}

// ---- Test hooks ----

void feedkeypress(WindowPtr w, int qtkey, uint32_t qtmodifiers, const char* text, bool autorepeat)
{
    QKeyEvent e(QEvent::KeyPress, qtkey, Qt::KeyboardModifiers(qtmodifiers), QString::fromUtf8(text ? text : ""),
                autorepeat);
    QCoreApplication::sendEvent(w->widget->content, &e);
}

void feedinputmethod(WindowPtr w, const char* committed)
{
    QInputMethodEvent e;
    e.setCommitString(QString::fromUtf8(committed ? committed : ""));
    QCoreApplication::sendEvent(w->widget->content, &e);
}

void feedkeyrelease(WindowPtr w, int qtkey, uint32_t qtmodifiers)
{
    QKeyEvent e(QEvent::KeyRelease, qtkey, Qt::KeyboardModifiers(qtmodifiers));
    QCoreApplication::sendEvent(w->widget->content, &e);
}

void* windowcontentwidget(WindowPtr w)
{
    return w && w->widget ? w->widget->content : nullptr;
}

void feedmouse(WindowPtr w, Point local, bool down, uint32_t qtmodifiers)
{
    QPointF pos(local.h, local.v);
    QPointF global(local.h + w->bounds.left, local.v + w->bounds.top);
    QMouseEvent e(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, pos, global, Qt::LeftButton,
                  down ? Qt::LeftButton : Qt::NoButton, Qt::KeyboardModifiers(qtmodifiers));
    QCoreApplication::sendEvent(w->widget->content, &e);
}

void feedclose(WindowPtr w)
{
    QCloseEvent e;
    QCoreApplication::sendEvent(w->widget, &e);
}

void feedactivate(WindowPtr w)
{
    QEvent e(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w->widget, &e);
}

void feedwheel(WindowPtr w, int16_t vertical, int16_t horizontal)
{
    QPointF pos(1, 1), global(w->bounds.left + 1, w->bounds.top + 1);
    QWheelEvent e(pos, global, QPoint(), QPoint(horizontal * 120, vertical * 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->widget->content, &e);
}

void feedresize(WindowPtr w, int16_t width, int16_t height)
{
    w->widget->resize(width, height + w->widget->topbarheight());
    w->widget->layout->activate(); // the window system's resize lays the window out at once
}

void setwindowhelptagsource(HelpTagSource source)
{
    helptagsource = source;
}

void setwindowtopbar(WindowPtr w, void* qwidget)
{
    if (!w)
        return;
    Rect keep = w->bounds;
    w->widget->bar = static_cast<QWidget*>(qwidget);
    w->widget->layout->setMenuBar(w->widget->bar);
    placewindow(w, keep);
}
