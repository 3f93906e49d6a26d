#include "transfer/crc16.h"

namespace {

// slices[k][x]: the register's change from byte x followed by k zero bytes.
// A run of eight bytes then costs eight look-ups and no shifts between them.
constexpr std::array<std::array<uint16_t, 256>, 8> makeslices()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned n = 0; n < 256; n++) {
        uint16_t c = uint16_t(n << 8);
        for (int k = 0; k < 8; k++)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
        t[0][n] = c;
    }
    for (size_t k = 1; k < 8; k++)
        for (unsigned n = 0; n < 256; n++) {
            uint16_t c = t[k - 1][n];
            t[k][n] = uint16_t((c << 8) ^ t[0][c >> 8]);
        }
    return t;
}

constexpr std::array<std::array<uint16_t, 256>, 8> slices = makeslices();

} // namespace

const std::array<uint16_t, 256> crc16table = slices[0];

uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc)
{
    size_t k = 0;
    for (; k + 8 <= length; k += 8) {
        const uint8_t* p = data + k;
        crc = uint16_t(slices[7][uint8_t(crc >> 8) ^ p[0]] ^ slices[6][uint8_t(crc) ^ p[1]] ^ slices[5][p[2]] ^
                       slices[4][p[3]] ^ slices[3][p[4]] ^ slices[2][p[5]] ^ slices[1][p[6]] ^ slices[0][p[7]]);
    }
    for (; k < length; k++)
        crc = crc16update(crc, data[k]);
    return crc;
}
