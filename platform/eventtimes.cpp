// Timing values of the desktop that the program reads as ticks.
#include "platform/events.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace {

uint32_t ticksfromms(int ms, uint32_t fallback)
{
    if (ms <= 0)
        return fallback;
    return uint32_t((int64_t(ms) * 60 + 999) / 1000);
}

} // namespace

uint32_t getdbltime()
{
    platforminit(nullptr, nullptr);
    return ticksfromms(QGuiApplication::styleHints()->mouseDoubleClickInterval(), 30);
}

uint32_t getcarettime()
{
    platforminit(nullptr, nullptr);
    // Qt gives the whole blink cycle; the caret turns on or off every half of it.
    return ticksfromms(QGuiApplication::styleHints()->cursorFlashTime() / 2, 32);
}
