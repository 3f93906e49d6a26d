// The ZMODEM frame layer: hex and binary headers and data subpackets built
// with ZDLE escaping and CRC-16 and read back out of the TransferBuffer.
//
// Every read has a bound: the header hunt a budget of bytes, a subpacket the
// caller's maximum, each byte the session's timeout.  A data subpacket is
// decoded straight out of the buffer in one sweep and its CRC taken over the
// result eight bytes at a time; one is built likewise, its CRC taken eight
// bytes at a time and the runs that need no escape copied whole.
#include "transfer/zmodem.h"

#include "core/session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr std::array<uint8_t, 256> makeclasses()
{
    std::array<uint8_t, 256> e{};
    for (int c = 0; c < 256; c++) {
        uint8_t k = 0;
        if (c & 0x60)
            k = 0;
        else if (c == ZDLE || c == 0x10 || c == 0x11 || c == 0x13 || c == 0x90 || c == 0x91 || c == 0x93)
            k = 1;
        else if (c == 0x0D || c == 0x8D)
            k = 2;
        else
            k = 3;
        e[size_t(c)] = k;
    }
    return e;
}
constexpr std::array<uint8_t, 256> kClasses = makeclasses();

// The bytes a subpacket may have to escape: without control escaping only
// ZDLE, DLE, XON/XOFF and the CRs (after '@'), about one in thirty of random
// data; the runs between them are copied whole.
constexpr std::array<uint8_t, 256> makespecial(bool ctlesc)
{
    std::array<uint8_t, 256> e{};
    for (int c = 0; c < 256; c++)
        e[size_t(c)] = kClasses[size_t(c)] == 1 || kClasses[size_t(c)] == 2 || (ctlesc && kClasses[size_t(c)] == 3);
    return e;
}
constexpr std::array<uint8_t, 256> kSpecial = makespecial(false), kSpecialCtl = makespecial(true);

// The bytes of a data subpacket that stand for themselves: all but ZDLE and
// XON/XOFF (which a line may add), and with control escaping, no bare control
// character either (the sender escapes its own).
constexpr std::array<uint8_t, 256> makeplain(bool ctlesc)
{
    std::array<uint8_t, 256> p{};
    for (int c = 0; c < 256; c++) {
        bool flow = c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93;
        p[size_t(c)] = (c & 0x60) || (!ctlesc && c != ZDLE && !flow) ? 1 : 0;
    }
    return p;
}
constexpr std::array<uint8_t, 256> kPlain = makeplain(false), kPlainCtl = makeplain(true);

uint32_t ztimeout()
{
    return emdp && emdp->settings.ZTimeout ? emdp->settings.ZTimeout : 600;
}

// One byte of the stream: straight from the buffer when there, else RBZM,
// which waits: an answer is awaited only to what has gone out.
inline int32_t zgetbyte(uint8_t* c, uint32_t ticks)
{
    TransferBuffer& b = emdp->transferbuffer;
    if (b.read < b.end) {
        *c = *b.read++;
        if (b.read >= b.end)
            b.read = b.end = b.start;
        rbzmcount(*c);
        return 0;
    }
    zflush();
    return RBZM(c, ticks);
}

inline bool isflow(uint8_t c)
{
    return c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93;
}

// The seven-bit rule of the header reader.
int32_t noxrd7(uint8_t* out, uint32_t ticks)
{
    for (;;) {
        uint8_t c;
        if (zgetbyte(&c, ticks))
            return kZTimeout;
        c &= 0x7F;
        if (c == 0x11 || c == 0x13)
            continue;
        if (Zctlesc && !(c & 0x60) && c != '\r' && c != '\n' && c != ZDLE)
            continue;
        *out = c;
        return 0;
    }
}

int32_t hexdigit7(uint8_t* out)
{
    uint8_t c;
    if (noxrd7(&c, ztimeout()))
        return kZTimeout;
    if (c >= '0' && c <= '9')
        *out = uint8_t(c - '0');
    else if (c >= 'a' && c <= 'f')
        *out = uint8_t(c - 'a' + 10);
    else
        return kZError;
    return 0;
}

