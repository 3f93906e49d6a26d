// FT3270: the packet file transfer that a partner program on the host drives,
// inside TN3270 records or as a character stream in VT and H19 sessions.
#pragma once
#include "transfer/ft3270state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SessionRecord;

// Sizes of the work areas.
constexpr size_t kFtRawArea = 4090;  // a received payload
constexpr size_t kFtShortArea = 20;  // a received payload while this side sends a file
constexpr size_t kFtPackArea = 181;  // packed data
constexpr size_t kFtDataArea = 2010; // a decoded packet
constexpr size_t kFtReplyArea = 6;   // a decoded packet while this side sends a file
constexpr uint16_t kFtStreamPacket = 150;
constexpr uint16_t kFtRecordPacket = 2000;

// Results of decoding a packet.
enum FtDecodeResult : int {
    kFtDecoded = 0,
    kFtBadLength = 1, // the declared length is not the length received, or it does not fit
    kFtBadChecksum = 2,
    kFtNoData = 3, // nothing (or a bad escape) came out of it
};

// ---- the packet codec (no session state) ----

// The one's-complement sum of the payload followed by a NUL, read as 16-bit
// words, first byte high (not complemented).
uint16_t ftsum(const uint8_t* payload, size_t n);
// Appends the escaped form of the bytes.
void ftescape(const uint8_t* in, size_t n, std::vector<uint8_t>& out);
// Replaces `out` with the unescaped bytes; false on an escape with no meaning
// or when more than `cap` bytes would result.
bool ftunescape(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t cap);
// Appends the 7-bit packed form: groups of seven bytes, each followed by the bits 7.
void ftpack7(const uint8_t* in, size_t n, std::vector<uint8_t>& out);
// Replaces `out` with the unpacked bytes; false when more than `cap` would result.
bool ftunpack7(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t cap);
// The four characters of a 16-bit value (0x40 | each nibble, high first) and back.
void ftnibbles(uint16_t v, uint8_t out[4]);
uint16_t ftnibblevalue(const uint8_t c[4]);
// A whole packet without its framing: length, checksum, payload.
std::vector<uint8_t> ftencode(const uint8_t* data, size_t n, bool pack, bool mark);
// Decodes a payload with its eight header characters into `out` (at most `cap` bytes).
int ftdecode(const uint8_t head[8], const uint8_t* payload, size_t n, bool packed, std::vector<uint8_t>& out,
             size_t cap);

// The host's name made a single leaf of the download folder: translated
// through `table` (when given), '/' becoming ':', control bytes '_', in
// UTF-8.  False for "", "." and "..", and a name too long for a folder.
bool ftlocalname(const uint8_t* host, size_t n, const uint8_t* table, std::string& out);

// ---- the transfer of the current session ----

// Whether a host may start FT3270 in the session: only while the global
// setting `ft3270hoststart` is on (off unless the person turns it on).
bool ft3270allowed(const SessionRecord* s);
// The session's FT3270 state (made on first use, gone when its connection closes).
Ft3270State& ft3270of(SessionRecord* s);
// The character after ESC ESC; each character of the swallow state; each packet character.
void cft(uint8_t c);
void cft2();
void c19ft(uint8_t c);
// A byte in one of the interpreter's FT3270 states, to the one of those that takes it.
void ft3270byte(uint16_t state, uint8_t c);
// A TN3270 record while FT3270 runs.
void tnft(const uint8_t* record, size_t count);
// Resets the state for a start in TN3270 records; the start reply (20, 21, or 126).
uint8_t ftinit(uint8_t modechar, bool charstream);
// The TN3270 interpreter's hook for a host's announcement: where the session
// allows it, the start is answered in one record and the transfer takes the
// records that follow (null).  Otherwise the status-line text of the cause:
// the setting is off (nothing sent), or no memory (the refusal is sent).
const char* ft_check(SessionRecord* s, uint8_t modechar);
// What a refused start says while the setting is off.
extern const char kFt3270OffText[];
// What a start refused for want of memory says in a VT or H19 session.
extern const char kFt3270NoMemoryText[];
void ft_header();
void ft_trailer();
// Encodes and sends one packet.
void ft_upload(const uint8_t* data, size_t n);
// The decoded packet `p` of `n` bytes (type first).
void ft3270(const uint8_t* p, size_t n);
// The cancel key.
void ft_usr();
// Ends the transfer: the local file closed (a partial download removed).
void ft3270done();
// The session's connection is gone: its transfer ended and its state let go.
void ft3270forget(SessionRecord* s);

// The progress pie in the current session's terminal window: drawn empty
// once the file is agreed, filled for the bytes so far, erased at the end
// (the window's update draws it again with arcrefresh).
void arcinit();
void byte_out(uint32_t sofar);
void arcerase();

// Asks the person a yes-or-no question about the transfer: 1 yes; tests replace it.
extern int32_t (*ft3270ask)(const char* question);
