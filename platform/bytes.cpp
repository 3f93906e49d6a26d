// The bounded big-endian reader and its writer.
#include "platform/bytes.h"

#include <cstring>

// Sequential reads get their bytes through take, which checks the remaining span before it moves
// the cursor; once failed is set, later reads answer zeros or empty strings without touching the
// bytes. The fixed-offset reads use fits instead and ignore that flag, so they still work on a
// failed reader. The writers append the most significant byte first, the wider ones built from the
// narrower.
ByteReader br_make(const void* p, size_t n)
{
    ByteReader r;
    r.p = static_cast<const uint8_t*>(p);
    // A null pointer becomes an empty span, so reading a byte or more fails instead of
    // dereferencing it.
    r.n = p ? n : 0;
    return r;
}

namespace {

// Claims `len` bytes at the cursor: their start, or null (and the reader failed).
const uint8_t* take(ByteReader& r, size_t len)
{
    if (!br_has(r, len)) {
        r.failed = true;
        return nullptr;
    }
    const uint8_t* q = r.p + r.at;
    r.at += len;
    return q;
}

bool fits(const ByteReader& r, size_t at, size_t len)
{
    // Subtracts because at + len could wrap. With n 10 and at 8, a len of 2 fits and 3 does not;
    // at <= r.n must come first or the subtraction would underflow.
    return at <= r.n && len <= r.n - at;
}

} // namespace

void br_seek(ByteReader& r, size_t at)
{
    // Seeking to exactly n is allowed and leaves nothing to read; a seek cannot revive a failed
    // reader.
    if (r.failed || at > r.n)
        r.failed = true;
    else
        r.at = at;
}

void br_skip(ByteReader& r, size_t len)
{
    take(r, len);
}

ByteReader br_sub(const ByteReader& r, size_t at, size_t len)
{
    ByteReader sub;
    if (r.failed || !fits(r, at, len)) {
        // The failure stays in the returned reader and r is unchanged, so callers must test both.
        sub.failed = true;
        return sub;
    }
    return br_make(r.p + at, len);
}

uint8_t br_u8(ByteReader& r)
{
    const uint8_t* q = take(r, 1);
    return q ? q[0] : 0;
}

uint16_t br_u16(ByteReader& r)
{
    const uint8_t* q = take(r, 2);
    return q ? be_get16(q) : 0;
}

uint32_t br_u24(ByteReader& r)
{
    const uint8_t* q = take(r, 3);
    return q ? (uint32_t(q[0]) << 16) | (uint32_t(q[1]) << 8) | q[2] : 0;
}

uint32_t br_u32(ByteReader& r)
{
    const uint8_t* q = take(r, 4);
    return q ? be_get32(q) : 0;
}

uint16_t br_u16le(ByteReader& r)
{
    const uint8_t* q = take(r, 2);
    return q ? uint16_t(q[0] | (uint16_t(q[1]) << 8)) : 0;
}

uint32_t br_u32le(ByteReader& r)
{
    const uint8_t* q = take(r, 4);
    return q ? le_get32(q) : 0;
}

bool br_bytes(ByteReader& r, void* out, size_t len)
{
    const uint8_t* q = take(r, len);
    if (!q) {
        if (out && len)
            std::memset(out, 0, len);
        return false;
    }
    if (len)
        std::memcpy(out, q, len);
    return true;
}

const uint8_t* br_span(ByteReader& r, size_t len)
{
    return take(r, len);
}

std::string br_string(ByteReader& r, size_t len)
{
    const uint8_t* q = take(r, len);
    return q ? std::string(reinterpret_cast<const char*>(q), len) : std::string();
}

std::string br_pstring(ByteReader& r)
{
    // Kept so that a refused string gives back its length byte: for 05 41 42 the length is 5 but
    // two bytes remain, and the cursor returns to the 05.
    size_t mark = r.at;
    uint8_t len = br_u8(r);
    if (!br_has(r, len)) {
        r.at = mark;
        r.failed = true;
        return {};
    }
    return br_string(r, len);
}

std::string br_string32(ByteReader& r, size_t cap)
{
    size_t mark = r.at;
    uint32_t len = br_u32(r);
    // Checked before a string is built, so an oversized length allocates nothing.
    if (r.failed || len > cap || !br_has(r, len)) {
        r.at = mark;
        r.failed = true;
        return {};
    }
    return br_string(r, len);
}

uint8_t br_u8at(const ByteReader& r, size_t at, uint8_t dflt)
{
    return fits(r, at, 1) ? r.p[at] : dflt;
}

uint16_t br_u16at(const ByteReader& r, size_t at, uint16_t dflt)
{
    return fits(r, at, 2) ? be_get16(r.p + at) : dflt;
}

uint32_t br_u24at(const ByteReader& r, size_t at, uint32_t dflt)
{
    return fits(r, at, 3) ? (uint32_t(r.p[at]) << 16) | (uint32_t(r.p[at + 1]) << 8) | r.p[at + 2] : dflt;
}

uint32_t br_u32at(const ByteReader& r, size_t at, uint32_t dflt)
{
    return fits(r, at, 4) ? be_get32(r.p + at) : dflt;
}

void bw_u8(std::string& s, uint8_t v)
{
    s += char(v);
}

void bw_u16(std::string& s, uint16_t v)
{
    s += char(v >> 8);
    s += char(v);
}

void bw_u24(std::string& s, uint32_t v)
{
    // The top eight bits of v are dropped: 0x12345678 is written as 34 56 78.
    s += char(v >> 16);
    bw_u16(s, uint16_t(v));
}

void bw_u32(std::string& s, uint32_t v)
{
    bw_u16(s, uint16_t(v >> 16));
    bw_u16(s, uint16_t(v));
}

void bw_bytes(std::string& s, const void* p, size_t len)
{
    if (len)
        s.append(static_cast<const char*>(p), len);
}

void bw_pstring(std::string& s, const std::string& v)
{
    // The length must fit one byte, so 300 bytes are written as FF and the first 255.
    size_t len = v.size() > 255 ? 255 : v.size();
    bw_u8(s, uint8_t(len));
    s.append(v, 0, len);
}

void bw_string32(std::string& s, const std::string& v)
{
    bw_u32(s, uint32_t(v.size()));
    s += v;
}
