// libFuzzer target: the resource-map parser on arbitrary bytes.  Whatever it
// accepts must build back into a file that parses to the same resources.
#include "platform/resources.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResourceMapImage image;
    if (resparsemap(data, size, &image) != noErr)
        return 0;
    std::string rebuilt;
    if (resbuildmap(image, &rebuilt) != noErr)
        return 0;
    ResourceMapImage again;
    if (resparsemap(reinterpret_cast<const uint8_t*>(rebuilt.data()), rebuilt.size(), &again) != noErr)
        abort();
    if (again.entries.size() != image.entries.size())
        abort();
    for (size_t k = 0; k < image.entries.size(); k++) {
        const ResourceEntry& a = image.entries[k];
        bool found = false;
        for (const ResourceEntry& b : again.entries)
            found |= a.type == b.type && a.id == b.id && a.data == b.data && a.name == b.name && a.named == b.named &&
                (a.attrs & ~resChanged) == b.attrs;
        if (!found)
            abort();
    }
    return 0;
}
