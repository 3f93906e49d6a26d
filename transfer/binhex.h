// BinHex 4.0: a file's name, type, creator, flags and both forks as 7-bit text.
#pragma once
#include "platform/files.h"
#include "platform/types.h"
#include "transfer/macbinary.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern const char BinHexTable[65];
extern const char kBinHexBanner[]; // "(This file must be converted with BinHex 4.0)"

// The coded output of one file, gathered in `out` and written by the caller.
struct BinHexEncoder {
    std::string out;
    uint8_t State86 = 0;   // position in the current 3-byte group
    uint8_t SavedBits = 0; // bits of the group not yet written, shifted into place
    uint8_t LineLength = 0;
    uint16_t crc = 0;
    int previous = -1; // the byte a run repeats (-1 at a fork's start)
    int repeats = 0;
};

// The banner lines and the opening ':'.
void bxbegin(BinHexEncoder* e);
// One byte into the coded stream (six-bit characters and line breaks only).
void BXencode(BinHexEncoder* e, uint8_t byte);
// The header section with its CRC.
void bxheader(BinHexEncoder* e, const MacBinaryInfo& h);
// Bytes of a fork (run-length coded, CRC kept); bxforkend closes the fork with its CRC.
void bxfork(BinHexEncoder* e, const uint8_t* data, size_t length);
void bxforkend(BinHexEncoder* e);
// Completes the last group and appends ":" CR LF.
void bxend(BinHexEncoder* e);
// The whole text of a file held in memory.
std::string binhexencode(const MacBinaryInfo& h, const std::string& data, const std::string& rsrc);

// Writes the BinHex text of a file into `out`; 0 or the File Manager error.
OSErr SendBinHex(int16_t vol, int32_t dir, const uint8_t* name, FILE* out);
// Encodes a file into a new file of the program's private temporary folder:
// tname (in: the wanted name; out: cut to 25 characters, ".hqx" appended
// unless it holds it), *tvol and *tdir name it.  0; 1 when the encoding
// failed; -1 when the file could not be made.
int32_t Convert2BinHex(int16_t svol, int32_t sdir, const uint8_t* sname, int16_t* tvol, int32_t* tdir, uint8_t* tname);

// Reading BinHex text from a stream.
struct BinHexDecoder {
    FILE* ifp = nullptr;
    uint8_t obuf[3] = {0};
    int op = 0, oend = 0;
    bool ended = false; // the coded data ended (':', end of file or a foreign character)
    int repeat = 0;     // copies of `last` still to hand out
    int last = -1;
    uint16_t crc = 0;
    MacBinaryInfo mh;
    int qformat = 0; // 0 '#' line, 1 ':' line, 2 end of file
};

// The next segment's header: 0 ready in d->mh, -1 at the end of the file.
// `report` (may be null) is told of skipped segments: 433 older format, 436 bad header CRC.
int setup_files(BinHexDecoder* d, void (*report)(int16_t message, const MacBinaryInfo& h));
// One header: 0 its CRC matched, 3 not.
int do_q_header(BinHexDecoder* d);
// One fork of `length` bytes into the file `out` or, when it is null, into
// `mem` (may be null too: only checked): 0; 2 the data ended early; 3 CRC
// mismatch or write error.
int do_q_fork(BinHexDecoder* d, uint32_t length, FILE* out, std::string* mem);
// The next decoded byte, or -1 at the end of the data.
int getq(BinHexDecoder* d);

// Decodes every segment of a received BinHex file of the current session's
// download folder; 0, or -1 when it cannot be opened.
int32_t binhexdecode(const uint8_t* name);

// Watching a text stream for the banner followed by a line end, across runs.
struct BinHexBanner {
    int binhexindex = 0; // banner characters matched so far (45: the line end is next)
};
// 1 at the CR or LF that follows the whole banner, else 0; `*at` the offset
// in this run just past that line end.
int binhexbannerscan(BinHexBanner* b, const uint8_t* bytes, size_t count, size_t* at = nullptr);
