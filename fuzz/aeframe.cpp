// libFuzzer target: the event frames a peer sends over the event socket, and
// the list of files an "odoc" event carries.
#include "platform/appleevents.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AppleEvent e;
    bool reply = false, fromparent = false;
    if (!aedecode(data, size, kAEMaxPayload, &e, &reply, &fromparent))
        return 0;
    int32_t count = 0;
    aecountitems(&e, keyDirectObject, &count);
    std::string text;
    aegetparamtext(&e, keyDirectObject, typeWildCard, &text);
    // What decodes must encode to the same bytes.
    std::string again = aeencode(e, reply, fromparent);
    if (again != std::string(reinterpret_cast<const char*>(data), size))
        abort();
    return 0;
}
