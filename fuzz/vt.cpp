// The VT interpreter on arbitrary host output: no overrun, no runaway count.
#include "core/session.h"
#include "terminal/vt.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    auto rec = std::make_unique<SessionRecord>();
    emdp = rec.get();
    rec->term.input.str = vt100str;
    vtmode = 0;
    wrapped = 0;
    wrap_around = data[0] & 1;
    translateoutput = nullptr;
    setcolormask();
    // The first byte also picks a screen size, small ones included.
    uint16_t rows = uint16_t(1 + (data[0] >> 1) % 60);
    uint16_t cols = uint16_t(2 + data[1] % 140);
    if (emsetsize(rows, cols) != 0)
        return 0;
    vtinit(1);
    // Feed in two pieces, so sequences split across calls are exercised.
    size_t half = (size - 2) / 2;
    vt100str(data + 2, half);
    vt100str(data + 2 + half, size - 2 - half);
    ascii_free(rec.get());
    emdp = nullptr;
    return 0;
}
