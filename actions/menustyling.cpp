// The key-macro editor's styling of every menu, and its undoing.
#include "actions/actions.h"

#include "dialogs/menuuse.h"

#include "platform/menus.h"
#include "platform/qd.h"

#include <map>
#include <utility>

int16_t hadstyle;

namespace {

// The styles the items had before the styling, so that taking it off gives
// them back exactly (adding 9 to a style value would turn bold into italic,
// the mark of a barred item).
std::map<std::pair<int16_t, int16_t>, uint8_t> savedstyles;

constexpr uint8_t kEditorStyle = bold | outline;

} // namespace

void menustyleall(int16_t n)
{
    if (n > 0 && hadstyle > 0)
        return;
    if (n < 0 && hadstyle <= 0)
        return;
    hadstyle = int16_t(hadstyle + n);
    for (int index = 1; index < kMenuCount; index++) {
        MenuHandle m = menu[index];
        if (!m)
            continue;
        int16_t count = countmenuitems(m);
        if (n > 0) {
            enablemenuitem(m, 0);
            for (int16_t i = 1; i <= count; i++) {
                uint8_t style = getitemstyle(m, i);
                savedstyles[{int16_t(index), i}] = style;
                enablemenuitem(m, i);
                setitemstyle(m, i, uint8_t(style | kEditorStyle));
            }
        } else {
            for (int16_t i = 1; i <= count; i++) {
                auto it = savedstyles.find({int16_t(index), i});
                uint8_t style = it != savedstyles.end() ? it->second : uint8_t(getitemstyle(m, i) & ~kEditorStyle);
                setitemstyle(m, i, style);
                if (style & italic)
                    disablemenuitem(m, i);
            }
        }
    }
    if (n < 0) {
        savedstyles.clear();
        hadstyle = 0;
    }
}
