/*
 * Checksums a packet one byte at a time through a 256-entry table, which the first call builds
 * once and later calls share. A length of zero gives 0.
 */
#include "ssh/crc32.h"

namespace {

struct Crc32Table {
    uint32_t t[256];
    Crc32Table()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
    }
};

} // namespace

uint32_t crc32(const void* p, std::size_t len)
{
    static const Crc32Table table;
    const unsigned char* q = static_cast<const unsigned char*>(p);
    uint32_t crc = 0;
    while (len--)
        crc = table.t[(crc ^ *q++) & 0xff] ^ (crc >> 8);
    return crc;
}