int32_t hexbyte(uint8_t* out)
{
    uint8_t hi, lo;
    if (int32_t r = hexdigit7(&hi))
        return r;
    if (int32_t r = hexdigit7(&lo))
        return r;
    *out = uint8_t(hi << 4 | lo);
    return 0;
}

int32_t readhexheader(uint8_t* type, uint8_t hdr[4])
{
    uint8_t b[7];
    for (uint8_t& x : b)
        if (int32_t r = hexbyte(&x))
            return r;
    uint16_t crc = crc16(b, 5);
    if (crc != uint16_t(b[5] << 8 | b[6]))
        return kZError;
    *type = b[0];
    for (int i = 0; i < 4; i++)
        hdr[i] = b[1 + i];
    uint8_t c;
    if (zgetbyte(&c, 1) == 0 && (c & 0x7F) == '\r')
        zgetbyte(&c, 1);
    return 0;
}

int32_t readbinheader(uint8_t* type, uint8_t hdr[4])
{
    uint8_t b[7];
    for (uint8_t& x : b) {
        int32_t r = ZdleRead(&x);
        if (r)
            return r == kZTimeout ? kZTimeout : kZError;
    }
    if (crc16(b, 7) != 0)
        return kZError;
    *type = b[0];
    for (int i = 0; i < 4; i++)
        hdr[i] = b[1 + i];
    return 0;
}

char hexchar(uint8_t n)
{
    return "0123456789abcdef"[n & 15];
}

size_t puthex(uint8_t* out, uint8_t c)
{
    out[0] = uint8_t(hexchar(uint8_t(c >> 4)));
    out[1] = uint8_t(hexchar(c));
    return 2;
}

// Escapes c into out; `last` is the byte put before it.
inline size_t escapeinto(uint8_t* out, uint8_t c, uint8_t* last)
{
    uint8_t k = kClasses[c];
    bool esc = k == 1 || (k == 2 && (Zctlesc || (*last & 0x7F) == '@')) || (k == 3 && Zctlesc);
    if (!esc) {
        out[0] = c;
        *last = c;
        return 1;
    }
    out[0] = ZDLE;
    out[1] = uint8_t(c == ZDLE ? 0x58 : c ^ 0x40);
    *last = out[1];
    return 2;
}

// The scratch TxBuffer when an engine has not made one (the receiver's 32 bytes are enough for hex headers).
uint8_t smalltx[32];

uint8_t* txfor(size_t need)
{
    if (TxBuffer && TxSize >= need)
        return TxBuffer;
    static std::vector<uint8_t> spare;
    if (need <= sizeof smalltx)
        return smalltx;
    spare.resize(need);
    return spare.data();
}

// What a streaming sender has built: the bytes of `gathered` from `handed`
// on have not yet gone to the line.
std::vector<uint8_t> gathered;
size_t handed = 0;
bool gathering = false;
// Where in `gathered` the line is next offered what it has not taken.
size_t nextoffer = 0;

size_t unhanded()
{
    return gathered.size() - handed;
}

// Hands the line what it takes now; past kZAhead unhanded bytes, waits for
// it to take more, so that building never runs far ahead of the line.
void zoffer()
{
    for (;;) {
        handed += SerialSendSome(gathered.data() + handed, unhanded());
        if (unhanded() < kZAhead)
            break;
        xferwaitroom();
    }
    nextoffer = gathered.size() + kZOffer;
    if (handed == gathered.size()) {
        gathered.clear();
        handed = 0;
        nextoffer = kZOffer;
    } else if (handed >= kZGather) {
        gathered.erase(gathered.begin(), gathered.begin() + std::ptrdiff_t(handed));
        nextoffer -= handed;
        handed = 0;
    }
}

void zsend(const uint8_t* data, size_t length)
{
    if (!gathering) {
        SerialSend(data, length);
        return;
    }
    gathered.insert(gathered.end(), data, data + length);
    if (gathered.size() >= nextoffer)
        zoffer();
}

} // namespace

void zflush()
{
    if (unhanded() == 0)
        return;
    std::vector<uint8_t> run;
    run.swap(gathered);
    const size_t from = handed;
    handed = 0;
    nextoffer = kZOffer;
    SerialSend(run.data() + from, run.size() - from);
    run.clear();
    if (gathered.capacity() < run.capacity())
        gathered.swap(run); // the storage is kept for the next run
}

