// The harness's reading of the screen: texts drawn into a picture the way
// widgets draw them (at fractions of a pixel, dark on light, light on a
// highlight, dimmed) are found where they are, and only as whole words.
#include "support/findtext.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace {

struct Drawn {
    QString text;
    QPointF at; // the baseline's start
    QColor ink, paper;
};

struct Case {
    const char* name;
    QString look;
    int leftclear;
    int want; // the index of the drawn text it must be found at; -1: nowhere
};

} // namespace

TEST(FindText, FindsWholeTextsWhereTheyAreDrawnAndNothingElse)
{
    xtest::Display display;
    ASSERT_NO_FATAL_FAILURE(xtest::startdisplay(display));
    journey::ensuregui();
    const QFont font = QApplication::font();
    const QColor light(239, 239, 239), dark(20, 20, 20), blue(48, 140, 198), dim(160, 160, 160);
    const Drawn drawn[] = {
        {"Files", {20.25, 30}, dark, light},          {"File", {200.5, 30}, Qt::white, blue},
        {"ZMODEM Send\u2026", {20, 70}, dark, light}, {"Send\u2026", {200.75, 70}, dim, light},
        {"Shell 2", {20, 110}, dark, Qt::white},      {"Edit Key Macros\u2026", {200, 110.5}, dark, light},
        {"directory", {30, 150}, dark, light},
    };
    QImage picture(400, 170, QImage::Format_RGB32);
    picture.fill(light);
    const QFontMetrics fm(font);
    {
        QPainter p(&picture);
        p.setFont(font);
        for (const Drawn& d : drawn) {
            const QRectF box = QRectF(fm.boundingRect(d.text)).translated(d.at).adjusted(-4, -3, 4, 3);
            p.fillRect(box, d.paper);
            p.setPen(d.ink);
            p.drawText(d.at, d.text);
        }
        // The tail of a descender of the line above, as a label wraps its
        // lines, reaching the corner of the last text's place.
        const Drawn& last = drawn[std::size(drawn) - 1];
        const QRect br = fm.boundingRect(last.text);
        const int cx = int(std::floor(last.at.x())) + br.left() - 1, cy = int(std::floor(last.at.y())) + br.top() - 1;
        p.fillRect(QRect(cx - 1, cy - 2, 4, 3), dark);
    }
    const Case cases[] = {
        {"a word alone", "Files", 0, 0},
        {"light on a highlight", "File", 0, 1},
        {"dimmed, at the start of an item", "Send\u2026", 9, 3},
        {"a menu item with an ellipsis", "Edit Key Macros\u2026", 9, 5},
        {"blanks inside", "Shell 2", 0, 4},
        {"under a line whose descenders reach its corner", "directory", 0, 6},
        {"inside a word", "Macro", 0, -1},
        {"not drawn", "Quorvel", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journey::Found nearest;
        const journey::Found f = journey::findtext(picture, c.look, font, picture.rect(), c.leftclear, &nearest);
        EXPECT_GE(nearest.score, f.score);
        if (c.want < 0) {
            EXPECT_LT(f.x, 0) << "found at " << f.x << "," << f.y << " (" << f.score << ")";
            continue;
        }
        ASSERT_GE(f.x, 0) << "best " << nearest.score << " at " << nearest.x << "," << nearest.y;
        const QRect br = fm.boundingRect(c.look);
        const Drawn& d = drawn[c.want];
        // The place's corner lies a pixel above and left of the text's box.
        EXPECT_LE(std::abs(f.x - (int(std::floor(d.at.x())) + br.left() - 1)), 1) << f.x;
        EXPECT_LE(std::abs(f.y - (int(std::floor(d.at.y())) + br.top() - 1)), 1) << f.y;
        EXPECT_GE(f.score, 0.85);
    }
    // Inside "Files" and "ZMODEM Send…" the shorter texts match too well to be
    // missed, and are refused for the ink beside them.
    const journey::Found inside = journey::findtext(picture, "File", font, QRect(0, 0, 150, 140));
    EXPECT_LT(inside.x, 0) << "\"File\" found inside \"Files\" at " << inside.x << "," << inside.y;
    const journey::Found initem = journey::findtext(picture, "Send\u2026", font, QRect(0, 40, 180, 50), 9);
    EXPECT_LT(initem.x, 0) << "\"Send\u2026\" found inside \"ZMODEM Send\u2026\"";
}
