// Input a user gives the session configuration dialog in tests: click an
// item, replace a field's text, pick from a pop-up, several in a row.
#pragma once
#include "answer.h"

#include "platform/menus.h"

#include <vector>

namespace answer {

inline Act settext(int16_t item, const std::string& text)
{
    return [=](WindowPtr d) {
        click(item)(d);
        command('a')(d);
        if (text.empty())
            key(Qt::Key_Backspace, "\b")(d);
        else
            typing(text)(d);
    };
}

// Pop-ups answer from pickpopup (set it with setpopupmenuscript): the item `pick` chose.
inline int16_t popuppick = 0;
inline int32_t pickpopup(MenuHandle m, int16_t, void*)
{
    return (int32_t(getmenuid(m)) << 16) | popuppick;
}

inline Act pick(int16_t item, int16_t choice)
{
    return [=](WindowPtr d) {
        popuppick = choice;
        click(item)(d);
    };
}

inline Act all(std::vector<Act> acts)
{
    return [=](WindowPtr d) {
        for (const Act& a : acts)
            a(d);
    };
}

inline Act escape()
{
    return key(Qt::Key_Escape, "\x1b");
}

} // namespace answer
