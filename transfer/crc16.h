// CRC-16 with polynomial 0x1021, initial value 0, no reflection and no final
// inversion: the check of XMODEM blocks, MacBinary II headers and (in its
// augmented form, which gives the same value) BinHex 4.0 sections.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

extern const std::array<uint16_t, 256> crc16table;

inline uint16_t crc16update(uint16_t crc, uint8_t byte)
{
    return uint16_t((crc << 8) ^ crc16table[((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc = 0);
