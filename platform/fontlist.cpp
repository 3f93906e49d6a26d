// The fixed-pitch font families installed, for the font menus, and the family
// a font number draws with.
#include "platform/fontlist.h"

#include "platform/events.h"
#include "platform/macroman.h"

#include <QFont>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>

std::vector<std::string> monospacefamilies()
{
    if (!QGuiApplication::instance())
        platforminit(nullptr, nullptr);
    std::vector<std::string> out;
    const QStringList families = QFontDatabase::families();
    for (const QString& f : families) {
        if (QFontDatabase::isPrivateFamily(f))
            continue;
        // Families that only say so in their metrics count too (some do not flag themselves).
        bool fixed = QFontDatabase::isFixedPitch(f) || QFontInfo(QFont(f)).fixedPitch();
        if (!fixed)
            continue;
        std::string utf8 = f.toStdString();
        std::string roman = utf8tomacroman(utf8);
        // A name that does not survive Mac Roman could not be found again by name.
        if (roman.empty() || roman.size() > 255 || macromantoutf8(roman.data(), roman.size()) != utf8)
            continue;
        out.push_back(roman);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
