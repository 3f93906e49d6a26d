// Text found in a picture of the screen as a person reads it: the journeys
// find menu titles, menu items and the labels of dialogs this way, in the
// fonts the program draws them with.
#pragma once
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

namespace journey {

// A place of the picture (x < 0: none) and how well the text matched there
// (a correlation: 1 at best, 0.85 or more a match).
struct Found {
    int x = -1, y = -1, width = 0, height = 0;
    double score = 0;
};

// Finds a text drawn in `font` inside a rectangle of the picture by the
// correlation of its ink with the picture's contrast against its local
// background, so that the colours of the theme, of a highlighted or of a
// disabled item do not matter.  Widgets place text at fractions of a pixel,
// so the text is tried at four phases.  A match must stand apart: no ink
// just before or after it, so that "File" is not found inside "Files".
// `leftclear` > 0 asks for that many pixels without ink before the text
// (the start of a menu item, so that "Send…" is not found in "ZMODEM
// Send…"); the best match that stands apart is taken.
// `nearest`, when given, gets the best place even when it is no match.
Found findtext(const QImage& img, const QString& text, const QFont& font, QRect area, int leftclear = 0,
               Found* nearest = nullptr);

// A Qt application in the test process, on the display DISPLAY names (the
// desktop's), so that text is measured and drawn with the fonts the
// program's menus and dialogs use.
void ensuregui();

} // namespace journey
