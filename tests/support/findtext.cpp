#include "support/findtext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace journey {

namespace {

// Brightness in whole thousandths of a level (0 .. 255000): every sum the
// search makes is then a whole number, exact in any order, so sums of a
// row can be made once and shared by every place and phase that covers it.
int32_t luma(QRgb c)
{
    return 299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c);
}

// The brightness the standing-apart test compares, as a fraction of white.
double gray(QRgb c)
{
    return (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0;
}

// The text drawn black on white at one phase: its ink row by row, and the
// columns of each row that hold any.
struct Ink {
    std::vector<double> k; // 0 .. 255000, a whole number
    std::vector<int> from, to;
    double sum = 0;
    __int128 spread = 0; // n·Σk² − (Σk)²: zero for a text of no ink
};

Ink inkof(const QString& text, const QFont& font, const QRect& br, int tw, int th, double phase)
{
    QImage t(tw, th, QImage::Format_RGB32);
    t.fill(Qt::white);
    {
        QPainter p(&t);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(1 + phase - br.left(), 1 - br.top()), text);
    }
    Ink ink;
    ink.k.resize(size_t(tw) * size_t(th));
    ink.from.assign(size_t(th), 0);
    ink.to.assign(size_t(th), 0);
    __int128 sum2 = 0;
    for (int y = 0; y < th; y++) {
        const QRgb* row = reinterpret_cast<const QRgb*>(t.constScanLine(y));
        int first = tw, last = -1;
        for (int x = 0; x < tw; x++) {
            int32_t v = 255000 - luma(row[x]);
            ink.k[size_t(y) * tw + x] = v;
            ink.sum += v;
            sum2 += int64_t(v) * v;
            if (v != 0) {
                first = std::min(first, x);
                last = x;
            }
        }
        ink.from[size_t(y)] = first;
        ink.to[size_t(y)] = last + 1;
    }
    const int64_t n = int64_t(tw) * th, sum = int64_t(ink.sum);
    ink.spread = n * sum2 - __int128(sum) * sum;
    return ink;
}

} // namespace

void ensuregui()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char arg0[] = "journey";
    static char* argv[] = {arg0, nullptr};
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    new QApplication(argc, argv);
}

