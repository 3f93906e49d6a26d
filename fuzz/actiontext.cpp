// The action text form on arbitrary text: actencode never writes past its
// output, and every Action it yields decodes and encodes back to itself.
#include "nodialogs.h"
#include "actions/actions.h"
#include "actions/actionsint.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    answerdialogsbydefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    actencodesilent = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int16_t ibm = data[0] & 1;
    const int32_t outsize = 11 + (data[1] % 64) * 7;
    data += 2;
    size -= 2;
    // The output has a guard region that must stay untouched.
    std::vector<uint8_t> out(size_t(outsize) + 16, 0xA5);
    int32_t n = actencode(nullptr, data, int32_t(size), out.data(), outsize, ibm);
    if (n > outsize || (n > 0 && n % 2))
        std::abort();
    for (size_t i = size_t(outsize); i < out.size(); i++)
        if (out[i] != 0xA5)
            std::abort();
    for (int32_t i = 0; i + 1 < n; i += 2) {
        Action a{out[size_t(i)], out[size_t(i) + 1]};
        uint8_t text[16];
        int32_t k = actdecode(text, text + sizeof text, a, ibm, 0);
        if (k <= 0)
            std::abort();
        uint8_t back[32];
        if (actencode(nullptr, text, k, back, sizeof back, ibm) != 2 || back[0] != a.cls || back[1] != a.value)
            std::abort();
    }
    return 0;
}
