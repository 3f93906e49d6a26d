// MacBinary II: a file's name, Finder info and both forks as one byte stream.
//
// A stream reads an existing file as MacBinary (the senders) or writes a
// MacBinary stream into a new file (the receivers).  One stream exists at a
// time; `MacBinFile` is it, null when none.  File errors are the File
// Manager's codes (0, eofErr at the stream end, memFullErr).
#pragma once
#include "platform/files.h"
#include "platform/types.h"

#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kMacBinaryHeader = 128;
constexpr OSType kMacBinaryType = fourcc("kR_B"); // MacBinary files and decoders' temporaries

struct MacBinaryStream {
    FileSpec file;
    FILE* fork = nullptr;    // the data fork while the position is inside it
    bool inresource = false; // the resource fork is open (held in `resource`)
    bool writing = false;
    uint32_t dataLength = 0;
    uint32_t resourceLength = 0;
    uint32_t position = 0; // offset in the stream of the next byte
    uint8_t header[kMacBinaryHeader] = {0};
    std::string resource; // the resource fork: all of it when reading, what has come when writing
    size_t resourceat = 0;
};
extern MacBinaryStream* MacBinFile;

// The rounded-up length of a fork in the stream (a multiple of 128).
inline uint32_t macbinarypadded(uint32_t n)
{
    return (n + 127u) & ~127u;
}
// The whole stream's length for the two fork lengths.
inline uint64_t macbinarylength(uint32_t data, uint32_t rsrc)
{
    return kMacBinaryHeader + uint64_t(macbinarypadded(data)) + macbinarypadded(rsrc);
}

// What a header says about its file.
struct MacBinaryInfo {
    Str63 name = {0};
    OSType type = 0;
    OSType creator = 0;
    uint16_t flags = 0; // high byte from 73, low byte from 101
    uint32_t dataLength = 0;
    uint32_t resourceLength = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
};

// The header the program writes for a file.
void macbinarymakeheader(const MacBinaryInfo& info, uint8_t header[kMacBinaryHeader]);
// The version of a block (2 MacBinary II, 1 MacBinary I) and its contents; 0
// when it is no MacBinary header.  Does not look at the session's options.
int16_t macbinaryversion(const uint8_t block[kMacBinaryHeader], MacBinaryInfo* info);

// The header of an existing file, and its fork lengths.
OSErr InitMacBinary(int16_t vol, int32_t dir, const uint8_t* name, uint8_t header[kMacBinaryHeader], uint32_t* datalen,
                    uint32_t* rsrclen);
// 0, 1 when a stream is open already, 2 without memory, or the catalog error.
OSErr BinOpenRead(int16_t vol, int32_t dir, const uint8_t* name);
// The current session's check of a received block: refused (0) while the
// session does not decode received MacBinary files.  Outputs as the header says.
int16_t BinCheckHeader(const uint8_t block[kMacBinaryHeader], uint8_t* name, uint32_t* datalen, uint32_t* rsrclen,
                       OSType* creator, OSType* type);
// A stream for writing into a file the caller has created; 0, 1 or 2 as BinOpenRead.
OSErr BinOpenWrite(int16_t vol, int32_t dir, const uint8_t* name, const uint8_t header[kMacBinaryHeader]);
// Up to *count bytes of the stream; *count becomes what was delivered.
// eofErr at the stream end, 1 without a stream.
OSErr BinRead(uint32_t* count, uint8_t* buffer);
// Consumes *count bytes of a stream, writing the fork bytes (bytes past the
// end are ignored and *count becomes 0 for them).  1 without a stream.
OSErr BinWrite(uint32_t* count, const uint8_t* buffer);
// Closes the stream's open fork and releases it.  For a written stream the
// resource fork goes to the file's sidecar first; its error is returned.
OSErr BinClose();
// Type, creator, Finder flags and dates of a finished file from its header.
OSErr SetupMacBinary(const uint8_t header[kMacBinaryHeader], int16_t vol, int32_t dir, const uint8_t* name);
// The rest of an open file through the stream; memFullErr, the write or read error, or 0.
OSErr CopyFile(FILE* from);

// Encodes a file as MacBinary into a new file of the program's private
// temporary folder (never into the user's folders): *tvol, *tdir and tname
// (in: the wanted name; out: the name cut to 25 characters, with ".bin"
// unless it holds it) name the result.  0 or the first error.
OSErr Convert2Bin(int16_t svol, int32_t sdir, const uint8_t* sname, int16_t* tvol, int32_t* tdir, uint8_t* tname);
