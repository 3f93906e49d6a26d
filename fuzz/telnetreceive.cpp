// The telnet receive machine and its subnegotiation parser on arbitrary host
// bytes, cut into chunks anywhere: no overrun, no runaway, every answer
// bounded.  The first bytes pick the session's settings and where the input
// is cut.
#include "nodialogs.h"
#include "config/globalconfig.h"
#include "core/connect.h"
#include "core/session.h"
#include "net/shell.h"
#include "telnet/telnet.h"
#include "terminal/vt.h"
#include "transfer/transfer.h"
#include "net/socket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

size_t sentbytes = 0;

int32_t discard(uint8_t)
{
    // A peer that never reads: the answers stop at a full ring, as they would.
    return ++sentbytes > 65536 ? -1 : 0;
}

int32_t noflush()
{
    return 0;
}

void noalert(const char*) { }

SessionRecord* targetsession = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    answerdialogsbydefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    printserialdefault = 1;
    conn_alerted = noalert;
    if (makeconn() != 0)
        std::abort();
    targetsession = emdp;
    targetsession->kind = kConnTelnet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    SessionRecord* s = targetsession;
    getcontext(s);
    const uint8_t flags = data[0];
    s->settings.telnetprotocol = (flags & 1) ? 0 : 1;
    s->settings.keepbit7 = (flags >> 1) & 1;
    s->settings.forceconn = (flags >> 2) & 1;
    s->settings.oauthenticate = s->settings.oencrypt = (flags >> 3) & 1;
    s->settings.offernaws = (flags >> 4) & 1;
    s->transport.putbyte = discard;
    s->transport.flush = noflush;
    sentbytes = 0;
    telnetreset();
    s->settings.telnetbinary = (flags >> 5) & 1;
    s->net.socksstate = (flags >> 6) & 1 ? 2 : 0;
    for (int i = 0; i < 8; i++)
        s->settings.termtypesbarred[i] = (data[1] >> i) & 1;

    // Sometimes a small screen, sometimes a transfer buffer to fill.
    std::vector<uint8_t> transfer;
    if (flags & 0x80) {
        s->term.screen.screenrows = uint16_t(1 + data[2] % 30);
        linelength = uint16_t(2 + data[2] % 90);
        vt100reset();
        s->term.input.str = vt100str;
        s->term.input.chr = vt100;
    } else if (data[2] & 1) {
        s->transferrequest = kZmodemAutoReceive;
        s->transferbuffer.size = 64;
        s->transferbuffer.start = s->transferbuffer.read = s->transferbuffer.end = static_cast<uint8_t*>(
            std::malloc(64));
        xfertakereceived(s);
    }

    // The rest is the host's bytes, cut every `step` bytes (1 feeds byte by byte).
    const size_t step = 1 + data[3] % 64;
    std::vector<uint8_t> chunk;
    for (size_t at = 4; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        chunk.assign(data + at, data + at + n);
        getcontext(s);
        wr_usr(chunk.data(), int32_t(n));
    }

    std::free(s->transferbuffer.start);
    s->transferbuffer = TransferBuffer{};
    s->datasink = DataSink{};
    s->transferrequest = 0;
    ascii_free(s);
    s->term.input = EmulatorInput{};
    return 0;
}
