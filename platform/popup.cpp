// The contextual menu on QMenu.
#include "platform/popup.h"

#include "platform/events.h"
#include "platform/macroman.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include <vector>

namespace {

// Shows a list of items as a QMenu and turns the picked action back into its 1-based position; an
// installed script answers instead, before any Qt object is made.
ContextMenuScript menuscript;
void* menuscriptarg;

} // namespace

void setcontextmenuscript(ContextMenuScript script, void* arg)
{
    menuscript = script;
    menuscriptarg = arg;
}

int16_t contextmenuselect(Point global, const char* const* items, int16_t count)
{
    if (!items || count <= 0)
        return 0;
    if (menuscript)
        return menuscript(items, count, menuscriptarg);
    platforminit(nullptr, nullptr);
    QMenu menu;
    // Separators are stored too, so positions match `items`: picking "Paste" in {"Cut", "",
    // "Paste"} returns 3.
    std::vector<QAction*> actions;
    for (int16_t i = 0; i < count; i++) {
        const char* t = items[i] ? items[i] : "";
        if (!*t) {
            actions.push_back(menu.addSeparator());
            continue;
        }
        actions.push_back(menu.addAction(QString::fromStdString(macromantoutf8(t, std::char_traits<char>::length(t)))));
    }
    // Blocks until the menu closes; null means it was dismissed.
    QAction* chosen = menu.exec(QPoint(global.h, global.v));
    for (int16_t i = 0; i < count; i++)
        if (chosen && actions[size_t(i)] == chosen)
            return int16_t(i + 1);
    return 0;
}
