// The URL in a terminal window's text around a column, and the desktop's
// opening of a URL (which the host's links use).
#include "terminal/urlclick.h"

#include "platform/urls.h"
#include "terminal/keyout.h"

#include <cstring>
#include <string>

namespace {

bool urlbyte(uint8_t c)
{
    return c > 0x20 && c < 0x7F && !std::strchr("\"'<>()[]{}`|\\^", c);
}

} // namespace

std::string urlat(const uint8_t* row, int32_t length, int32_t col)
{
    if (!row || col < 0 || col >= length || !urlbyte(row[col]))
        return std::string();
    int32_t a = col, b = col + 1;
    while (a > 0 && urlbyte(row[a - 1]))
        a--;
    while (b < length && urlbyte(row[b]))
        b++;
    std::string word(reinterpret_cast<const char*>(row + a), size_t(b - a));
    while (!word.empty() && std::strchr(".,;:!?", word.back()))
        word.pop_back();
    std::string scheme = urlscheme(word);
    if (scheme.empty() || word.size() <= scheme.size() + 1)
        return std::string();
    return word;
}

int32_t ICLaunchURL(const char*, const char* url)
{
    return url ? launchurl(url) : -1;
}
