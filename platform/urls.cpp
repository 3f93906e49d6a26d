// URL launching through the desktop's handlers.
#include "platform/urls.h"

#include "platform/events.h"

#include <QDesktopServices>
#include <QUrl>

#include <cctype>

namespace {

// Null until set, which sends launches to the desktop.
void (*recorder)(const char*);

} // namespace

void setlaunchurlrecorder(void (*record)(const char* url))
{
    recorder = record;
}

std::string urlscheme(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::string();
    std::string scheme;
    for (size_t i = 0; i < colon; i++) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        // Digits, plus, minus and dot may not come first: "HTTP:" gives "http", while "9p:" gives
        // "".
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return std::string();
        scheme += char(std::tolower(c));
    }
    return scheme;
}

bool urlschemeallowed(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
}

int32_t launchurl(const std::string& url)
{
    // Control characters are refused before any parsing, so a line break cannot travel inside a
    // URL.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F)
            return -1;
    if (!urlschemeallowed(urlscheme(url)))
        return -1;
    // Strict mode rejects malformed URLs that Qt's tolerant mode would repair.
    QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid())
        return -1;
    // Placed after the checks, so the recorder sees only URLs that would have gone to the desktop.
    if (recorder) {
        recorder(url.c_str());
        return 0;
    }
    platforminit(nullptr, nullptr);
    return QDesktopServices::openUrl(u) ? 0 : -1;
}
