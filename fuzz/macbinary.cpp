// libFuzzer target: the MacBinary header check on arbitrary blocks.
#include "transfer/macbinary.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kMacBinaryHeader)
        return 0;
    MacBinaryInfo info;
    int16_t version = macbinaryversion(data, &info);
    if (version == 0)
        return 0;
    if (version != 1 && version != 2)
        abort();
    if (info.name[0] == 0 || info.name[0] > 63 || info.dataLength >= (1u << 24) || info.resourceLength >= (1u << 24))
        abort();
    // What is accepted writes back as a MacBinary II header with the same fields.
    uint8_t again[kMacBinaryHeader];
    macbinarymakeheader(info, again);
    MacBinaryInfo back;
    if (macbinaryversion(again, &back) != 2 || std::memcmp(back.name, info.name, size_t(info.name[0]) + 1) != 0 ||
        back.type != info.type || back.creator != info.creator || back.dataLength != info.dataLength ||
        back.resourceLength != info.resourceLength || uint8_t(back.flags >> 8) != uint8_t(info.flags >> 8))
        abort();
    return 0;
}
