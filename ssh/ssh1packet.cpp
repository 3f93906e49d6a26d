// The SSH-1 packet layer: a u32 length, 1 to 8 bytes of padding, the type
// byte, the payload and a CRC-32, everything after the length enciphered
// once the session key is in place.  What a server sends is bounded before
// any of it is used: the length field, the CRC, and the string that leads
// the payload of the data and text messages.
#include "ssh/ssh1packet.h"

#include "ssh/bignum.h"
#include "ssh/crc32.h"
#include "ssh/ssh.h"
#include "ssh/sshciphers.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshrand.h"
#include "ssh/sshsession.h"
#include "ssh/sshzlib.h"
#include "crypto/wipe.h"

#include <cstdarg>
#include <cstring>

namespace {

// Resume points of s_rdpkt_ssh1, kept in the session's record between calls.
enum : int32_t { kRdStart = 0, kRdLength, kRdBody };

bool reservepacket(SshPacket& p, uint64_t need)
{
    return ssh_pktgrow(p, need);
}

// The payload bytes the fields of a send_packet list take; -1 when they cannot be sent.
int64_t fieldlength(va_list ap)
{
    // Walks the list without writing. It must take the same types in the same order as
    // writefields, or the second pass would read the wrong arguments.
    int64_t n = 0;
    for (;;) {
        int kind = va_arg(ap, int);
        switch (kind) {
        case PKT_END:
            return n;
        case PKT_INT:
            (void)va_arg(ap, uint32_t);
            n += 4;
            break;
        case PKT_CHAR:
            (void)va_arg(ap, int);
            n += 1;
            break;
        case PKT_DATA: {
            (void)va_arg(ap, const void*);
            int count = va_arg(ap, int);
            if (count < 0)
                return -1;
            n += count;
            break;
        }
        case PKT_STR: {
            const char* text = va_arg(ap, const char*);
            n += 4 + int64_t(std::strlen(text));
            break;
        }
        case PKT_BIGNUM:
            n += ssh1_bignum_length(va_arg(ap, ConstBignum));
            break;
        // The size of an unknown kind's argument is not known, so the rest of the list cannot be
        // walked.
        default:
            return -1;
        }
        // Checked after each field, so the running sum stays small and cannot overflow.
        if (n > int64_t(kSsh1MaxLength))
            return -1;
    }
}

// Does no bounds checks: send_packet has measured the same list with fieldlength and reserved the
// room before calling it.
void writefields(uint8_t* p, va_list ap)
{
    for (;;) {
        int kind = va_arg(ap, int);
        switch (kind) {
        case PKT_END:
            return;
        case PKT_INT:
            be_put32(p, va_arg(ap, uint32_t));
            p += 4;
            break;
        case PKT_CHAR:
            *p++ = uint8_t(va_arg(ap, int));
            break;
        case PKT_DATA: {
            const void* data = va_arg(ap, const void*);
            int count = va_arg(ap, int);
            if (count > 0)
                std::memcpy(p, data, size_t(count));
            p += count;
            break;
        }
        case PKT_STR: {
            const char* text = va_arg(ap, const char*);
            uint32_t len = uint32_t(std::strlen(text));
            be_put32(p, len);
            std::memcpy(p + 4, text, len);
            p += 4 + len;
            break;
        }
        case PKT_BIGNUM:
            p += ssh1_write_bignum(p, va_arg(ap, ConstBignum));
            break;
        default:
            return;
        }
    }
}

bool ssh1collect(const uint8_t** data, size_t* datalen, uint32_t want)
{
    return ssh_pktcollect(sshdp->pktin, sshdp->rd1.got, data, datalen, want);
}

// The messages whose payload is one string and nothing else.
bool stringpayload(int type)
{
    return type == SSH1_SMSG_STDOUT_DATA || type == SSH1_SMSG_STDERR_DATA || type == SSH1_MSG_DEBUG ||
        type == SSH1_SMSG_AUTH_TIS_CHALLENGE || type == SSH1_SMSG_AUTH_CCARD_CHALLENGE;
}

} // namespace

// ---- sending

