// libFuzzer target: the BinHex 4.0 decoder on arbitrary text.
#include "transfer/binhex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    BinHexDecoder d;
    d.ifp = fmemopen(text.data(), text.size(), "rb");
    if (!d.ifp)
        return 0;
    int segments = 0;
    while (setup_files(&d, nullptr) == 0 && segments < 64) {
        segments++;
        // Forks are only checked, never held: a header may claim 4 GB.
        if (d.mh.dataLength > (1u << 20) || d.mh.resourceLength > (1u << 20)) {
            do_q_fork(&d, d.mh.dataLength, nullptr, nullptr);
            continue;
        }
        std::string fork, rsrc;
        if (do_q_fork(&d, d.mh.dataLength, nullptr, &fork) != 0 ||
            do_q_fork(&d, d.mh.resourceLength, nullptr, &rsrc) != 0)
            continue;
        // What decodes must encode and decode to the same forks.
        MacBinaryInfo h = d.mh;
        std::string again = binhexencode(h, fork, rsrc);
        BinHexDecoder e;
        e.ifp = fmemopen(again.data(), again.size(), "rb");
        std::string f2, r2;
        if (setup_files(&e, nullptr) != 0 || do_q_fork(&e, e.mh.dataLength, nullptr, &f2) != 0 ||
            do_q_fork(&e, e.mh.resourceLength, nullptr, &r2) != 0 || f2 != fork || r2 != rsrc)
            abort();
        fclose(e.ifp);
    }
    fclose(d.ifp);
    return 0;
}
