// What the printing layer takes from the drawing layer (Qt types: platform only).
#pragma once
#include "platform/types.h"

#include <QImage>
#include <QString>

// The font family and character map of a font number.
QString qdfontfamily(int16_t font);
int16_t qdfontcharset(int16_t font);
// The pixels of a port.
const QImage* qdportimage(GrafPtr port);
