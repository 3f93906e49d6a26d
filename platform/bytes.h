// One reader and one writer for big-endian records and peer bytes.
//
// A ByteReader is a cursor over a span of bytes with a sticky failure: every
// read checks what remains; a read that does not fit leaves the reader failed,
// consumes nothing and answers zeros (or an empty string).  Callers read a
// whole record and test `br_ok` once at the end.  No Qt here: the resource
// compiler and the fuzz targets link this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ByteReader {
    const uint8_t* p = nullptr;
    size_t n = 0;  // bytes in the span
    size_t at = 0; // cursor
    bool failed = false;
};

ByteReader br_make(const void* p, size_t n);
inline ByteReader br_make(const std::string& s)
{
    return br_make(s.data(), s.size());
}

inline bool br_ok(const ByteReader& r)
{
    return !r.failed;
}
inline size_t br_left(const ByteReader& r)
{
    return r.failed ? 0 : r.n - r.at;
}
inline size_t br_pos(const ByteReader& r)
{
    return r.at;
}
// True when `len` bytes remain (does not fail the reader).
inline bool br_has(const ByteReader& r, size_t len)
{
    return !r.failed && len <= r.n - r.at;
}

// Move the cursor to an absolute offset; past the end fails.
void br_seek(ByteReader& r, size_t at);
void br_skip(ByteReader& r, size_t len);
// The `len` bytes at offset `at` of r's span as a reader of their own, with
// its cursor at their start; failed when they do not fit (or r has failed).
ByteReader br_sub(const ByteReader& r, size_t at, size_t len);

uint8_t br_u8(ByteReader& r);
uint16_t br_u16(ByteReader& r);
uint32_t br_u24(ByteReader& r);
uint32_t br_u32(ByteReader& r);
uint16_t br_u16le(ByteReader& r);
uint32_t br_u32le(ByteReader& r);
inline int16_t br_s16(ByteReader& r)
{
    return int16_t(br_u16(r));
}
inline int32_t br_s32(ByteReader& r)
{
    return int32_t(br_u32(r));
}

// `len` raw bytes; on failure `out` is left zero-filled.
bool br_bytes(ByteReader& r, void* out, size_t len);
// A pointer to `len` bytes in place (null on failure); the cursor moves past them.
const uint8_t* br_span(ByteReader& r, size_t len);
std::string br_string(ByteReader& r, size_t len);
// A length byte and that many bytes (a Pascal string), bounded by the span.
std::string br_pstring(ByteReader& r);
// A big-endian u32 length and that many bytes (the SSH string); lengths above
// `cap` fail the reader.
std::string br_string32(ByteReader& r, size_t cap = SIZE_MAX);

// Fixed-offset reads that leave the cursor alone: `dflt` when out of range.
uint8_t br_u8at(const ByteReader& r, size_t at, uint8_t dflt = 0);
uint16_t br_u16at(const ByteReader& r, size_t at, uint16_t dflt = 0);
uint32_t br_u24at(const ByteReader& r, size_t at, uint32_t dflt = 0);
uint32_t br_u32at(const ByteReader& r, size_t at, uint32_t dflt = 0);

// The writer appends to a byte string.
void bw_u8(std::string& s, uint8_t v);
void bw_u16(std::string& s, uint16_t v);
void bw_u24(std::string& s, uint32_t v);
void bw_u32(std::string& s, uint32_t v);
void bw_bytes(std::string& s, const void* p, size_t len);
// A Pascal string: at most 255 bytes of `v`.
void bw_pstring(std::string& s, const std::string& v);
void bw_string32(std::string& s, const std::string& v);

// Fixed-width stores into a caller's buffer.
inline void be_put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void be_put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint16_t be_get16(const uint8_t* p)
{
    return uint16_t((uint16_t(p[0]) << 8) | p[1]);
}
inline uint32_t be_get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
// Little-endian words, for the formats that store them so (MD5, SSH-1 Blowfish).
inline void le_put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t le_get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
