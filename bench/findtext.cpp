// The journeys' reading of the screen (tests/support/findtext.cpp): a
// dialog's label looked for in the whole dialog, a menu item in the
// screen-high area below its title where only the open menu differs from
// white, and a title in a window's menu bar strip.
#include "support/findtext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

QApplication* app()
{
    static int argc = 1;
    static char arg0[] = "bench_findtext";
    static char* argv[] = {arg0, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* a = new QApplication(argc, argv);
    return a;
}

// The whole screen, white but for a menu of ten items at (400, 300).
QImage openmenu(const QFont& font)
{
    QImage screen(1280, 1024, QImage::Format_RGB32);
    screen.fill(Qt::white);
    QPainter p(&screen);
    p.fillRect(400, 300, 240, 10 * 24 + 8, QColor(246, 245, 244));
    p.setPen(QColor(60, 60, 60));
    p.drawRect(400, 300, 240, 10 * 24 + 8);
    p.setFont(font);
    const char* items[] = {
        "Set Key Macros\u2026",  "Save Macros\u2026", "Load Macros\u2026", "Clear Macros", "Macro Buttons",
        "Edit Key Macros\u2026", "Global Macros",     "Use Alternate Set", "Record\u2026", "Play Back"};
    for (int i = 0; i < 10; i++) {
        if (i == 3)
            p.fillRect(402, 304 + i * 24, 236, 24, QColor(48, 140, 198));
        p.setPen(i == 3 ? Qt::white : Qt::black);
        p.drawText(QPointF(424.25, 321 + i * 24), QString::fromUtf8(items[i]));
    }
    return screen;
}

void BM_LabelInADialog(benchmark::State& state)
{
    app();
    const QImage dialog(QString(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/keymacroeditor.png");
    const QFont font = QApplication::font();
    for (auto _ : state)
        benchmark::DoNotOptimize(journey::findtext(dialog, "Ignore Caps Lock", font, dialog.rect()));
}

void BM_ItemInAnOpenMenu(benchmark::State& state)
{
    app();
    const QFont font = QApplication::font("QMenu");
    const QImage screen = openmenu(font);
    const int itemstart = QFontMetrics(font).horizontalAdvance(' ') * 2 + 1;
    for (auto _ : state) {
        journey::Found nearest;
        benchmark::DoNotOptimize(
            journey::findtext(screen, "Edit Key Macros\u2026", font, QRect(360, 290, 560, 900), itemstart, &nearest));
    }
}

void BM_TitleInAMenuBar(benchmark::State& state)
{
    app();
    const QImage dialog(QString(QUORVEL_SOURCE_DIR) + "/tests/fixtures/journey/keymacroeditor.png");
    const QFont font = QApplication::font("QMenuBar");
    const QRect strip(0, 0, dialog.width(), QFontMetrics(font).height() * 3 + 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(journey::findtext(dialog, "Macros", font, strip));
}

} // namespace

BENCHMARK(BM_LabelInADialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemInAnOpenMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleInAMenuBar)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
