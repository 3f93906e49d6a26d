// Bodies of operations of other subsystems that this one calls before they
// are built.  Each is marked with the operation it stands in for.
#include "core/services.h"

#include <string>

// pending: the clipboard conversion (scraptote, tetoscrap, puttextscrap,
// gettextscrap).  Until it is built the text-edit scrap lives here alone and
// never reaches the desktop's clipboard.
uint16_t needscrap = 0;
static std::string textscrap;
uint32_t scraptote() { return 0; }
uint32_t tetoscrap(int16_t) { return uint32_t(textscrap.size()); }
int32_t puttextscrap(const char* text, int32_t length)
{
    textscrap.assign(text, size_t(length > 0 ? length : 0));
    return 0;
}
uint32_t gettextscrap(char** text)
{
    *text = textscrap.data();
    return uint32_t(textscrap.size());
}
