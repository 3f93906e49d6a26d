// CRC-32 of the SSH-1 packet: the IEEE 802.3 table, starting at 0, no final inversion.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crc32(const void* p, std::size_t len);
