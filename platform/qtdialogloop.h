// Qt's own dialogs (the choosers, the colour picker) run from our loop:
// shown with open(), then on every pass the test script, one Qt pass of at
// most a tick and the caller's idle procedure, until the dialog closes.
// Platform-internal: Qt types stay in platform/.
#pragma once
#include <QDialog>

using QtDialogScript = void (*)(void* dialog, void* arg);

void rundialogloop(QDialog& dlg, QtDialogScript script, void* scriptarg, void (*idle)(void*), void* idlearg);
