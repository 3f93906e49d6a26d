// Command-click on a URL in a terminal window: the web, file-transfer and
// mail schemes go to the desktop after the user agrees; telnet, ssh and
// tn3270 open a session here; nothing else is followed.
#include "config/strings.h"
#include "core/session.h"
#include "platform/memory.h"
#include "platform/urls.h"
#include "terminal/keyout.h"
#include "terminal/terminal.h"
#include "config/sessionconfig.h"
#include "terminal/urlclick.h"
#include "terminal/line25.h"

#include <cstring>
#include <string>

namespace {

bool urlbyte(uint8_t c)
{
    return c > 0x20 && c < 0x7F && !std::strchr("\"'<>()[]{}`|\\^", c);
}

bool insession(const std::string& scheme)
{
    return scheme == "telnet" || scheme == "ssh" || scheme == "tn3270";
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

int32_t openurl(const std::string& url)
{
    const std::string scheme = urlscheme(url);
    SessionRecord* s = emdp;
    if (insession(scheme)) {
        Handle h = newhandlefrom(url.c_str(), url.size() + 1);
        int32_t r = h ? conf_app.urlasked(h) : -1;
        disposehandle(h);
        return r;
    }
    if (!urlschemeallowed(scheme)) {
        prerr25(generalmessage(439));
        return -1;
    }
    std::string prompt = "Open " + url + "?";
    if (term_dialogs.confirmasked(prompt.c_str(), s ? s->termwindow : nullptr) != 1)
        return 0;
    if (launchurl(url) != 0) {
        prerr25(generalmessage(439));
        return -1;
    }
    return 0;
}

void emICclick()
{
    SessionRecord* s = emdp;
    if (!s || !s->termwindow || !s->term.screen.screenchars)
        return;
    int32_t col, row;
    getmousexy(&col, &row);
    if (row < 0 || row >= s->term.screen.screenrows)
        return;
    std::string url = urlat(emrowchars(s->term.screen, row), linelength, col);
    if (!url.empty())
        openurl(url);
}

int32_t ICLaunchURL(const char*, const char* url)
{
    return url ? launchurl(url) : -1;
}
