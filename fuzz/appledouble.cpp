// libFuzzer target: the AppleDouble sidecar decoder on arbitrary bytes.
#include "platform/files.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FinderInfo info;
    std::string fork;
    if (appledoubledecode(bytes, &info, &fork) != noErr)
        return 0;
    // What decodes must encode and decode to the same type, creator, flags and fork.
    FinderInfo again;
    std::string forkagain;
    if (appledoubledecode(appledoubleencode(info, fork), &again, &forkagain) != noErr)
        abort();
    if (again.type != info.type || again.creator != info.creator || again.flags != info.flags || forkagain != fork)
        abort();
    return 0;
}
