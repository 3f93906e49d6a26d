// Inside the platform layer only: the window widgets hand their drag
// events to the drag module, and the drag module finds a window's widget.
#pragma once
#include "platform/windows.h"

class QDragMoveEvent;
class QDropEvent;
class QPointF;

void dragover(WindowPtr w, QDragMoveEvent* e, bool entering);
void dragleft(WindowPtr w);
void dropped(WindowPtr w, QDropEvent* e);
// A middle click at a local point: the primary selection dropped there, as
// the window system's habit pastes it.
void primarydrop(WindowPtr w, const QPointF& at, uint32_t qtmodifiers);
// The window's content widget (a QWidget*).
void* windowcontentwidget(WindowPtr w);
