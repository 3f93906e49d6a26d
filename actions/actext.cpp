// The 3270 keys of the key-macro editor and the byte copy the macros share.
#include "actions/actions.h"
#include "actions/actionsint.h"

#include <cstring>

namespace {

constexpr uint8_t buttab[27] = {0x83, 0x84, 0x80, 0x81, 0x82, 0x85, 0x86, 0x87, 0x8E, 0x8F, 0x90, 0x91, 0x88, 0x89,
                                0x8A, 0x8B, 0x8C, 0x8D, 0x92, 0x93, 0x9A, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99};

} // namespace

void mystrncpy(void* out, const void* in, size_t n)
{
    if (n > 0)
        std::memcpy(out, in, n);
}

int32_t ibmacts(WindowPtr dialog, int16_t code, int16_t direct)
{
    if (code > 93 || code < 0)
        return -1;
    // Codes 0 to 66 run straight on from 189, so 0 gives 0xBD and 66 gives 0xFF; 67 to 93 index
    // buttab from 0, so 67 gives 0x83 and 93 gives 0x99.
    uint8_t key = code <= 66 ? uint8_t((code + 189) % 256) : buttab[code - 67];
    if (direct) {
        keymdinserttext(dialog, &key, 1);
        return 1;
    }
    uint8_t acts[16];
    int32_t n = actencode(dialog, &key, 1, acts, sizeof acts, 1);
    uint8_t text[32];
    int32_t w = 0;
    // The encoded bytes go in pairs, class then value; an odd last byte or a negative n is never
    // read.
    for (int32_t i = 0; i + 1 < n; i += 2) {
        int32_t k = actdecode(text + w, text + sizeof text, Action{acts[i], acts[i + 1]}, 0, 0);
        if (k < 0)
            break;
        w += k;
    }
    keymdinserttext(dialog, text, size_t(w));
    return 1;
}
