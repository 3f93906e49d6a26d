#include "transfer/crc16.h"

namespace {
constexpr std::array<uint16_t, 256> maketable()
{
    std::array<uint16_t, 256> t{};
    for (unsigned n = 0; n < 256; n++) {
        uint16_t c = uint16_t(n << 8);
        for (int k = 0; k < 8; k++)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
        t[n] = c;
    }
    return t;
}
} // namespace

const std::array<uint16_t, 256> crc16table = maketable();

uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc)
{
    for (size_t k = 0; k < length; k++)
        crc = crc16update(crc, data[k]);
    return crc;
}