void send_packet(int pkttype, ...)
{
    SshSessionRecord* ssh = sshdp;
    // Callers may therefore send without testing the state first, but must look at closing
    // afterwards if they go on to change state.
    if (!ssh || ssh->closing || ssh->state == kSshClosed)
        return;
    SshPacket& p = ssh->pktout;

    va_list ap;
    va_start(ap, pkttype);
    int64_t payload = fieldlength(ap);
    va_end(ap);
    if (payload < 0) {
        bombout("Out of memory");
        return;
    }
    // Length, the most padding, type, payload and CRC.
    if (!reservepacket(p, uint64_t(payload) + 4 + 8 + 1 + 4 + 4))
        return;
    uint32_t len = uint32_t(payload) + 5;
    // Padding is 1 to 8 bytes and makes padding plus len a multiple of 8. An empty payload has len
    // 5 and pad 3, 8 bytes in all; len 8 takes a full 8 bytes of padding, 16 in all.
    uint32_t pad = 8 - len % 8;
    p.type = pkttype;
    p.data[4 + pad] = uint8_t(pkttype);
    va_start(ap, pkttype);
    writefields(p.data + 4 + pad + 1, ap);
    va_end(ap);

    // The type byte and payload are compressed together, which is len - 4 bytes; the CRC is left
    // out. The new size changes the padding, so the result is copied to a new offset.
    if (ssh->ssh1_compressing) {
        unsigned char* out = nullptr;
        int outlen = 0;
        if (!zlib_compress_block(p.data + 4 + pad, int(len - 4), &out, &outlen) || !out) {
            bombout("Out of memory");
            return;
        }
        len = uint32_t(outlen) + 4;
        pad = 8 - len % 8;
        // Compressed output can be longer than its input, so the earlier reservation may not be
        // enough.
        if (!reservepacket(p, uint64_t(len) + pad + 4)) {
            safefree(out);
            return;
        }
        std::memcpy(p.data + 4 + pad, out, size_t(outlen));
        safefree(out);
    }
    if (ssh->closing)
        return;
    // Random padding varies the enciphered text; before a cipher is set, zeros are sent.
    for (uint32_t i = 0; i < pad; i++)
        p.data[4 + i] = ssh->cipher1 ? uint8_t(random_byte()) : 0;
    uint32_t biglen = len + pad;
    // The CRC covers padding, type and payload as finally laid out, so it comes after compression
    // and padding and before encipherment.
    be_put32(p.data + 4 + biglen - 4, crc32(p.data + 4, biglen - 4));
    be_put32(p.data, len);
    p.length = int32_t(len - 5);
    p.pos = int32_t(4 + pad + 1);
    // Starts at offset 4, because the length field travels in the clear.
    if (ssh->cipher1)
        ssh->cipher1->encipher(p.data + 4, biglen);
    ssh_sendall(p.data, int32_t(biglen + 4));
}

// ---- reading

