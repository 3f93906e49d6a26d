// The ZMODEM frame reader on arbitrary peer bytes: headers and data
// subpackets read until the input runs out, with and without escaping of
// every control character.  No overrun past a subpacket's maximum, every
// hunt bounded, and the peer's five-CAN cancel the only way out early.
#include "nodialogs.h"
#include "core/session.h"
#include "transfer/xfer.h"
#include "transfer/zmodem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

SessionRecord* targetsession = nullptr;

void nopoll(uint32_t) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    answerdialogsbydefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (makeconn() != 0)
        std::abort();
    targetsession = emdp;
    targetsession->kind = kConnShell;
    targetsession->settings.ZTimeout = 1;
    if (makeftmem() != 0)
        std::abort();
    xferpollproc = nopoll;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    SessionRecord* s = targetsession;
    getcontext(s);
    Zctlesc = data[0] & 1;
    const size_t maximum = 1 + (data[0] >> 1) * 64;
    TransferBuffer& b = s->transferbuffer;
    b.read = b.end = b.start;
    zmftsave(data + 1, size - 1);
    RBZMabort = 0;
    static uint8_t buffer[kZDataMax + 1];
    CancelPoint point;
    try {
        for (int rounds = 0; rounds < 10000 && xferavail() > 0; rounds++) {
            uint8_t type = 0, hdr[4];
            if (GetHeader(&type, hdr) == 0 && (type == ZDATA || type == ZFILE || type == ZSINIT)) {
                size_t got = 0;
                uint8_t end = 0;
                int32_t r = ReceiveData(buffer, maximum, &got, &end);
                if (got > maximum + 1)
                    std::abort();
                if (r == 0 && type == ZFILE)
                    zparsefileinfo(buffer, got);
            }
        }
    } catch (const TransferCancel&) {
    }
    b.read = b.end = b.start;
    return 0;
}
