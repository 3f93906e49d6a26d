// Command-click on a URL in a text window: only the web, file-transfer and
// mail schemes leave the program, through the desktop, once the user has
// seen the URL and agreed.
#include "textwin/textwinint.h"

#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/textedit.h"
#include "platform/urls.h"
#include "terminal/urlclick.h"

#include <string>

std::string texturlat(const std::string& text, int32_t at, int32_t* start, int32_t* end)
{
    const int32_t n = int32_t(text.size());
    if (at >= n)
        at = n - 1;
    if (at < 0)
        return std::string();
    // The line around the offset, as the terminal's rows are searched.
    int32_t a = at, b = at;
    while (a > 0 && text[size_t(a - 1)] != '\r')
        a--;
    while (b < n && text[size_t(b)] != '\r')
        b++;
    const auto* line = reinterpret_cast<const uint8_t*>(text.data() + a);
    const std::string url = urlat(line, b - a, at - a);
    if (url.empty())
        return url;
    const size_t where = text.rfind(url, size_t(at));
    const int32_t from = where == std::string::npos || int32_t(where) < a ? at : int32_t(where);
    if (start)
        *start = from;
    if (end)
        *end = from + int32_t(url.size());
    return url;
}

bool texturlallowed(const std::string& url)
{
    return urlschemeallowed(urlscheme(url));
}

void TEICclick()
{
    SessionRecord* s = emdp;
    if (!s || !s->tw.te)
        return;
    TEHandle te = s->tw.te;
    int32_t a = 0, b = 0;
    const std::string url = texturlat(te->text, te->selstart, &a, &b);
    // A text window opens no sessions: only what may go to the desktop.
    if (url.empty() || !texturlallowed(url)) {
        textwmessage(439, "No URL that can be opened here");
        return;
    }
    tesetsel(a, b, te, s->tw.noantialias);
    invalwindowtext(s);
    const std::string prompt = "Open " + url + "?";
    if (queryok(prompt.c_str(), s->textwindow) == 1 && launchurl(url) != 0)
        textwmessage(439, "The URL could not be opened");
    tesetsel(0, 0, te, s->tw.noantialias);
    invalwindowtext(s);
}