// Every place's score is the correlation of the text's ink with the
// contrast of the place's pixels against its rows' background (the mean of
// a row's two end pixels).  The background of a row depends on the place's
// column and the row alone, so a row's contrast sums are made once for all
// the places (and phases) that cover it; a place whose rows are all of one
// shade has no contrast and is never scored; the ink is multiplied only
// where a phase of the text has some.
Found findtext(const QImage& img, const QString& text, const QFont& font, QRect area, int leftclear, Found* nearest)
{
    Found best;
    QFontMetrics fm(font);
    QRect br = fm.boundingRect(text);
    const int tw = br.width() + 3, th = br.height() + 2;
    if (tw <= 3 || th <= 2)
        return best;
    area = area.intersected(img.rect());
    const int aw = area.width(), ah = area.height();
    const int px = aw - tw + 1, py = ah - th + 1; // places across and down
    const int64_t n = int64_t(tw) * th;
    const QImage rgb = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32
        ? img
        : img.convertToFormat(QImage::Format_ARGB32);

    std::vector<int32_t> lum(size_t(std::max(aw, 0)) * size_t(std::max(ah, 0)));
    for (int y = 0; y < ah; y++) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(area.top() + y)) + area.left();
        for (int x = 0; x < aw; x++)
            lum[size_t(y) * aw + x] = luma(row[x]);
    }

    // Per row of the area and column of a place: the background (twice the
    // mean of the two ends), and the sum and sum of squares of the contrast
    // (twice the distance from the background, in brightness units).
    std::vector<int32_t> back;
    std::vector<int64_t> c1, c2;
    if (px > 0 && py > 0) {
        back.resize(size_t(ah) * px);
        c1.assign(size_t(ah) * px, 0);
        c2.assign(size_t(ah) * px, 0);
        std::vector<int64_t> s(size_t(aw) + 1), q(size_t(aw) + 1);
        std::vector<int> flat(static_cast<size_t>(aw)); // where the run of one shade that ends at a column starts
        for (int y = 0; y < ah; y++) {
            const int32_t* row = &lum[size_t(y) * aw];
            for (int x = 0; x < aw; x++) {
                s[size_t(x) + 1] = s[size_t(x)] + row[x];
                q[size_t(x) + 1] = q[size_t(x)] + int64_t(row[x]) * row[x];
                flat[size_t(x)] = x > 0 && row[x] == row[x - 1] ? flat[size_t(x) - 1] : x;
            }
            for (int x = 0; x < px; x++) {
                const size_t at = size_t(y) * px + x;
                const int32_t b = row[x] + row[x + tw - 1];
                back[at] = b;
                if (flat[size_t(x) + tw - 1] <= x)
                    continue; // one shade: no contrast
                int64_t sum = 0;
                for (int i = 0; i < tw; i++)
                    sum += std::abs(2 * row[x + i] - b);
                c1[at] = sum;
                const int64_t ps = s[size_t(x) + tw] - s[size_t(x)], qs = q[size_t(x) + tw] - q[size_t(x)];
                c2[at] = 4 * qs - 4 * int64_t(b) * ps + int64_t(tw) * b * b;
            }
        }
    }

    Ink inks[4];
    const double phases[4] = {0.0, 0.25, 0.5, 0.75};
    std::vector<int> from(size_t(th), tw), to(size_t(th), 0); // the columns any phase inks
    for (int p = 0; p < 4; p++) {
        inks[p] = inkof(text, font, br, tw, th, phases[p]);
        if (inks[p].spread <= 0)
            continue;
        for (int j = 0; j < th; j++) {
            from[size_t(j)] = std::min(from[size_t(j)], inks[p].from[size_t(j)]);
            to[size_t(j)] = std::max(to[size_t(j)], inks[p].to[size_t(j)]);
        }
    }

    // The best of each phase and its matches, in the order of the places, so
    // that ties go as they would phase by phase.
    Found phasebest[4];
    std::vector<Found> phasegood[4];
    std::vector<double> contrast(static_cast<size_t>(n));
    // Below this the contrast is rounding, not a picture (a fraction of white, squared).
    const double flatvar = 1e-9 * 510000.0 * 510000.0;
    for (int y = 0; y < py; y++)
        for (int x = 0; x < px; x++) {
            int64_t sum = 0, sum2 = 0;
            for (int j = 0; j < th; j++) {
                sum += c1[size_t(y + j) * px + x];
                sum2 += c2[size_t(y + j) * px + x];
            }
            if (sum == 0)
                continue;
            const __int128 spread = __int128(n) * sum2 - __int128(sum) * sum;
            if (double(spread) / double(n) <= flatvar)
                continue;
            for (int j = 0; j < th; j++) {
                if (c1[size_t(y + j) * px + x] == 0)
                    continue;
                const int32_t* row = &lum[size_t(y + j) * aw + x];
                const int32_t b = back[size_t(y + j) * px + x];
                double* c = &contrast[size_t(j) * tw];
                for (int i = from[size_t(j)]; i < to[size_t(j)]; i++)
                    c[i] = std::abs(2 * row[i] - b);
            }
            for (int p = 0; p < 4; p++) {
                const Ink& ink = inks[p];
                if (ink.spread <= 0)
                    continue;
                // Whole numbers below 2^53, so exact in any order: four sums
                // side by side keep the processor's adders busy.
                double cross[4] = {0, 0, 0, 0};
                for (int j = 0; j < th; j++) {
                    if (c1[size_t(y + j) * px + x] == 0)
                        continue;
                    const double* c = &contrast[size_t(j) * tw];
                    const double* k = &ink.k[size_t(j) * tw];
                    int i = ink.from[size_t(j)];
                    for (const int end = ink.to[size_t(j)]; i + 4 <= end; i += 4)
                        for (int l = 0; l < 4; l++)
                            cross[l] += c[i + l] * k[i + l];
                    for (; i < ink.to[size_t(j)]; i++)
                        cross[0] += c[i] * k[i];
                }
                const int64_t crossed = int64_t(cross[0]) + int64_t(cross[1]) + int64_t(cross[2]) + int64_t(cross[3]);
                const __int128 num = __int128(n) * crossed - __int128(sum) * int64_t(ink.sum);
                const double score = double(num) / (std::sqrt(double(spread)) * std::sqrt(double(ink.spread)));
                const Found here{area.left() + x, area.top() + y, tw, th, score};
                if (leftclear > 0 && score >= 0.85)
                    phasegood[p].push_back(here);
                if (score > phasebest[p].score)
                    phasebest[p] = here;
            }
        }
    std::vector<Found> good; // every place scoring as a match, when the best may not stand apart
    for (int p = 0; p < 4; p++) {
        if (phasebest[p].score > best.score)
            best = phasebest[p];
        good.insert(good.end(), phasegood[p].begin(), phasegood[p].end());
    }

    if (getenv("QUORVEL_JOURNEY_DEBUG"))
        std::fprintf(stderr, "journey: \"%s\" best %.3f at %d,%d\n", text.toUtf8().constData(), best.score, best.x,
                     best.y);
    if (nearest)
        *nearest = best;
    if (best.score < 0.85)
        return Found{};
    // Standing apart: half a space's width on each side without ink of its own.
    int space = std::max(2, fm.horizontalAdvance(' ') / 2);
    // The place's left column is its margin: the background is its middle
    // shade, not its corner's, where a descender of the line above may reach.
    auto background = [&](const Found& f) {
        std::vector<double> column;
        for (int y = f.y; y < f.y + f.height; y++)
            column.push_back(gray(rgb.pixel(f.x, y)));
        std::nth_element(column.begin(), column.begin() + column.size() / 2, column.end());
        return column[column.size() / 2];
    };
    auto clear = [&](const Found& f, int x0, int x1) {
        const double border = background(f);
        for (int x = std::max(area.left(), x0); x < std::min(area.right() + 1, x1); x++)
            for (int y = f.y + 1; y < f.y + f.height - 1; y++)
                if (std::fabs(gray(rgb.pixel(x, y)) - border) > 0.35)
                    return false;
        return true;
    };
    auto apart = [&](const Found& f) {
        return clear(f, f.x - std::max(space, leftclear), f.x) && clear(f, f.x + f.width, f.x + f.width + space);
    };
    if (leftclear <= 0)
        return apart(best) ? best : Found{};
    std::stable_sort(good.begin(), good.end(), [](const Found& a, const Found& b) { return a.score > b.score; });
    for (const Found& f : good) {
        if (getenv("QUORVEL_JOURNEY_DEBUG"))
            std::fprintf(stderr, "journey: candidate %.3f at %d,%d apart %d left %d right %d (need %d)\n", f.score, f.x,
                         f.y, int(apart(f)), int(clear(f, f.x - std::max(space, leftclear), f.x)),
                         int(clear(f, f.x + f.width, f.x + f.width + space)), leftclear);
        if (apart(f))
            return f;
    }
    return Found{};
}

} // namespace journey
