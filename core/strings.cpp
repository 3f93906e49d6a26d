// Messages by number from the application's string lists.
#include "core/services.h"
#include "platform/resources.h"

#include <string>
#include <vector>

namespace {

// A 'STR#' list read once: a 16-bit count, then that many length-prefixed strings.
struct StringList {
    bool loaded = false;
    std::vector<std::string> entries;
};

StringList strgeneral; // 'STR#' 130
StringList strpascal;  // 'STR#' 128

void load(StringList& list, int16_t id)
{
    if (list.loaded)
        return;
    Handle h = getresource(fourcc("STR#"), id);
    if (!h)
        return; // try again later: the resource file may not be open yet
    list.loaded = true;
    const uint8_t* p = hptr(h);
    size_t n = gethandlesize(h);
    if (n >= 2) {
        size_t count = size_t(p[0]) << 8 | p[1];
        size_t at = 2;
        for (size_t i = 0; i < count && at < n; i++) {
            size_t len = p[at];
            if (at + 1 + len > n)
                break;
            list.entries.emplace_back(reinterpret_cast<const char*>(p + at + 1), len);
            at += 1 + len;
        }
    }
    releaseresource(h);
}

const char* entry(StringList& list, int16_t id, int16_t n)
{
    load(list, id);
    if (n < 0 || size_t(n) >= list.entries.size())
        return "";
    return list.entries[size_t(n)].c_str();
}

} // namespace

const char* generalmessage(int16_t n)
{
    return entry(strgeneral, 130, n);
}

const char* prompttext(int16_t n)
{
    return entry(strpascal, 128, n);
}
