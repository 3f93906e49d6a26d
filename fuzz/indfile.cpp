// IND$FILE DFT records from a hostile host: no overrun, no read or write the
// person did not start, and every transfer can still end.  The first byte
// picks whether and which way a transfer is armed and its options; the rest
// is cut into structured fields by a length byte each.
#include "fuzz/terminalfuzz.h"
#include "platform/files.h"
#include "transfer/indfile.h"
#include "tn3270/tn3270.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string folder;

int32_t sink(uint8_t)
{
    return 0;
}

int32_t noflush()
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (folder.empty()) {
        char dir[] = "/tmp/quorvel-fuzz-indfile-XXXXXX";
        if (!mkdtemp(dir))
            return 0;
        folder = dir;
        std::ofstream(folder + "/up", std::ios::binary) << std::string(5000, '\n');
    }
    auto rec = fuzzsession();
    SessionRecord* s = rec.get();
    s->settings.downvref = kMainVolume;
    s->settings.downdirid = folderidforpath(folder);
    s->transport.putbyte = sink;
    s->transport.flush = noflush;
    ft_init();
    const uint8_t choice = data[0];
    if (choice & 1)
        ft_arm("up", "UP FILE A", (choice >> 1) & 1);
    hostftof(s).crlf = (choice >> 2) & 1;
    hostftof(s).ascii = (choice >> 3) & 1;
    for (size_t i = 1; i < size;) {
        const size_t n = std::min<size_t>(data[i], size - i - 1);
        std::vector<uint8_t> field(data + i + 1, data + i + 1 + n);
        i += 1 + n;
        // Mostly DFT fields, so that the requests are reached.
        if (field.size() >= 3 && (field[0] & 0x80))
            field[2] = 0xD0;
        ft_dft_data(field.data(), field.size());
        if (field.size() == 1)
            ft_abort();
    }
    ft_disconnect();
    emdp = nullptr;
    return 0;
}
