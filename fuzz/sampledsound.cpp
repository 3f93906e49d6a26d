// libFuzzer target: the 'snd ' resource and WAV readers on arbitrary bytes.
// What a reader accepts must build into bytes that read back the same.
#include "platform/sampledsound.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SampledSound s, again;
    std::string why;
    if (sndparse(data, size, &s, &why)) {
        const std::string b = sndbuild(s);
        if (!sndparse(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &again, &why) || again.rate != s.rate ||
            again.samples != s.samples)
            std::abort();
    } else if (why.empty()) {
        std::abort(); // a refusal says why
    }
    why.clear();
    if (wavparse(data, size, &s, &why, 1 << 16)) {
        const std::string w = wavbuild(s);
        if (!wavparse(reinterpret_cast<const uint8_t*>(w.data()), w.size(), &again, &why, 1 << 16) ||
            again.rate != s.rate || again.samples != s.samples)
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
