// What a window widget presents is its port's image, pixel for pixel: after
// drawing, after a scroll inside the port and after a resize.
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/windows.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const char kTitle[] = "Pixels under test";

QWidget* widgetfor(const char* title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle().startsWith(QString::fromLatin1(title)))
            return w;
    return nullptr;
}

// The first difference between a grab of the window and its port, or "" when none.
std::string mismatch(WindowPtr w)
{
    GrafPtr port = getwindowport(w);
    flushportbuffer(port);
    EventRecord ev;
    getnextevent(0, &ev); // lets what the window system queued run
    QWidget* top = widgetfor(kTitle);
    if (!top)
        return "no widget for the window";
    QImage shot = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const uint32_t* px;
    int32_t width, height, stride;
    getportpixels(port, &px, &width, &height, &stride);
    std::ostringstream out;
    if (shot.width() != width || shot.height() != height) {
        out << "widget " << shot.width() << "x" << shot.height() << ", port " << width << "x" << height;
        return out.str();
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t shown = shot.pixel(x, y) & 0xFFFFFFu, drawn = px[y * stride + x] & 0xFFFFFFu;
            if (shown != drawn) {
                out << "at (" << x << ", " << y << ") the widget shows " << std::hex << shown << ", the port holds "
                    << drawn;
                return out.str();
            }
        }
    return "";
}

void paint(int16_t left, int16_t top, int16_t right, int16_t bottom, RGBColor c)
{
    Rect r;
    setrect(&r, left, top, right, bottom);
    rgbforecolor(&c);
    paintrect(&r);
}

TEST(WindowPixels, WidgetShowsThePortAfterDrawingScrollingAndResizing)
{
    platforminit(nullptr, nullptr);
    Rect bounds;
    setrect(&bounds, 40, 60, 240, 160);
    WindowPtr w = newwindow(&bounds, kTitle, kTerminalWindowKind, true, true, nullptr);
    ASSERT_NE(w, nullptr);
    setport(getwindowport(w));

    // Colours whose channels all differ, so a swapped channel order shows.
    paint(0, 0, 200, 100, {0x1000, 0x2000, 0x3000});
    paint(10, 10, 90, 50, {0xFFFF, 0x8000, 0x0000});
    paint(60, 30, 150, 90, {0x0000, 0x4000, 0xC000});
    Rect r;
    setrect(&r, 120, 5, 195, 45);
    invertrect(&r);
    RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
    rgbforecolor(&white);
    moveto(12, 80);
    drawtext("Quorvel", 0, 7); // anti-aliased edges
    {
        SCOPED_TRACE("drawn");
        EXPECT_EQ(mismatch(w), "");
    }

    setrect(&r, 0, 0, 200, 100);
    scrollrect(&r, 7, -5, nullptr);
    {
        SCOPED_TRACE("scrolled");
        EXPECT_EQ(mismatch(w), "");
    }

    sizewindow(w, 260, 140, true);
    paint(190, 80, 260, 140, {0x9000, 0xFFFF, 0x2000});
    {
        SCOPED_TRACE("resized");
        EXPECT_EQ(mismatch(w), "");
    }

    setport(nullptr);
    disposewindow(w);
    flushevents(everyEvent);
}

} // namespace
