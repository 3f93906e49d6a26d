// Cursor kinds on Qt's cursors; the cell cursor is a bitmap of our own.
#include "platform/cursors.h"

#include "platform/qtcursors.h"
#include "platform/windows.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>

namespace {

int16_t shape = kCursorArrow;
bool hidden = false;

// A thin cross with an open centre, so the marked cell under it stays readable.
QCursor cellcursor()
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int i = 0; i < 16; ++i) {
        if (i >= 6 && i <= 9)
            continue;
        for (int w = -1; w <= 1; ++w) {
            QRgb edge = w == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            img.setPixel(i, 7 + w, edge);
            img.setPixel(7 + w, i, edge);
        }
    }
    for (int i = 0; i < 16; ++i) {
        if (i >= 6 && i <= 9)
            continue;
        img.setPixel(i, 7, qRgb(0, 0, 0)); // the black centre line over the white edges
        img.setPixel(7, i, qRgb(0, 0, 0));
    }
    return QCursor(QPixmap::fromImage(img), 7, 7);
}

} // namespace

QCursor qtcursor(int16_t kind)
{
    switch (kind) {
    case kCursorIBeam:
    case kCursorEdit:
        return QCursor(Qt::IBeamCursor);
    case kCursorCross:
        return QCursor(Qt::CrossCursor);
    case kCursorWatch:
        return QCursor(Qt::WaitCursor);
    case kCursorCell: {
        static QCursor cell = cellcursor();
        return cell;
    }
    case -1:
        return QCursor(Qt::BlankCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

void setcursorshape(int16_t kind)
{
    shape = kind;
    if (WindowPtr w = frontwindow())
        setwindowcursor(w, hidden ? int16_t(-1) : kind);
}

int16_t getcursorshape()
{
    return shape;
}

void hidecursor()
{
    if (hidden)
        return;
    hidden = true;
    if (WindowPtr w = frontwindow())
        setwindowcursor(w, -1);
}

void showcursor()
{
    if (!hidden)
        return;
    hidden = false;
    setcursorshape(shape);
}

bool cursorhidden()
{
    return hidden;
}
