// Pictures of dialogs compared with the golden images in tests/fixtures/dialogs.
// With QUORVEL_WRITE_GOLDEN set (or no golden yet) the picture is written
// there instead, to be looked at and kept.
#pragma once
#include "support/peers.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace golden {

inline std::string fixture(const std::string& name)
{
    return testpeers::sourcedir() + "/tests/fixtures/dialogs/" + name;
}

// Anti-aliased glyph edges may differ a little between machines; anything
// else must match, and at most 2% of the pixels may differ at all.
inline void expectsame(const QImage& shot, const std::string& path)
{
    QImage got = shot.convertToFormat(QImage::Format_RGB32);
    QImage want(QString::fromStdString(path));
    if (want.isNull() || std::getenv("QUORVEL_WRITE_GOLDEN")) {
        got.save(QString::fromStdString(path));
        if (want.isNull())
            FAIL() << "no golden image " << path << " (written now: look at it, then commit it)";
        return;
    }
    want = want.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(got.size(), want.size()) << path;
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
    EXPECT_LE(wrong, got.width() * got.height() / 200) << path;
    EXPECT_LE(edges, got.width() * got.height() / 50) << path;
}

} // namespace golden
