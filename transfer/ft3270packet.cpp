// FT3270 packets: escaping, 7-bit packing, the checksum, the header
// characters, and the two receivers (TN3270 records, the character stream).
#include "transfer/ft3270.h"

#include "core/session.h"
#include "core/toolbox.h"
#include "platform/macroman.h"
#include "telnet/telnet.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes that never travel unescaped, sent as '~' and 0x40 plus their index.
constexpr uint8_t kFtTable[7] = {0x02, 0x07, 0x0D, 0x11, 0x13, 0x7F, 0xFF};
// What '~' and a character mean, by the character's low four bits; the
// partner uses both halves.  12 to 15 mean nothing.
constexpr uint8_t kFtInputTable[12] = {0x02, 0x11, 0x13, 0x7F, 0xFF, 0x02, 0x07, 0x0D, 0x11, 0x13, 0x7F, 0xFF};
constexpr uint8_t kTilde = '~';
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kRejected = 'k';

Ft3270State& ftstate()
{
    return ft3270of(emdp);
}

bool charstream()
{
    return ftstate().flags & kFtCharStream;
}

// Whether the packet this side sends is packed, and whether its first
// length character says so.
bool sendpacked(const uint8_t* data, size_t n, bool* mark)
{
    const Ft3270State& st = ftstate();
    *mark = false;
    // In mode 20 the length carries no mark: packing depends only on kFt8Bit, which ft_process
    // sets once an unpacked packet has come in.
    if (st.modechar == 20)
        return !(st.flags & kFt8Bit);
    if (!(st.flags & kFtNegotiated))
        return *mark = true;
    if (!charstream())
        return false;
    // A character stream decides packet by packet: a single byte with its high bit set packs and
    // marks the whole packet.
    return *mark = std::any_of(data, data + n, [](uint8_t b) { return b & 0x80; });
}

// Until the file is agreed a packet counts as packed; after that, records count as unpacked. The
// mark, 0x20, lies above the four value bits, so ftnibblevalue reads the same length with or
// without it.
bool receivepacked(uint8_t firstlength)
{
    const Ft3270State& st = ftstate();
    if (!(st.flags & kFtNegotiated))
        return true;
    if (st.modechar == 20)
        return charstream() && !(st.flags & kFtText);
    return charstream() && (firstlength & 0x20);
}

void putpacketbyte(uint8_t b)
{
    if (emdp->transport.putbyte)
        emdp->transport.putbyte(b);
}

// Decodes the payload in the raw area and hands the packet on; a kFtDecodeResult.
int ft_process()
{
    Ft3270State& st = ftstate();
    const bool sendingfile = (st.flags & kFtNegotiated) && !(st.flags & kFtReceiving);
    const size_t rawcap = sendingfile ? kFtShortArea : kFtRawArea;
    // rawlen can exceed what raw holds, since both receivers go on counting once the area is full.
    // This test must come before ftdecode, which reads rawlen bytes from raw.
    if (st.rawlen > rawcap)
        return kFtBadLength;
    const bool packed = receivepacked(st.head[0]);
    if (!packed)
        st.flags |= kFt8Bit;
    const int r = ftdecode(st.head, st.raw.data(), st.rawlen, packed, st.data,
                           sendingfile ? kFtShortArea : kFtDataArea);
    if (r != kFtDecoded)
        return r;
    // A packet holds at least its type and the byte after it.
    if (st.data.size() < 2)
        return kFtNoData;
    ft3270(st.data.data(), st.data.size());
    return kFtDecoded;
}

// A packet that could not be read: 'k', and the transfer ends at the next one.
void rejectpacket()
{
    Ft3270State& st = ftstate();
    ft_upload(&kRejected, 1);
    st.flags |= kFtFinishing;
}

} // namespace

// Sums big-endian 16-bit words; a last odd byte becomes the high half of a word. Bytes 01 02 03
// give 0x0102 and 0x0300.
uint16_t ftsum(const uint8_t* payload, size_t n)
{
    std::vector<uint16_t> words((n + 1) / 2);
    for (size_t i = 0; i < words.size(); i++) {
        const uint8_t hi = payload[2 * i];
        const uint8_t lo = 2 * i + 1 < n ? payload[2 * i + 1] : 0;
        words[i] = uint16_t(hi << 8 | lo);
    }
    return uint16_t(cksum(words.data(), int32_t(words.size())));
}

