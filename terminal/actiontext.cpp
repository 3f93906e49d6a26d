// The text form of Actions: actencode reads it, actdecode writes one Action.
#include "terminal/actiontext.h"

#include "config/above.h"
#include "config/strings.h"
#include "platform/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The 3270 key bytes 0x80..0x9A and their Actions.
constexpr Action ibmkeyactions[27] = {
    {'P', '1'}, {'P', '2'}, {'P', '3'}, {'P', 'E'}, {'M', 'N'}, {'P', 'C'}, {'A', 'R'}, {'M', '0'}, {'M', 'L'},
    {'M', 'U'}, {'M', 'D'}, {'M', 'R'}, {'M', '>'}, {'M', '<'}, {'A', 'I'}, {'A', 'D'}, {'A', 'X'}, {'A', 'E'},
    {'A', 'B'}, {'P', 0},   {'P', 128}, {'P', 129}, {'P', 130}, {'P', 131}, {'P', 132}, {'P', 133}, {'P', 'A'},
};

bool numericclass(uint8_t c)
{
    static const char list[] = "#$<>BDGLNSTUVXYZdglmnwz";
    // strchr also finds the list's terminating zero, so c is tested first; without that, class 0
    // would count as listed.
    return c == 0xA2 || (c && std::strchr(list, c));
}

void encodeerror(int16_t n, const char* fallback)
{
    if (actencodesilent)
        return;
    char text[160];
    // strncpy adds no terminator when the message fills the space, so a long one is cut at 159
    // characters and ended by hand.
    std::strncpy(text, configmessage(n, fallback), sizeof text - 1);
    text[sizeof text - 1] = 0;
    conf_dialogs.errortold(text);
}

// Three decimal digits at p (count bytes remain): 0..255, or -1 after the error.
int readddd(const uint8_t* p, int32_t remain)
{
    if (remain < 3) {
        encodeerror(190, "An escape or action is cut off at the end");
        return -1;
    }
    int v = 0;
    for (int i = 0; i < 3; i++) {
        if (p[i] < '0' || p[i] > '9') {
            encodeerror(170, "A three-digit escape holds a non-digit");
            return -1;
        }
        v = v * 10 + (p[i] - '0');
    }
    // Three digits can spell up to 999, but the value must fit one byte: 200 passes, 256 is
    // refused.
    if (v > 255) {
        encodeerror(171, "An escape is above 255");
        return -1;
    }
    return v;
}

// Where the digits of the escape being read start (-1: not in an escape),
// so that an editor can select the fault.
int32_t escapeat = -1;

// The escape at text[i]: «\\» a backslash, «\ddd» a byte; i moves past it.  -1 after the error.
int readescape(const uint8_t* text, int32_t length, int32_t& i)
{
    if (i + 1 >= length) {
        encodeerror(190, "An escape or action is cut off at the end");
        return -1;
    }
    if (text[i + 1] == '\\') {
        i += 2;
        return '\\';
    }
    // Only a failed escape leaves this set. In ab\2x5 the backslash is at 2, so escapeat is 3,
    // readddd stops at the x, and actencode selects 3 up to 6.
    escapeat = i + 1;
    int v = readddd(text + i + 1, length - (i + 1));
    if (v >= 0) {
        i += 4;
        escapeat = -1;
    }
    return v;
}

} // namespace

uint16_t actencodesilent;

namespace {

// Each pass writes one two-byte Action, so the result is even. With outsize 20 the loop runs while
// w is below 10, which gives at most five Actions; the rest of the text is dropped without an
// error.
int32_t encodetext(const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize, int16_t ibm)
{
    int32_t i = 0, w = 0;
    while (i < length && w < outsize - 10) {
        uint8_t c = text[i];
        uint8_t cls = ' ', value = c;
        if (ibm && c >= 0xD0) {
            cls = 'P';
            // 0xD0 gives 1 and 0xFF gives 48, the range that actdecode turns back into a single
            // byte.
            value = uint8_t(c - 0xCF);
            i++;
        } else if (ibm && c >= 0x80 && c <= 0x9A) {
            cls = ibmkeyactions[c - 0x80].cls;
            value = ibmkeyactions[c - 0x80].value;
            i++;
        } else if (c == '!') {
            if (i + 1 >= length) {
                encodeerror(190, "An escape or action is cut off at the end");
                return -1;
            }
            if (text[i + 1] == '!') {
                value = '!';
                i += 2;
            } else {
                i++;
                // Class and value are each a plain byte or an escape: !P\065 gives class P, value
                // 65. The class may use up the text, hence the second length test.
                int k = text[i] == '\\' ? readescape(text, length, i) : text[i++];
                if (k < 0)
                    return -1;
                cls = uint8_t(k);
                if (i >= length) {
                    encodeerror(190, "An escape or action is cut off at the end");
                    return -1;
                }
                int v = text[i] == '\\' ? readescape(text, length, i) : text[i++];
                if (v < 0)
                    return -1;
                value = uint8_t(v);
            }
        } else if (c == '\\') {
            int v = readescape(text, length, i);
            if (v < 0)
                return -1;
            value = uint8_t(v);
        } else {
            i++;
        }
        out[w++] = cls;
        out[w++] = value;
    }
    return w;
}

} // namespace