ZGather::ZGather()
{
    gathering = true;
    gathered.clear();
    handed = 0;
    nextoffer = kZOffer;
    gathered.reserve(kZGather + kZAhead + 2 * 1024 + 64);
}

ZGather::~ZGather() noexcept(false)
{
    gathering = false;
    if (std::uncaught_exceptions() > 0) {
        gathered.clear(); // the transfer is being abandoned: the cancel goes instead
        handed = 0;
    } else {
        zflush();
    }
}

const uint8_t zescapeclass[256] = {
#define E(i)                                                                                                           \
    kClasses[i], kClasses[i + 1], kClasses[i + 2], kClasses[i + 3], kClasses[i + 4], kClasses[i + 5], kClasses[i + 6], \
        kClasses[i + 7]
    E(0),   E(8),   E(16),  E(24),  E(32),  E(40),  E(48),  E(56),  E(64),  E(72),  E(80),
    E(88),  E(96),  E(104), E(112), E(120), E(128), E(136), E(144), E(152), E(160), E(168),
    E(176), E(184), E(192), E(200), E(208), E(216), E(224), E(232), E(240), E(248),
#undef E
};

const char* const FrameTypes[20] = {"ZRQINIT",    "ZRINIT", "ZSINIT", "ZACK",     "ZFILE",    "ZSKIP",  "ZNAK",
                                    "ZABORT",     "ZFIN",   "ZRPOS",  "ZDATA",    "ZEOF",     "ZFERR",  "ZCRC",
                                    "ZCHALLENGE", "ZCOMPL", "ZCAN",   "ZFREECNT", "ZCOMMAND", "ZSTDERR"};

uint8_t* TxBuffer = nullptr;
size_t TxSize = 0;
size_t TxPtr = 0;
uint8_t lastsent = 0;

std::string zframename(uint8_t type)
{
    return type < 20 ? FrameTypes[type] : std::to_string(type);
}

std::string zframeendname(int32_t end)
{
    static const struct {
        uint8_t c;
        const char* name;
    } ends[] = {{'h', "ZCRCE"}, {'i', "ZCRCG"}, {'j', "ZCRCQ"}, {'k', "ZCRCW"}, {'l', "ZRUB0"}, {'m', "ZRUB1"}};
    for (auto& e : ends)
        if (e.c == end)
            return e.name;
    return std::to_string(end);
}

void zsendline(uint8_t c)
{
    if (TxBuffer && TxPtr + 2 <= TxSize)
        TxPtr += escapeinto(TxBuffer + TxPtr, c, &lastsent);
}

size_t zhexheader(uint8_t* out, uint8_t type, const uint8_t hdr[4])
{
    size_t n = 0;
    out[n++] = ZPAD;
    out[n++] = ZPAD;
    out[n++] = ZDLE;
    out[n++] = ZHEX;
    uint8_t b[5] = {type, hdr[0], hdr[1], hdr[2], hdr[3]};
    for (uint8_t x : b)
        n += puthex(out + n, x);
    uint16_t crc = crc16(b, 5);
    n += puthex(out + n, uint8_t(crc >> 8));
    n += puthex(out + n, uint8_t(crc));
    out[n++] = '\r';
    out[n++] = '\n';
    if (type != ZACK && type != ZFIN)
        out[n++] = 0x11;
    return n; // at most 21
}

size_t zbinheader(uint8_t* out, uint8_t type, const uint8_t hdr[4])
{
    size_t n = 0;
    out[n++] = ZPAD;
    out[n++] = ZDLE;
    out[n++] = ZBIN;
    uint8_t last = ZBIN;
    uint8_t b[5] = {type, hdr[0], hdr[1], hdr[2], hdr[3]};
    for (uint8_t x : b)
        n += escapeinto(out + n, x, &last);
    uint16_t crc = crc16(b, 5);
    n += escapeinto(out + n, uint8_t(crc >> 8), &last);
    n += escapeinto(out + n, uint8_t(crc), &last);
    lastsent = last;
    return n; // at most 17
}

