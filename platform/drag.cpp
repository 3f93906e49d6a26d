// Drag and drop on QDrag and QMimeData.
#include "platform/drag.h"

#include "platform/dragqt.h"
#include "platform/events.h"
#include "platform/keys.h"
#include "platform/qd.h"
#include "platform/scrap.h"
#include "platform/urls.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <map>

namespace {

// Turns Qt drops into dragDropEvts for the program and runs the drags of text that start in its
// own windows. Moves and drops pass the same test, takes, which needs a point in the window's zone
// and something usable in the data. An accepted drop is stored in drops and an event is posted
// with it; the program then calls takedrop once an event to get the records in order. While
// startdrag runs, sourcewindow and sourceexcluded tell takes which parts of the source window to
// refuse.
std::map<WindowPtr, Rect> zones;
std::map<WindowPtr, std::deque<DragRecord>> drops; // one a dragDropEvt, in order
// Null except while startdrag is running a drag or its script.
WindowPtr sourcewindow;
std::vector<Rect> sourceexcluded;
DragScript dragscript;
void* dragscriptarg;

// The right and bottom edges are outside: a rect from 10 to 20 holds 10 through 19, so rects that
// touch share no point.
bool inrect(Point p, const Rect& r)
{
    return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

// What a drag carries that the program can take.
std::vector<DropItem> itemsof(const QMimeData* m)
{
    std::vector<DropItem> items;
    if (!m)
        return items;
    // Local files win over text. Links that are not local files add nothing, so a dragged web link
    // falls through to its text below.
    if (m->hasUrls()) {
        for (const QUrl& u : m->urls())
            if (u.isLocalFile())
                items.push_back(DropItem{true, u.toLocalFile().toStdString()});
    }
    if (items.empty() && m->hasText())
        items.push_back(DropItem{false, scrapfromutf8(m->text().toStdString())});
    return items;
}

bool takes(WindowPtr w, const QMimeData* m, Point p)
{
    auto z = zones.find(w);
    if (z == zones.end() || !inrect(p, z->second) || itemsof(m).empty())
        return false;
    // The excluded rects are local to the source window, so they mean nothing for a drop on
    // another one.
    if (w == sourcewindow)
        for (const Rect& r : sourceexcluded)
            if (inrect(p, r))
                return false; // a selection is no target for its own drag
    return true;
}

Point pointof(const QPointF& p)
{
    // Point holds the vertical coordinate first. The casts drop fractions, so 12.7 becomes 12.
    return Point{int16_t(p.y()), int16_t(p.x())};
}

} // namespace

void setdropzone(WindowPtr w, const Rect* zone)
{
    if (!w)
        return;
    // Replacing one non-empty zone by another keeps the drops still waiting; a null or empty zone
    // discards them, and takedrop then answers false for an event still queued.
    if (zone && zone->right > zone->left && zone->bottom > zone->top) {
        zones[w] = *zone;
    } else {
        zones.erase(w);
        drops.erase(w); // a window going away leaves nothing for a later one at its address
    }
}

void dragover(WindowPtr w, QDragMoveEvent* e, bool entering)
{
    (void)entering;
    if (takes(w, e->mimeData(), pointof(e->position())))
        e->acceptProposedAction();
    else
        e->ignore();
}

// Each move is judged afresh and nothing is remembered between them, so there is nothing to undo.
void dragleft(WindowPtr) { }

// The drop is kept for takedrop and its dragDropEvt posted.
static void postdrop(WindowPtr w, Point p, uint32_t qtmodifiers, const QMimeData* m)
{
    DragRecord d;
    d.window = w;
    d.where = p;
    // Caps Lock is left out, so it does not change what the program sees as the drop's modifiers.
    d.modifiers = uint16_t(modifiersfromqt(qtmodifiers) & ~alphaLock);
    // The items are copied out now, because the mime data belongs to the drag or the clipboard and
    // may be gone when the program asks.
    d.items = itemsof(m);
    drops[w].push_back(d);
    EventRecord ev;
    ev.what = dragDropEvt;
    ev.window = w;
    ev.where = p;
    ev.modifiers = d.modifiers;
    postevent(ev);
}

void dropped(WindowPtr w, QDropEvent* e)
{
    Point p = pointof(e->position());
    // Asked again for the point of release rather than relying on the answer to the last move.
    if (!takes(w, e->mimeData(), p)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    postdrop(w, p, uint32_t(e->modifiers()), e->mimeData());
}

void primarydrop(WindowPtr w, const QPointF& at, uint32_t qtmodifiers)
{
    const QMimeData* m = QGuiApplication::clipboard()->mimeData(QClipboard::Selection);
    Point p = pointof(at);
    if (m && takes(w, m, p))
        postdrop(w, p, qtmodifiers, m);
}

int16_t dragdistance()
{
    // At least 1, so that a press without any movement does not become a drag.
    return int16_t(std::max(1, QApplication::startDragDistance()));
}

bool takedrop(WindowPtr w, DragRecord* out)
{
    auto it = drops.find(w);
    if (it == drops.end() || it->second.empty())
        return false;
    *out = it->second.front();
    it->second.pop_front();
    // An emptied queue is removed, so the map holds no entries for windows without waiting drops.
    if (it->second.empty())
        drops.erase(it);
    return true;
}

int32_t startdrag(WindowPtr w, const void* text, int32_t length, const Rect* image, const Rect* excluded,
                  int16_t nexcluded)
{
    if (!w || !text || length <= 0)
        return -1;
    DragOffer offer;
    offer.plaintext = scraptoutf8(text, length);
    // A lone URL also goes as a link, so a browser or a file manager takes it.
    std::string t = offer.plaintext;
    // Only the copy is trimmed, so the text offered keeps its line end. A selection with a space,
    // tab or line break left inside is not a lone URL.
    while (!t.empty() && (t.back() == '\n' || t.back() == ' '))
        t.pop_back();
    if (!t.empty() && t.find_first_of(" \t\n") == std::string::npos && urlschemeallowed(urlscheme(t)))
        offer.uris.push_back(t);
    QImage picture;
    if (image && image->right > image->left && image->bottom > image->top) {
        const uint32_t* px;
        int32_t pw, ph, stride;
        getportpixels(getwindowport(w), &px, &pw, &ph, &stride);
        // This image only borrows the window's pixels, and its line length is in bytes: a stride
        // of 640 pixels is 2560. The copy below owns its part, so later drawing in the window
        // cannot change the picture.
        QImage all(reinterpret_cast<const uchar*>(px), pw, ph, stride * 4, QImage::Format_RGB32);
        picture = all.copy(image->left, image->top, image->right - image->left, image->bottom - image->top);
        offer.imagewidth = int16_t(picture.width());
        offer.imageheight = int16_t(picture.height());
    }
    // Set before the drag runs, since its event loop can bring moves and drops back to this same
    // window.
    sourcewindow = w;
    // A negative count is taken as none.
    sourceexcluded.assign(excluded, excluded + std::max<int16_t>(nexcluded, 0));
    int32_t result = 0;
    if (dragscript) {
        result = dragscript(offer, dragscriptarg);
    } else {
        QWidget* source = static_cast<QWidget*>(windowcontentwidget(w));
        // A drag needs the button still down: one let go before the drag began would drop at once.
        if (!source || QGuiApplication::mouseButtons() == Qt::NoButton) {
            // No early return here: the source state below must be cleared on this path too.
            result = -1;
        } else {
            auto* data = new QMimeData;
            data->setText(QString::fromStdString(offer.plaintext));
            QList<QUrl> urls;
            for (const std::string& u : offer.uris)
                urls.push_back(QUrl(QString::fromStdString(u)));
            if (!urls.isEmpty())
                data->setUrls(urls);
            QDrag drag(source);
            // The QDrag takes ownership of data, so it is not deleted here.
            drag.setMimeData(data);
            if (!picture.isNull()) {
                drag.setPixmap(QPixmap::fromImage(picture));
                drag.setHotSpot(QPoint(0, 0));
            }
            // Blocks until the drag ends. The action it returns is not used, so a drag that was
            // cancelled or refused also gives 0.
            drag.exec(Qt::CopyAction);
        }
    }
    sourcewindow = nullptr;
    sourceexcluded.clear();
    return result;
}

void setdragscript(DragScript script, void* arg)
{
    dragscript = script;
    dragscriptarg = arg;
}

bool feeddrop(WindowPtr w, Point local, const std::string& text, const std::vector<std::string>& paths)
{
    QWidget* target = static_cast<QWidget*>(windowcontentwidget(w));
    if (!target)
        return false;
    // May live on the stack because sendEvent delivers both events before it returns. With text
    // and paths both given, itemsof would keep the files alone.
    QMimeData data;
    if (!text.empty())
        data.setText(QString::fromStdString(text));
    QList<QUrl> urls;
    for (const std::string& p : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    if (!urls.isEmpty())
        data.setUrls(urls);
    QPointF at(local.h, local.v);
    // The drop is sent only after an accepted enter, in the order a real drag has.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}
