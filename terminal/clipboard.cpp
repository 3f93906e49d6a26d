// The text kept for copy and paste (the text-edit scrap) and its exchange
// with the system clipboard: imported when it may have changed, exported
// when the program goes to the background or a dialog needs it.
#include "terminal/clipboard.h"

#include "config/globalconfig.h"
#include "config/strings.h"
#include "core/session.h"
#include "platform/memory.h"
#include "platform/scrap.h"
#include "terminal/line25.h"

#include <cstring>
#include <string>

// Keeps one private copy of text and decides when it and the system clipboard replace each other.
// textscrapped marks private text that was put here and counts as newer than the clipboard, while
// needscrap marks a clipboard that may hold something newer. The clipboard's change count,
// remembered after each own read or write, tells other programs' changes from ours. With the
// zeroscrap setting on, text goes out only through tetoscrap, and an import empties the clipboard.
uint16_t textscrapped;
uint16_t needscrap = 1;
Handle scraptemp;

namespace {

Handle tescrap; // the text-edit scrap
// The length that counts. The handle may be larger, so readers must use this and not the handle's
// size.
int32_t tescraplength;
std::vector<ScrapWide> tescrapwide; // its characters beyond Mac Roman, in order
int32_t seencount = -1;             // the clipboard's change count after our own last put or read

Handle tescraphandle()
{
    if (!tescrap)
        tescrap = newhandle(0);
    return tescrap;
}

// Another program's text on the clipboard is newer than ours.
void notechanges()
{
    int32_t now = scrapcount();
    // A seencount of -1 means nothing has been seen yet, so the first call only records the count.
    // Later, a different count means another program wrote, and that overrides private text not
    // yet exported.
    if (seencount >= 0 && now != seencount) {
        needscrap = 1;
        textscrapped = 0;
    }
    seencount = now;
}

void putclipboard(const void* text, int32_t length)
{
    putscraptext(text, length, &tescrapwide);
    // Recorded after the put; otherwise notechanges would take our own write for another
    // program's.
    seencount = scrapcount();
}

bool zeroscrapon()
{
    return globalsettings.zeroscrap != 0;
}

// Copies the clipboard's text into the text-edit scrap; its length.
int32_t importclipboard()
{
    Handle h = tescraphandle();
    if (!h)
        return 0;
    std::string text;
    tescrapwide.clear();
    int32_t n = 0;
    if (getscraptext(&text, &tescrapwide)) {
        if (sethandlesize(h, text.size()) == 0) {
            if (!text.empty())
                std::memcpy(hptr(h), text.data(), text.size());
            n = int32_t(text.size());
        } else {
            sethandlesize(h, 0);
            tescrapwide.clear();
        }
    }
    // Also reached when the clipboard has no text or memory ran out: the length becomes 0 and the
    // earlier private text is given up.
    tescraplength = n;
    textscrapped = 0;
    if (zeroscrapon())
        ZeroScrap();
    seencount = scrapcount();
    return n;
}

} // namespace

int32_t GetScrap(Handle h, OSType flavor, int32_t* offset)
{
    if (flavor != fourcc("TEXT"))
        return 0;
    std::string text;
    if (!getscraptext(&text))
        return 0;
    if (offset)
        *offset = 0;
    // A null handle asks for the size alone, without a copy.
    if (!h)
        return int32_t(text.size());
    if (sethandlesize(h, text.size()) != 0) {
        sethandlesize(h, 0);
        return 0;
    }
    if (!text.empty())
        std::memcpy(hptr(h), text.data(), text.size());
    return int32_t(text.size());
}

uint32_t ZeroScrap()
{
    zeroscrap();
    seencount = scrapcount();
    return 0;
}

uint32_t scraptote()
{
    notechanges();
    if (textscrapped || !needscrap)
        return 0;
    // Cleared before the import, so the clipboard is read once until something marks it as changed
    // again.
    needscrap = 0;
    return tescraphandle() ? uint32_t(importclipboard()) : 0;
}

