// Length-prefixed strings formatted from a length-prefixed format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// One argument of FormatStr: a 32-bit number, a length-prefixed string (s) or
// raw characters (a).  A conversion whose argument is missing or of the other
// sort prints nothing (a number prints as 0), so a wrong call is never a read
// out of bounds.
struct FormatArg {
    enum Kind : uint8_t { number, pstring, chars } kind;
    int32_t value = 0;
    const uint8_t* text = nullptr;
    FormatArg(int32_t v) : kind(number), value(v) { }
    FormatArg(const uint8_t* p) : kind(pstring), text(p) { }
    // Characters for the a conversion (exactly the width is copied).
    static FormatArg characters(const void* p)
    {
        FormatArg a(static_cast<const uint8_t*>(p));
        a.kind = chars;
        return a;
    }
};

// Writes the expansion of `format` into dest (a Str255) and returns dest.
// Conversions: %[-][0][width] then s (length-prefixed string), a (width
// characters), c (a character), i or l (a signed 32-bit number); any other
// character stands for itself ("%%" is "%").  At most 255 characters.
uint8_t* FormatStr(uint8_t* dest, const uint8_t* format, const FormatArg* args, size_t count);
inline uint8_t* FormatStr(uint8_t* dest, const uint8_t* format, std::initializer_list<FormatArg> args)
{
    return FormatStr(dest, format, args.begin(), args.size());
}