int32_t s_rdpkt_ssh1(const uint8_t** data, size_t* datalen)
{
    SshSessionRecord* ssh = sshdp;
    Ssh1ReaderState& st = ssh->rd1;
    SshPacket& p = ssh->pktin;
    // A reference, so each change of state is kept when the function returns for want of bytes.
    int32_t& resume = ssh->resume[kCoSsh1Reader];

    for (;;) {
        if (ssh->closing)
            return 1;
        switch (resume) {
        case kRdStart:
            p.type = 0;
            p.length = 0;
            st.len = 0;
            st.lenbytes = 0;
            resume = kRdLength;
            [[fallthrough]];

        // The state is advanced before falling through, so a return inside a case resumes in that
        // case on the next call.
        case kRdLength:
            while (st.lenbytes < 4) {
                if (*datalen == 0)
                    return 1;
                // Collects the big-endian length, possibly over several calls: bytes 00 00 00 0C
                // give 12.
                st.len = (st.len << 8) | **data;
                (*data)++;
                (*datalen)--;
                st.lenbytes++;
            }
            // Tested before any room is reserved. The lower bound also keeps len - 5 and biglen -
            // 4 from going below zero.
            if (st.len < kSsh1MinLength || st.len > kSsh1MaxLength) {
                bombout("Received packet with bogus length %lu", (unsigned long)st.len);
                return 1;
            }
            // A length of 12 gives pad 4 and biglen 16. The length field is not stored in p.data
            // here, so the type byte sits at p.data[pad], not at 4 + pad as in send_packet.
            st.pad = 8 - st.len % 8;
            st.biglen = st.len + st.pad;
            st.got = 0;
            if (!reservepacket(p, st.biglen))
                return 1;
            resume = kRdBody;
            [[fallthrough]];

        case kRdBody: {
            if (!ssh1collect(data, datalen, st.biglen))
                return 1;
            // Set before the checks, so that a skipped message goes round the loop into a new
            // packet.
            resume = kRdStart;
            if (ssh->cipher1)
                ssh->cipher1->decipher(p.data, st.biglen);
            // The checksum was made over plain bytes, so it can be compared only after
            // deciphering.
            if (crc32(p.data, st.biglen - 4) != be_get32(p.data + st.biglen - 4)) {
                bombout("Incorrect CRC received on packet");
                return 1;
            }
            p.length = int32_t(st.len - 5);
            if (ssh->ssh1_compressing) {
                unsigned char* out = nullptr;
                int outlen = 0;
                if (!zlib_decompress_block(p.data + st.pad, int(st.len - 4), &out, &outlen)) {
                    bombout("Packet could not be decompressed");
                    return 1;
                }
                // The type byte is inside the compressed data, so at least one byte must come out.
                if (!out || outlen < 1) {
                    safefree(out);
                    bombout("Compressed packet has no message type");
                    return 1;
                }
                // The expanded text may need more room than the packet did; it then overwrites the
                // compressed bytes after the padding.
                if (!reservepacket(p, uint64_t(st.pad) + uint64_t(outlen))) {
                    safefree(out);
                    return 1;
                }
                std::memcpy(p.data + st.pad, out, size_t(outlen));
                smemclr(out, size_t(outlen));
                safefree(out);
                p.length = outlen - 1;
            }
            p.type = p.data[st.pad];
            p.pos = int32_t(st.pad + 1);

            if (stringpayload(p.type)) {
                // The addition is done in 64 bits, so a string length of 0xFFFFFFFF cannot wrap
                // round and match. An empty string has payload length 4 and passes.
                if (p.length < 4 || uint64_t(be_get32(p.data + p.pos)) + 4 != uint64_t(p.length)) {
                    bombout("Received data packet with bogus string length");
                    return 1;
                }
            }
            if (p.type == SSH1_MSG_DEBUG) {
                char line[80];
                // Cannot go below zero, since stringpayload covers this type and the check above
                // demands at least 4 bytes. At most 70 bytes of the text are logged.
                uint32_t n = uint32_t(p.length) - 4;
                ssh_filtertext(p.data + p.pos + 4, n < 70 ? n : 70, line, sizeof line);
                ssh_log("Remote: %s", line);
                continue;
            }
            // Skipped here, so callers do not see IGNORE or DEBUG messages.
            if (p.type == SSH1_MSG_IGNORE)
                continue;
            return 0;
        }
        default:
            resume = kRdStart;
            break;
        }
    }
}

ByteReader ssh1_pkt_reader()
{
    SshPacket& p = sshdp->pktin;
    // With no packet in hand the caller gets an empty reader instead of a null pointer.
    if (!p.data || p.length < 0)
        return br_make(nullptr, 0);
    return br_make(p.data + p.pos, size_t(p.length));
}

bool ssh1_pkt_getstring(ByteReader& r, const uint8_t** str, uint32_t* len)
{
    *str = nullptr;
    *len = 0;
    // The string is not copied: it points into the incoming packet and must be used before the
    // next packet is read.
    uint32_t n = br_u32(r);
    const uint8_t* s = br_ok(r) ? br_span(r, n) : nullptr;
    if (!s) {
        bombout("Received packet with bogus string length");
        return false;
    }
    *str = s;
    *len = n;
    return true;
}