// 0x0D, at index 2 of the table, goes out as '~' 0x42, and '~' itself is doubled, so the output
// can reach twice the input's length.
void ftescape(const uint8_t* in, size_t n, std::vector<uint8_t>& out)
{
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = in[i];
        const uint8_t* hit = std::find(kFtTable, kFtTable + sizeof kFtTable, b);
        if (b == kTilde) {
            out.push_back(kTilde);
            out.push_back(kTilde);
        } else if (hit != kFtTable + sizeof kFtTable) {
            out.push_back(kTilde);
            out.push_back(uint8_t(0x40 + (hit - kFtTable)));
        } else {
            out.push_back(b);
        }
    }
}

// False for a '~' with nothing after it, a code outside the table, or more than cap bytes; out
// then holds the part decoded so far.
bool ftunescape(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t cap)
{
    out.clear();
    for (size_t i = 0; i < n; i++) {
        uint8_t b = in[i];
        if (b == kTilde) {
            if (++i == n)
                return false;
            const uint8_t c = in[i];
            // '~' is 0x7E, whose low four bits are 14, outside the table, so the doubled form has
            // to be tested first.
            if (c == kTilde)
                b = kTilde;
            else if ((c & 0x0F) < sizeof kFtInputTable)
                b = kFtInputTable[c & 0x0F];
            else
                return false;
        }
        if (out.size() == cap)
            return false;
        out.push_back(b);
    }
    return true;
}

// Each group of up to seven bytes is followed by one that collects their high bits, bit 0 for the
// first byte: C1 05 becomes 41 05 01.
void ftpack7(const uint8_t* in, size_t n, std::vector<uint8_t>& out)
{
    for (size_t g = 0; g < n; g += 7) {
        const size_t k = std::min<size_t>(7, n - g);
        uint8_t bits = 0;
        for (size_t i = 0; i < k; i++) {
            out.push_back(in[g + i] & 0x7F);
            bits |= uint8_t((in[g + i] >> 7) << i);
        }
        out.push_back(bits);
    }
}

bool ftunpack7(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t cap)
{
    out.clear();
    for (size_t g = 0; g < n; g += 8) {
        // The last byte of a group holds the high bits, in a short final group too: 41 05 01 gives
        // k = 2 and restores C1 05.
        const size_t k = std::min<size_t>(8, n - g) - 1;
        const uint8_t bits = in[g + k];
        if (out.size() + k > cap)
            return false;
        for (size_t i = 0; i < k; i++)
            out.push_back(uint8_t((in[g + i] & 0x7F) | (((bits >> i) & 1) << 7)));
    }
    return true;
}

// High nibble first, in characters 0x40 to 0x4F, none of which needs escaping: 0x012C becomes 40
// 41 42 4C.
void ftnibbles(uint16_t v, uint8_t out[4])
{
    for (int i = 0; i < 4; i++)
        out[i] = uint8_t(0x40 | ((v >> (12 - 4 * i)) & 0x0F));
}

uint16_t ftnibblevalue(const uint8_t c[4])
{
    uint16_t v = 0;
    for (int i = 0; i < 4; i++)
        v = uint16_t(v << 4 | (c[i] & 0x0F));
    return v;
}

// Packing comes before escaping, because packed bytes can themselves be 0x7F or another table
// byte. Length and checksum cover the escaped payload, so the eight reserved bytes are filled
// last.
std::vector<uint8_t> ftencode(const uint8_t* data, size_t n, bool pack, bool mark)
{
    std::vector<uint8_t> packed;
    if (pack) {
        ftpack7(data, n, packed);
        data = packed.data();
        n = packed.size();
    }
    std::vector<uint8_t> out(8);
    ftescape(data, n, out);
    const size_t len = out.size() - 8;
    ftnibbles(uint16_t(len), out.data());
    if (pack && mark)
        out[0] |= 0x20;
    ftnibbles(uint16_t(~ftsum(out.data() + 8, len)), out.data() + 4);
    return out;
}

// Length and checksum are compared on the payload as received, before unescaping. A bad escape or
// an empty result gives kFtNoData; unpacking past cap gives kFtBadLength.
int ftdecode(const uint8_t head[8], const uint8_t* payload, size_t n, bool packed, std::vector<uint8_t>& out,
             size_t cap)
{
    if (ftnibblevalue(head) != n)
        return kFtBadLength;
    if (uint16_t(~ftsum(payload, n)) != ftnibblevalue(head + 4))
        return kFtBadChecksum;
    if (!packed)
        return ftunescape(payload, n, out, cap) && !out.empty() ? kFtDecoded : kFtNoData;
    std::vector<uint8_t> seven;
    if (!ftunescape(payload, n, seven, kFtPackArea))
        return kFtNoData;
    if (!ftunpack7(seven.data(), seven.size(), out, cap))
        return kFtBadLength;
    return out.empty() ? kFtNoData : kFtDecoded;
}