size_t zdatasubpacket(uint8_t* out, const uint8_t* data, size_t length, uint8_t end)
{
    size_t n = 0;
    uint8_t last = lastsent;
    const uint8_t* special = Zctlesc ? kSpecialCtl.data() : kSpecial.data();
    for (size_t i = 0; i < length;) {
        size_t run = i;
        while (run < length && !special[data[run]])
            run++;
        if (run > i) { // bytes that go as they are
            std::memcpy(out + n, data + i, run - i);
            n += run - i;
            last = data[run - 1];
            i = run;
            continue;
        }
        n += escapeinto(out + n, data[i++], &last);
    }
    uint16_t crc = crc16update(crc16(data, length), end);
    out[n++] = ZDLE;
    out[n++] = end;
    last = end;
    n += escapeinto(out + n, uint8_t(crc >> 8), &last);
    n += escapeinto(out + n, uint8_t(crc), &last);
    if (end == ZCRCW) {
        out[n++] = 0x11;
        last = 0x11;
    }
    lastsent = last;
    return n; // at most 2 * length + 7
}

void SendHexHeader(uint8_t type, const uint8_t hdr[4])
{
    uint8_t* out = txfor(32);
    size_t n = zhexheader(out, type, hdr);
    ztrace("Transmit HEX header %s", zframename(type).c_str());
    ztracedump(hdr, 4);
    zsend(out, n);
    lastsent = out[n - 1];
}

void SendBinaryHeader(uint8_t type, const uint8_t hdr[4])
{
    uint8_t* out = txfor(32);
    size_t n = zbinheader(out, type, hdr);
    ztrace("Transmit BIN header %s", zframename(type).c_str());
    ztracedump(hdr, 4);
    zsend(out, n);
}

void SendDataZM(const uint8_t* data, size_t length, uint8_t end)
{
    uint8_t* out = txfor(2 * length + 8);
    size_t n = zdatasubpacket(out, data, length, end);
    if (doMonitor) {
        ztrace("Transmit %i bytes %s", int(length), zframeendname(end).c_str());
        ztracedump(data, length);
    }
    TxPtr = n;
    zsend(out, n);
}

int32_t ZdleRead(uint8_t* out)
{
    const uint32_t ticks = ztimeout();
    uint8_t c;
    for (;;) {
        if (zgetbyte(&c, ticks))
            return kZTimeout;
        if (c & 0x60) {
            *out = c;
            return 0;
        }
        if (c == ZDLE)
            break;
        if (isflow(c) || Zctlesc)
            continue;
        *out = c;
        return 0;
    }
    for (;;) {
        if (zgetbyte(&c, ticks))
            return kZTimeout;
        if (isflow(c))
            continue;
        if (c >= ZCRCE && c <= ZCRCW)
            return kGotFrameEnd + c;
        if (c == ZRUB0) {
            *out = 0x7F;
            return 0;
        }
        if (c == ZRUB1) {
            *out = 0xFF;
            return 0;
        }
        if ((c & 0x60) == 0x40) {
            *out = uint8_t(c ^ 0x40);
            return 0;
        }
        if (Zctlesc && !(c & 0x60))
            continue;
        return kZError;
    }
}

int32_t GetHeader(uint8_t* type, uint8_t hdr[4])
{
    const uint32_t ticks = ztimeout();
    int32_t budget = kHeaderBudget;
    int32_t result = kZError;
    const char* form = nullptr;
    uint8_t c;
    // Hunt for the pad.
    for (;;) {
        if (zgetbyte(&c, ticks)) {
            ztrace("Received error %i", kZTimeout);
            return kZTimeout;
        }
        if ((c & 0x7F) == ZPAD)
            break;
        if (--budget <= 0) {
            ztrace("Received error %i", kZError);
            return kZError;
        }
    }
    budget = kHeaderBudget;
    for (;;) {
        if (noxrd7(&c, ticks)) {
            result = kZTimeout;
            break;
        }
        if (c == ZPAD)
            continue;
        if (c != ZDLE) {
            if (--budget <= 0)
                break;
            continue;
        }
        // After ZDLE: the header's form.
        for (;;) {
            if (noxrd7(&c, ticks)) {
                result = kZTimeout;
                break;
            }
            if (c != ZDLE)
                break;
        }
        if (result == kZTimeout)
            break;
        if (c == ZBIN) {
            form = "BIN";
            result = readbinheader(type, hdr);
            break;
        }
        if (c == ZHEX) {
            form = "HEX";
            result = readhexheader(type, hdr);
            break;
        }
        if (--budget <= 0)
            break;
    }
    if (form && result == 0) {
        if (doMonitor) {
            ztrace("Received %s header %s error %i", form, zframename(*type).c_str(), result);
            ztracedump(hdr, 4);
        }
    } else {
        ztrace("Received error %i", result);
    }
    return result;
}

