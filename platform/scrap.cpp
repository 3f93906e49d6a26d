// The desk scrap on QClipboard.
#include "platform/scrap.h"

#include "platform/events.h"
#include "platform/macroman.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Carries text between the program's CR-ended Mac Roman and QClipboard's Unicode. The public calls
// choose a clipboard mode for put and get, which convert through scraptoutf8 and scrapfromutf8.
// Access to Qt goes through clipboard(), which also starts the change count on first use, so
// changes made earlier are not counted.
int32_t changes = 0;
bool watching = false;

QClipboard* clipboard()
{
    platforminit(nullptr, nullptr);
    QClipboard* c = QGuiApplication::clipboard();
    // Connects once only, or each change would be counted several times; without a clipboard the
    // next call tries again.
    if (c && !watching) {
        watching = true;
        QObject::connect(c, &QClipboard::dataChanged, [] { changes++; });
    }
    return c;
}

void put(QClipboard::Mode mode, const void* text, int32_t length, const std::vector<ScrapWide>* wide = nullptr)
{
    QClipboard* c = clipboard();
    // Zero length passes and puts an empty text; a negative one leaves the clipboard as it was.
    if (!c || length < 0 || (mode == QClipboard::Selection && !c->supportsSelection()))
        return;
    c->setText(QString::fromStdString(scraptoutf8(text, length, wide)), mode);
}

bool get(QClipboard::Mode mode, std::string* out, std::vector<ScrapWide>* wide = nullptr)
{
    QClipboard* c = clipboard();
    if (!c || (mode == QClipboard::Selection && !c->supportsSelection()))
        return false;
    const QMimeData* m = c->mimeData(mode);
    if (!m || !m->hasText())
        return false;
    *out = scrapfromutf8(m->text().toStdString(), wide);
    return true;
}

} // namespace

std::string scraptoutf8(const void* text, int32_t length, const std::vector<ScrapWide>* wide)
{
    if (!text || length <= 0)
        return std::string();
    const auto* p = static_cast<const uint8_t*>(text);
    std::string out;
    out.reserve(size_t(length));
    size_t next = 0; // the next entry of `wide`, which is in order
    for (int32_t i = 0; i < length; i++) {
        // Both run forwards, so `wide` must be in ascending order. With an entry {1, 0x4E2D}, the
        // byte at index 1 is replaced by that code point.
        while (wide && next < wide->size() && (*wide)[next].at < i)
            next++;
        if (wide && next < wide->size() && (*wide)[next].at == i)
            pututf8(out, (*wide)[next].code);
        else
            pututf8(out, p[i] == '\r' ? '\n' : macromantounicode(p[i]));
    }
    return out;
}

std::string scrapfromutf8(const std::string& utf8, std::vector<ScrapWide>* wide)
{
    if (wide)
        wide->clear();
    std::string cr;
    cr.reserve(utf8.size());
    uint32_t last = 0;
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t c = nextutf8(utf8, i);
        const bool crlf = last == '\r' && c == '\n'; // CR LF is one line end
        last = c;
        if (crlf)
            continue;
        uint8_t m;
        if (c == '\n') {
            cr += '\r';
        } else if (unicodetomacroman(c, &m)) {
            cr += char(m);
        } else {
            // Taken before the '?' is added, the size is that byte's index, and entries come out
            // in the order scraptoutf8 needs. The replacement character U+FFFD gets a '?' but no
            // entry.
            if (wide && c != 0xFFFD)
                wide->push_back(ScrapWide{int32_t(cr.size()), c});
            cr += '?';
        }
    }
    return cr;
}

int32_t scrapcount()
{
    clipboard();
    return changes;
}

void zeroscrap()
{
    if (QClipboard* c = clipboard())
        c->clear();
}

void putscraptext(const void* text, int32_t length, const std::vector<ScrapWide>* wide)
{
    put(QClipboard::Clipboard, text, length, wide);
}

bool getscraptext(std::string* out, std::vector<ScrapWide>* wide)
{
    return get(QClipboard::Clipboard, out, wide);
}

void putselectiontext(const void* text, int32_t length, const std::vector<ScrapWide>* wide)
{
    put(QClipboard::Selection, text, length, wide);
}

bool getselectiontext(std::string* out)
{
    return get(QClipboard::Selection, out);
}
