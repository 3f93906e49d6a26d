// Command-click on a URL in a text window: only the web, file-transfer and
// mail schemes leave the program, through the desktop, once the user has
// seen the URL and agreed.
#include "textwin/textwinint.h"

#include "config/strings.h"
#include "core/services.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/textedit.h"
#include "terminal/keyout.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

bool urlbyte(uint8_t c)
{
    return c > 0x20 && c < 0x7F && !std::strchr("\"'<>()[]{}`|\\^", c);
}

std::string schemeof(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::string();
    std::string s = url.substr(0, colon);
    for (char& c : s) {
        if (!std::isalnum(uint8_t(c)) && c != '+' && c != '-' && c != '.')
            return std::string();
        c = char(std::tolower(uint8_t(c)));
    }
    return s;
}

} // namespace

// The URL around an offset of a text, with its range; "" when there is none.
std::string texturlat(const std::string& text, int32_t at, int32_t* start, int32_t* end)
{
    const int32_t n = int32_t(text.size());
    if (at >= n && at > 0)
        at = n - 1;
    if (at < 0 || at >= n || !urlbyte(uint8_t(text[size_t(at)])))
        return std::string();
    int32_t a = at, b = at + 1;
    while (a > 0 && urlbyte(uint8_t(text[size_t(a - 1)])))
        a--;
    while (b < n && urlbyte(uint8_t(text[size_t(b)])))
        b++;
    while (b > a && std::strchr(".,;:!?", text[size_t(b - 1)]))
        b--;
    std::string word = text.substr(size_t(a), size_t(b - a));
    const std::string scheme = schemeof(word);
    if (scheme.empty() || word.size() <= scheme.size() + 1)
        return std::string();
    if (start)
        *start = a;
    if (end)
        *end = b;
    return word;
}

bool texturlallowed(const std::string& url)
{
    const std::string s = schemeof(url);
    return s == "http" || s == "https" || s == "ftp" || s == "mailto";
}

void TEICclick()
{
    SessionRecord* s = emdp;
    if (!s || !s->tw.te)
        return;
    TEHandle te = s->tw.te;
    int32_t a = 0, b = 0;
    const std::string url = texturlat(te->text, te->selstart, &a, &b);
    if (url.empty() || !texturlallowed(url)) {
        textwmessage(439, "No URL that can be opened here");
        return;
    }
    tesetsel(a, b, te, s->tw.noantialias);
    invalwindowtext(s);
    const std::string prompt = "Open " + url + "?";
    if (queryok(prompt.c_str(), s->textwindow) == 1 && ICLaunchURL("mailto", url.c_str()) != 0)
        textwmessage(439, "The URL could not be opened");
    tesetsel(0, 0, te, s->tw.noantialias);
    invalwindowtext(s);
}