// Makes a single leaf name: it stops at a zero byte, and '/' becomes ':' so that the name cannot
// lead into another folder.
bool ftlocalname(const uint8_t* host, size_t n, const uint8_t* table, std::string& out)
{
    std::string mac;
    for (size_t i = 0; i < n && host[i]; i++) {
        uint8_t c = table ? table[host[i]] : host[i];
        if (c == '/')
            c = ':';
        else if (c < 0x20 || c == kDel)
            c = '_';
        mac.push_back(char(c));
    }
    if (mac.empty() || mac == "." || mac == "..")
        return false;
    out = macromantoutf8(mac.data(), mac.size());
    // Room for the temporary name made from it.
    return out.size() <= 200;
}

void ft_header()
{
    if (charstream())
        return;
    for (uint8_t b : {0xE8, 0x00, 0x00})
        putpacketbyte(b);
}

void ft_trailer()
{
    putpacketbyte(kCr);
    // 0xFF 0xEF is the telnet end-of-record mark. ftescape keeps a bare 0xFF out of the payload,
    // so the data cannot imitate it.
    if (!charstream()) {
        putpacketbyte(0xFF);
        putpacketbyte(0xEF);
    }
    if (emdp->transport.flush)
        emdp->transport.flush();
}

void ft_upload(const uint8_t* data, size_t n)
{
    bool mark = false;
    const bool pack = sendpacked(data, n, &mark);
    const std::vector<uint8_t> packet = ftencode(data, n, pack, mark);
    ft_header();
    for (uint8_t b : packet)
        putpacketbyte(b);
    ft_trailer();
}

void tnft(const uint8_t* record, size_t count)
{
    if (!emdp || count == 0)
        return;
    Ft3270State& st = ftstate();
    // Where the session does not allow FT3270, every record is the screen's.
    const bool screen = !ft3270allowed(emdp) || (count >= 8 && !(record[2] == 0x11 && record[5] == 0x11));
    if (screen) {
        // Not a packet: the 3270 screen has it, and the transfer is over.
        std::vector<uint8_t> copy(record, record + count);
        ft3270done();
        tn_3270.recordreceived(copy.data(), copy.size());
        tn_3270.recordended();
        return;
    }
    // Records under 8 bytes skip the test of record[2] and record[5] and end the transfer here. 18
    // leaves room for one payload byte.
    if (count < 18) {
        ft3270done();
        return;
    }
    std::memcpy(st.head, record + 8, 8);
    // The record's closing byte is left out, so 18 bytes give rawlen 1. raw is cut at kFtRawArea,
    // but rawlen keeps the full count for ft_process to refuse.
    st.rawlen = uint32_t(count - 17);
    st.raw.assign(record + 16, record + 16 + std::min<size_t>(st.rawlen, kFtRawArea));
    if (ft_process() != kFtDecoded)
        rejectpacket();
}

// Builds a packet across calls: rstate 0 fills head[0..3], rstate 1 fills head[4..7], and then
// payload is gathered until DEL, which runs ft_process.
void c19ft(uint8_t c)
{
    if (!emdp || !ft3270running(emdp)) {
        ft3270done();
        return;
    }
    Ft3270State& st = ftstate();
    switch (st.rstate) {
    case 0:
    case 1:
        st.head[st.rstate * 4 + st.rindex] = c;
        st.rindex = uint8_t((st.rindex + 1) % 4);
        if (st.rindex == 0) {
            st.rstate++;
            st.rawlen = 0;
            st.raw.clear();
        }
        break;
    default:
        if (c != kDel) {
            if (st.raw.size() < kFtRawArea)
                st.raw.push_back(c);
            // Counting stops at kFtRawArea + 1, enough for ft_process to see the overflow and too
            // low for rawlen to wrap.
            if (st.rawlen <= kFtRawArea)
                st.rawlen++;
            break;
        }
        st.rstate = 0;
        st.rindex = 0;
        if (ft_process() != kFtDecoded)
            rejectpacket();
        break;
    }
}