int32_t ReceiveData(uint8_t* buffer, size_t maximum, size_t* length, uint8_t* end)
{
    *end = 0xFF;
    size_t n = 0;
    int32_t result = kZError;
    const uint8_t* plain = Zctlesc ? kPlainCtl.data() : kPlain.data();
    uint8_t* const full = buffer + maximum + 1; // one past: the overrun that ends the subpacket
    for (;;) {
        // What the buffer holds, decoded in one sweep: the plain bytes and
        // the two-byte escapes of one control character.  The rest (frame
        // ends, ZRUB0/1, flow control, a ZDLE at the buffer's end) goes
        // through ZdleRead, which also waits for more.
        TransferBuffer& b = emdp->transferbuffer;
        const uint8_t* p = b.read;
        const uint8_t* const e = b.end;
        uint8_t* o = buffer + n;
        while (p < e && o < full) {
            const uint8_t c = *p;
            if (plain[c]) {
                *o++ = c;
                p++;
            } else if (c == ZDLE && p + 1 < e && (p[1] & 0x60) == 0x40) {
                *o++ = uint8_t(p[1] ^ 0x40);
                p += 2;
            } else {
                break;
            }
        }
        if (o != buffer + n) {
            RBZMabort = 0; // the last byte taken was not a CAN
            n = size_t(o - buffer);
            b.read = const_cast<uint8_t*>(p);
            if (b.read >= b.end)
                b.read = b.end = b.start;
            if (n > maximum)
                break;
            continue;
        }
        uint8_t c;
        int32_t r = ZdleRead(&c);
        if (r == 0) {
            buffer[n++] = c;
            if (n > maximum)
                break;
            continue;
        }
        if (r >= kGotFrameEnd) {
            *end = uint8_t(r - kGotFrameEnd);
            uint8_t c1, c2;
            int32_t r1 = ZdleRead(&c1);
            int32_t r2 = r1 == 0 ? ZdleRead(&c2) : r1;
            if (r1 || r2) {
                result = (r1 == kZTimeout || r2 == kZTimeout) ? kZTimeout : kZError;
                break;
            }
            uint16_t crc = crc16update(crc16(buffer, n), *end);
            crc = crc16update(crc16update(crc, c1), c2);
            result = crc == 0 ? kZOk : kZError;
            break;
        }
        result = r;
        break;
    }
    *length = n;
    if (doMonitor) {
        ztrace("Received %i bytes, end %s (error: %i)", int(n), zframeendname(*end).c_str(), int(result));
        ztracedump(buffer, std::min(n, maximum));
    }
    return result;
}

ZFileInfo zparsefileinfo(const uint8_t* data, size_t length)
{
    ZFileInfo f;
    size_t i = 0;
    while (i < length && data[i])
        f.name += char(data[i++]);
    i++; // the NUL
    size_t start = i;
    uint32_t len = 0;
    while (i < length && data[i] && data[i] != ' ')
        len = len * 10 + (data[i++] & 15);
    if (i > start) {
        f.length = len;
        f.haslength = true;
    }
    if (i < length && data[i] == ' ') {
        i++;
        start = i;
        uint32_t t = 0;
        while (i < length && data[i] && data[i] != ' ')
            t = t * 8 + (data[i++] & 15);
        if (i > start && i < length) {
            f.modtime = t;
            f.hastime = true;
        }
    }
    return f;
}
