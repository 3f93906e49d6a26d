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
struct GoldenDiff {
    int wrong = 0, edges = 0, wrongallowed = 0, edgesallowed = 0;
    bool same() const { return wrong <= wrongallowed && edges <= edgesallowed; }
};

// How a capture of the golden's size differs from it.
inline GoldenDiff goldendiff(const QImage& got, const QImage& want, int wrongper)
{
    GoldenDiff d;
    for (int y = 0; y < got.height(); y++)
        for (int x = 0; x < got.width(); x++) {
            QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            int c = std::max(
                {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            if (c > 64)
                d.wrong++;
            else if (c > 0)
                d.edges++;
        }
    d.wrongallowed = wrongper ? got.width() * got.height() / wrongper : 0;
    d.edgesallowed = got.width() * got.height() / 50;
    return d;
}

// True when a capture matches its golden as expectsame asks (for a wait
// until something has been drawn); false when there is no golden.
inline bool looksas(const QImage& got, const std::string& fixture, int wrongper = 0)
{
    QImage want(QString::fromStdString(fixture));
    return !want.isNull() && got.size() == want.size() && goldendiff(got, want, wrongper).same();
}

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
    GoldenDiff d = goldendiff(got, want, wrongper);
    EXPECT_LE(d.wrong, d.wrongallowed) << fixture;
    EXPECT_LE(d.edges, d.edgesallowed) << fixture;
}
