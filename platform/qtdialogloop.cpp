// The loop that keeps the program's sessions and timers running under Qt's own dialogs.
#include "platform/qtdialogloop.h"

#include "platform/events.h"

#include <QEventLoop>
#include <QTimer>

void rundialogloop(QDialog& dlg, QtDialogScript script, void* scriptarg, void (*idle)(void*), void* idlearg)
{
    QEventLoop pass;
    QTimer tick;
    tick.setInterval(16);
    QObject::connect(&tick, &QTimer::timeout, &pass, &QEventLoop::quit);
    QObject::connect(&dlg, &QDialog::finished, &pass, &QEventLoop::quit);
    tick.start();
    holdfdwakes(); // the tick paces the idle procedure; ready descriptors would only spin it
    dlg.open();
    while (dlg.isVisible()) {
        if (script)
            script(&dlg, scriptarg);
        if (!dlg.isVisible())
            break;
        pass.exec();
        if (idle)
            idle(idlearg);
    }
    tick.stop();
    releasefdwakes();
}