int32_t actencode(WindowPtr dialog, const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize, int16_t ibm)
{
    if (!text || length <= 0 || outsize <= 10)
        return 0;
    // The position is shared by the whole file, so each call starts and ends with it cleared; a
    // leftover could select the wrong text.
    escapeat = -1;
    const int32_t n = encodetext(text, length, out, outsize, ibm);
    // The editor shows the faulty escape selected in its text.
    if (n < 0 && dialog && escapeat >= 0 && isdialogwindow(dialog))
        selectdialogitemtext(dialog, 6, escapeat, std::min(escapeat + 3, length));
    escapeat = -1;
    return n;
}

int32_t asciitoact(const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize)
{
    if (!text || length <= 0 || outsize <= 10)
        return 0;
    int32_t w = 0;
    for (int32_t i = 0; i < length && w < outsize - 10; i++) {
        out[w++] = ' ';
        out[w++] = text[i];
    }
    return w;
}

int32_t hosttextactions(const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize, bool actiontext)
{
    if (!actiontext)
        return asciitoact(text, length, out, outsize);
    // Other callers report their errors through the same flag, so it is cleared straight after
    // this one call.
    actencodesilent = 1;
    const int32_t n = actencode(nullptr, text, length, out, outsize, 0);
    actencodesilent = 0;
    return n;
}

// Writes the form that encodetext reads back under the same ibm setting. The text is built in buf
// first, so out is untouched when it does not fit; the longest form, ! with two escapes, takes 9
// bytes.
int32_t actdecode(uint8_t* out, uint8_t* outend, Action a, int16_t ibm, int16_t raw)
{
    uint8_t buf[12];
    int n = 0;
    const uint8_t c = a.cls, v = a.value;
    auto ddd = [&](uint8_t x) {
        buf[n++] = '\\';
        dectrans(buf + n, x);
        n += 3;
    };
    if (c < 32) {
        buf[n++] = '!';
        ddd(c);
        ddd(v);
    } else if (c == ' ') {
        // A carriage return stays as it is in every mode. Zero is always escaped, other controls
        // only when neither ibm nor raw is set. With ibm, values from 128 up are escaped because
        // encodetext could take the bare bytes for 3270 keys.
        if (v == 13)
            buf[n++] = v;
        else if (v == 0 || (v < 32 && !ibm && !raw))
            ddd(v);
        else if (v == '\\') {
            buf[n++] = '\\';
            buf[n++] = '\\';
        } else if (v == '!') {
            buf[n++] = '!';
            buf[n++] = '!';
        } else if (ibm && v >= 128)
            ddd(v);
        else
            buf[n++] = v;
    } else {
        bool single = false;
        if (ibm) {
            if (c == 'P' && v >= 1 && v <= 48) {
                // encodetext undoes this by subtracting 0xCF: value 5 becomes 0xD4 and comes back
                // as 5.
                buf[n++] = uint8_t(0xCF + v);
                single = true;
            } else {
                for (int k = 0; k < 27; k++)
                    if (ibmkeyactions[k].cls == c && ibmkeyactions[k].value == v) {
                        buf[n++] = uint8_t(0x80 + k);
                        single = true;
                        break;
                    }
            }
        }
        if (!single) {
            buf[n++] = '!';
            // The class byte stands as itself unless it would read as another form.
            if (c == '!' || c == '\\')
                ddd(c);
            else
                buf[n++] = c;
            // Without ibm every P value is written in digits, so 100 gives !P\100; with ibm it
            // goes out as the raw byte, !Pd.
            if (numericclass(c) || (c == 'P' && (!ibm || v > 153)))
                ddd(v);
            else if (v == '\\') {
                buf[n++] = '\\';
                buf[n++] = '\\';
            } else if (ibm && v >= 128)
                ddd(v);
            else
                buf[n++] = v;
        }
    }
    if (!out || !outend || outend - out < n) {
        encodeerror(189, "No room for the decoded text");
        return -1;
    }
    std::memcpy(out, buf, size_t(n));
    return n;
}

int32_t actencodewhole(WindowPtr dialog, const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize,
                       int16_t ibm)
{
    if (!text || length <= 0)
        return 0;
    // Every text byte gives at most one Action: room for all of them, then the limit.
    std::vector<uint8_t> all(size_t(length) * 2 + 16);
    // The scratch size rules out a cut: three bytes of text get 22 bytes, the loop may run while w
    // is below 12, and three Actions need only 6.
    int32_t n = actencode(dialog, text, length, all.data(), int32_t(all.size()), ibm);
    if (n < 0)
        return -1;
    // With outsize 210 the limit is 200 bytes: 100 Actions pass, 101 need 202 and are refused with
    // out unchanged.
    if (n > outsize - 10) {
        char message[128];
        std::snprintf(message, sizeof message, "The macro is longer than %d actions; it was not stored",
                      int(outsize > 10 ? (outsize - 10) / 2 : 0));
        encodeerror(-1, message);
        return -1;
    }
    std::memcpy(out, all.data(), size_t(n));
    return n;
}
