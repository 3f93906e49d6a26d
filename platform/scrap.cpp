// The desk scrap on QClipboard.
#include "platform/scrap.h"

#include "platform/events.h"
#include "platform/macroman.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

int32_t changes = 0;
bool watching = false;

QClipboard* clipboard()
{
    platforminit(nullptr, nullptr);
    QClipboard* c = QGuiApplication::clipboard();
    if (c && !watching) {
        watching = true;
        QObject::connect(c, &QClipboard::dataChanged, [] { changes++; });
    }
    return c;
}

void put(QClipboard::Mode mode, const void* text, int32_t length)
{
    QClipboard* c = clipboard();
    if (!c || length < 0 || (mode == QClipboard::Selection && !c->supportsSelection()))
        return;
    c->setText(QString::fromStdString(scraptoutf8(text, length)), mode);
}

bool get(QClipboard::Mode mode, std::string* out)
{
    QClipboard* c = clipboard();
    if (!c || (mode == QClipboard::Selection && !c->supportsSelection()))
        return false;
    const QMimeData* m = c->mimeData(mode);
    if (!m || !m->hasText())
        return false;
    *out = scrapfromutf8(m->text().toStdString());
    return true;
}

} // namespace

std::string scraptoutf8(const void* text, int32_t length)
{
    if (!text || length <= 0)
        return std::string();
    std::string mac(static_cast<const char*>(text), size_t(length));
    for (char& ch : mac)
        if (ch == '\r')
            ch = '\n';
    return macromantoutf8(mac.data(), mac.size());
}

std::string scrapfromutf8(const std::string& utf8)
{
    std::string mac = utf8tomacroman(utf8);
    std::string cr;
    cr.reserve(mac.size());
    for (size_t i = 0; i < mac.size(); i++) {
        if (mac[i] == '\r' && i + 1 < mac.size() && mac[i + 1] == '\n')
            continue; // CR LF is one line end
        cr += mac[i] == '\n' ? '\r' : mac[i];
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

void putscraptext(const void* text, int32_t length)
{
    put(QClipboard::Clipboard, text, length);
}

bool getscraptext(std::string* out)
{
    return get(QClipboard::Clipboard, out);
}

void putselectiontext(const void* text, int32_t length)
{
    put(QClipboard::Selection, text, length);
}

bool getselectiontext(std::string* out)
{
    return get(QClipboard::Selection, out);
}
