// Comparing a capture with its golden image.  With QUORVEL_WRITE_GOLDEN set
// (or no golden yet) the capture is written in its place, to be looked at
// and kept.
#pragma once
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// Glyph edges are anti-aliased by the machine's FreeType: a channel may
// differ by up to 64 there, on at most 2% of the pixels.  Every other pixel
// must match, but for one in `wrongper` where the window system draws
// (a window's frame and its style); 0 allows none.
inline void expectsame(const QImage& got, const std::string& fixture, int wrongper = 0)
{
    QImage want(QString::fromStdString(fixture));
    if (want.isNull() || std::getenv("QUORVEL_WRITE_GOLDEN")) {
        got.save(QString::fromStdString(fixture));
        if (want.isNull())
            FAIL() << "no fixture " << fixture << " (written now: look at it, then commit it)";
        return;
    }
    ASSERT_EQ(got.size(), want.size()) << fixture;
    int edges = 0, wrong = 0;
    for (int y = 0; y < got.height(); y++)
        for (int x = 0; x < got.width(); x++) {
            QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            if (d > 64)
                wrong++;
            else if (d > 0)
                edges++;
        }
    EXPECT_LE(wrong, wrongper ? got.width() * got.height() / wrongper : 0) << fixture;
    EXPECT_LE(edges, got.width() * got.height() / 50) << fixture;
}
