// The length-prefixed string formatter of the transfer texts.
#include "textwin/formatstr.h"

#include <cstdio>

namespace {

// Expands a format into a length-prefixed string, one conversion at a time. FormatStr walks the
// format, takes the arguments in order and hands most values to padded, which writes through Out;
// plain characters and the a conversion go to Out directly. Out counts the bytes in n and drops
// those past 255, so dest needs 256 bytes and a long result is cut.
struct Out {
    uint8_t* dest;
    int n = 0;
    void addbyte(uint8_t c)
    {
        if (n < 255)
            dest[1 + n++] = c;
    }
    void pad(int count, uint8_t c)
    {
        for (int i = 0; i < count; i++)
            addbyte(c);
    }
};

// The value text with its padding on the chosen side.
void padded(Out& o, const uint8_t* text, int len, int width, bool left, uint8_t padc)
{
    int gap = width > len ? width - len : 0;
    if (!left)
        o.pad(gap, padc);
    for (int i = 0; i < len; i++)
        o.addbyte(text[i]);
    if (left)
        o.pad(gap, padc);
}

} // namespace

uint8_t* FormatStr(uint8_t* dest, const uint8_t* format, const FormatArg* args, size_t count)
{
    Out o{dest};
    size_t used = 0;
    // An argument is used up even when its kind does not fit the conversion, so later conversions
    // keep their places.
    auto next = [&]() -> const FormatArg* { return used < count ? &args[used++] : nullptr; };
    int flen = format ? format[0] : 0;
    for (int i = 1; i <= flen; i++) {
        uint8_t c = format[i];
        if (c != '%') {
            o.addbyte(c);
            continue;
        }
        if (++i > flen)
            break;
        bool left = false;
        if (format[i] == '-') {
            left = true;
            if (++i > flen)
                break;
        }
        // The 0 is not skipped but read again as a width digit: %05i with 42 gives padc '0' and
        // width 5, so three zeros go in front and the result is 00042.
        uint8_t padc = format[i] == '0' ? '0' : ' ';
        int width = 0;
        while (i <= flen && format[i] >= '0' && format[i] <= '9') {
            if (width < 1000) // wider than any result: the cap stops the output anyway
                width = width * 10 + (format[i] - '0');
            i++;
        }
        if (i > flen)
            break;
        uint8_t conv = format[i];
        switch (conv) {
        case 's': {
            const FormatArg* a = next();
            const uint8_t* p = a && a->kind == FormatArg::pstring ? a->text : nullptr;
            padded(o, p ? p + 1 : nullptr, p ? p[0] : 0, width, left, padc);
            break;
        }
        case 'a': {
            const FormatArg* a = next();
            // No length or terminator is looked at: the text must hold width readable bytes, and
            // without a width nothing is copied.
            if (a && a->kind != FormatArg::number && a->text)
                for (int k = 0; k < width; k++)
                    o.addbyte(a->text[k]);
            break;
        }
        case 'c': {
            const FormatArg* a = next();
            uint8_t ch = a && a->kind == FormatArg::number ? uint8_t(a->value) : 0;
            padded(o, &ch, a && a->kind == FormatArg::number ? 1 : 0, width, left, padc);
            break;
        }
        case 'i':
        case 'l': {
            const FormatArg* a = next();
            char digits[16];
            int len = std::snprintf(digits, sizeof digits, "%ld",
                                    long(a && a->kind == FormatArg::number ? a->value : 0));
            padded(o, reinterpret_cast<const uint8_t*>(digits), len, width, left, padc);
            break;
        }
        default:
            // A flag or width before such a character is dropped, and no argument is used.
            o.addbyte(conv);
        }
    }
    dest[0] = uint8_t(o.n);
    return dest;
}