uint32_t tetoscrap(int16_t force)
{
    notechanges();
    const int32_t n = tescraplength;
    // Nothing new to export: the length is reported and the clipboard left as it is.
    if (!textscrapped && !force && !zeroscrapon())
        return uint32_t(n);
    if (freemem() <= size_t(n) + 20000) {
        pr25(0, generalmessage(160));
        tescraplength = 0;
        tescrapwide.clear();
        if (tescrap)
            sethandlesize(tescrap, 0);
        return 0;
    }
    ZeroScrap();
    putclipboard(tescrap ? hptr(tescrap) : nullptr, n);
    textscrapped = 0;
    return uint32_t(n);
}

int32_t puttextscrap(const char* text, int32_t length, const std::vector<ScrapWide>* wide)
{
    if (!text || length < 0)
        return -1;
    tescrapwide.clear();
    if (wide)
        for (const ScrapWide& w : *wide)
            if (w.at >= 0 && w.at < length)
                tescrapwide.push_back(w);
    notechanges();
    Handle h = tescraphandle();
    if (!h) {
        pr25(0, generalmessage(158));
        return -1;
    }
    textscrapped = 1;
    if (sethandlesize(h, size_t(length)) != 0) {
        pr25(0, generalmessage(157));
        return -1;
    }
    if (length)
        std::memcpy(hptr(h), text, size_t(length));
    tescraplength = length;
    // In this mode the text stays private, with textscrapped set, until tetoscrap exports it.
    if (zeroscrapon())
        return 0;
    ZeroScrap();
    putclipboard(text, length);
    return 0;
}

// The pointer leads into the scrap's own storage and is not a copy: the caller must not free it,
// and a later change of the scrap may make it stale. The text has no closing zero, so use the
// returned length.
uint32_t gettextscrap(char** text)
{
    notechanges();
    *text = nullptr;
    if (!textscrapped && needscrap) {
        needscrap = 0;
        importclipboard();
    }
    if (!tescrap || tescraplength <= 0)
        return 0;
    *text = reinterpret_cast<char*>(hptr(tescrap));
    return uint32_t(tescraplength);
}

const std::vector<ScrapWide>& textscrapwide()
{
    return tescrapwide;
}

Handle getbeepscrap()
{
    return nullptr; // the clipboard here carries no sounds
}

void scraptranslate(int16_t output)
{
    const uint8_t* table = output ? translateoutput : translateinput;
    if (!table || !tescrap || tescraplength <= 0)
        return;
    uint8_t* p = hptr(tescrap);
    for (int32_t i = 0; i < tescraplength; i++)
        p[i] = table[p[i]];
}

uint32_t scrapsave()
{
    if (!scraptemp)
        scraptemp = newhandle(0);
    // Appends to scraptemp, so repeated saves add up until scraprestore takes them. Returns 1 on
    // failure.
    if (!scraptemp || (tescraplength > 0 && ptrandhand(hptr(tescrap), scraptemp, size_t(tescraplength)) != 0)) {
        pr25(0, generalmessage(161));
        return 1;
    }
    return 0;
}

uint32_t scraprestore()
{
    Handle h = tescraphandle();
    if (scraptemp && gethandlesize(scraptemp) > 0) {
        size_t n = gethandlesize(scraptemp);
        // The handle is first cut to the counted length, so that the saved text lands directly
        // behind it: 10 bytes kept and 4 saved make 14.
        if (!h || sethandlesize(h, size_t(tescraplength)) != 0 || ptrandhand(hptr(scraptemp), h, n) != 0) {
            pr25(0, generalmessage(162));
            sethandlesize(scraptemp, 0);
            return 1;
        }
        tescraplength += int32_t(n);
        textscrapped = 1;
    }
    if (scraptemp)
        sethandlesize(scraptemp, 0);
    return 0;
}

void releasescrap() { }

// The program comes back to the front: another program may have copied.
void scrapresume()
{
    needscrap = 1;
    textscrapped = 0;
    // With zeroscrap on, the import happens at once; otherwise it waits for the next request.
    if (zeroscrapon())
        scraptote();
}
