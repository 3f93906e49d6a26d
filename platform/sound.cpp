// The system beep through the desktop.
#include "platform/sound.h"

#include "platform/events.h"

#include <QApplication>

namespace {
int32_t beeps = 0;
}

void sysbeep(int16_t)
{
    beeps++;
    platforminit(nullptr, nullptr);
    QApplication::beep();
}

int32_t beepcount()
{
    return beeps;
}
