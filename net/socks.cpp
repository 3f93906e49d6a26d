// SOCKS4: the CONNECT request sent once the proxy's connection is up, and
// the proxy's 8-byte reply, read before any telnet or SSH bytes.
#include "net/socks.h"

#include "net/socket.h"
#include "core/session.h"
#include "platform/bytes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t kSocksVersion = 4;
constexpr uint8_t kSocksConnect = 1;
constexpr uint8_t kSocksGranted = 90;
constexpr size_t kSocksUserMax = 255;
constexpr uint16_t kSocksReplyFirst = 2; // the reply buffer position of the first byte
constexpr uint16_t kSocksReplyLast = 9;

// The refusals' own words when the application's list has none.
const char* refusaltext(uint8_t code)
{
    static const int16_t messages[] = {400, 401, 402};
    static const char* const fallbacks[] = {
        "The SOCKS proxy rejected the request or could not reach the host",
        "The SOCKS proxy rejected the request: it cannot reach this computer's identd",
        "The SOCKS proxy rejected the request: the user ids differ",
    };
    int k = (code >= 91 && code <= 93) ? code - 91 : -1;
    int16_t n = k >= 0 ? messages[k] : 403;
    const char* own = conn_wordingasked ? conn_wordingasked(n) : nullptr;
    if (own && *own)
        return own;
    return k >= 0 ? fallbacks[k] : "The SOCKS proxy did not answer as a SOCKS4 proxy";
}

std::string userid(const SessionRecord* s)
{
    Handle h = s->settings.socksuser;
    if (!h || gethandlesize(h) == 0)
        return std::string();
    const char* p = reinterpret_cast<const char*>(hptr(h));
    size_t n = strnlen(p, gethandlesize(h));
    return std::string(p, n < kSocksUserMax ? n : kSocksUserMax);
}

} // namespace

int32_t sendsocksconnect()
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    const std::string user = userid(s);
    std::string request;
    bw_u8(request, kSocksVersion);
    bw_u8(request, kSocksConnect);
    bw_u16(request, uint16_t(s->net.target.port));
    bw_bytes(request, &s->net.target.numeric, 4); // already in network order
    bw_bytes(request, user.data(), user.size());
    bw_u8(request, 0);
    for (unsigned char c : request)
        if (mactcp_put(c) != 0)
            return -1;
    if (s->telnet.datalogging) {
        std::string line = "<SOCKS Connect:" + user + ">";
        tn_captured(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    }
    return mactcp_ex();
}

int32_t socksnegoprocess(uint8_t c)
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    uint16_t& state = s->net.socksstate;
    if (state < kSocksReplyFirst || state > kSocksReplyLast)
        state = kSocksReplyFirst;
    s->telnet.socksreply[state] = c;
    if (s->telnet.datalogging)
        tn_captured(&c, 1);
    if (state < kSocksReplyLast) {
        state++;
        return 0;
    }
    state = 0;
    ByteReader r = br_make(s->telnet.socksreply + kSocksReplyFirst, 8);
    const uint8_t version = br_u8(r);
    const uint8_t code = br_u8(r);
    if (br_ok(r) && version == 0 && code == kSocksGranted) {
        s->notify->opened(s);
        return 1;
    }
    // A refusal, or not a SOCKS4 answer at all: nothing more goes to that proxy.
    const char* text = version == 0 ? refusaltext(code) : refusaltext(0);
    conn_alerted(text);
    if (invalidconn(s) == 0) {
        std::snprintf(s->net.endreason, sizeof s->net.endreason, "%s", text);
        setclosereason(s, kReasonOrderly); // a refusal is no reason to reconnect
        socketclose(s);
    }
    return -1;
}
