// Inside platform/ only: the Qt cursor of a cursor kind.
#pragma once
#include <QCursor>
#include <cstdint>

QCursor qtcursor(int16_t kind);
