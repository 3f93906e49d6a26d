// Basic toolbox types shared by every part of the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

using OSType = uint32_t; // four-character code, first character in the high byte
using ResType = uint32_t;
using OSErr = int16_t;
using OSStatus = int32_t;

constexpr OSType fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
        uint32_t(uint8_t(s[3]));
}

struct Point {
    int16_t v;
    int16_t h;
};

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// Length-prefixed (Pascal) strings: byte 0 is the length.
using Str255 = uint8_t[256];
using Str63 = uint8_t[64];
using Str31 = uint8_t[32];

// Common error codes (the toolbox's numbers, which stored data and callers expect).
enum : OSErr {
    noErr = 0,
    eofErr = -39,
    fnfErr = -43,
    dupFNErr = -48,
    opWrErr = -49,
    paramErr = -50,
    permErr = -54,
    ioErr = -36,
    bdNamErr = -37,
    memFullErr = -108,
    nilHandleErr = -109,
    dirNFErr = -120,
    userCanceledErr = -128,
    resNotFound = -192,
    resFNotFound = -193,
    addResFailed = -194,
    rmvResFailed = -196,
    resAttrErr = -198,
    mapReadErr = -199,
    eLenErr = -4940,
};
