// FT3270 packets from a hostile host, in both framings: no overrun, no file
// outside the download folder, and every transfer ends.  The input is a
// first byte of choices and then chunks: a control byte, a length, and bytes
// that are fed either as they are or as the payload of a packet with a good
// checksum (so that the transfer itself is reached).
#include "config/globalconfig.h"
#include "fuzz/terminalfuzz.h"
#include "platform/files.h"
#include "terminal/vt.h"
#include "transfer/ft3270.h"
#include "transfer/transfer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string folder;
int32_t answer = 1;

int32_t sink(uint8_t)
{
    return 0;
}

int32_t noflush()
{
    return 0;
}

int32_t scripted(const char*)
{
    return answer;
}

std::vector<uint8_t> packet(const uint8_t* data, size_t n, bool pack, bool record)
{
    std::vector<uint8_t> wire = ftencode(data, n, pack, pack);
    if (!record) {
        wire.push_back(0x7F);
        return wire;
    }
    std::vector<uint8_t> r = {0xF1, 0xC3, 0x11, 0x40, 0x40, 0x11, 0x40, 0x41};
    r.insert(r.end(), wire.begin(), wire.end());
    r.push_back(0x0D);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (folder.empty()) {
        char dir[] = "/tmp/quorvel-fuzz-ft-XXXXXX";
        if (!mkdtemp(dir))
            return 0;
        folder = dir;
    }
    auto rec = fuzzsession();
    SessionRecord* s = rec.get();
    globalsettings.ft3270hoststart = 1;
    s->settings.downvref = kMainVolume;
    s->settings.downdirid = folderidforpath(folder);
    s->transport.putbyte = sink;
    s->transport.flush = noflush;
    ft3270ask = scripted;
    const uint8_t choice = data[0];
    answer = choice & 1;
    const bool record = choice & 2;
    const uint8_t modechar = (choice & 4) ? 20 : 'A';
    if (record) {
        s->ibm3270mode = 1;
        ftinit(modechar, false);
        s->term.statusflags |= kFt3270Running;
    } else {
        vtmode = kVtFt3270a;
        cft(modechar);
        for (int i = 0; i < 70; i++)
            cft2();
    }
    for (size_t i = 1; i + 2 <= size;) {
        const uint8_t ctl = data[i];
        const size_t n = std::min<size_t>(data[i + 1] | (ctl & 0x0F) << 8, size - i - 2);
        const uint8_t* p = data + i + 2;
        i += 2 + n;
        if (ctl & 0x10) {
            const std::vector<uint8_t> w = packet(p, n, ctl & 0x20, record);
            if (record)
                tnft(w.data(), w.size());
            else
                for (uint8_t c : w)
                    c19ft(c);
        } else if (record) {
            tnft(p, n);
        } else {
            for (size_t k = 0; k < n; k++)
                c19ft(p[k]);
        }
        if (ctl & 0x40)
            ft_usr();
    }
    ft3270done();
    ft3270forget(s);
    ftrecovermem(); // the record buffer a TN3270 start made, as releasing the session frees it
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(e.path(), ec);
    emdp = nullptr;
    return 0;
}
