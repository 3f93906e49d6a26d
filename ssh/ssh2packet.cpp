/*
 * Builds framed SSH-2 packets from message fields and turns incoming bytes back into messages,
 * using the two packet buffers of the session sshdp points to. A message is made by ssh2_pkt_init,
 * then the add functions, then ssh2_pkt_send. Input goes through s_rdpkt_ssh2, a resumable reader
 * that returns 0 with a message ready and 1 when it must wait or the session is ending. The field
 * readers then work in place on the input buffer, so their pointers hold only until the next read.
 */
#include "ssh/ssh2packet.h"

#include "ssh/ssh.h"
#include "ssh/sshciphers.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshmac.h"
#include "ssh/sshrand.h"
#include "ssh/sshsession.h"
#include "ssh/sshzlib.h"
#include "crypto/wipe.h"

#include <cstring>

namespace {

// Room for `extra` more bytes in the outgoing packet; false (after aborting) when memory is short.
bool outreserve(uint32_t extra)
{
    // The sum is made in 64 bits so that it cannot wrap. The 256 spare bytes let a run of small
    // fields go in without growing the buffer each time.
    SshPacket& p = sshdp->pktout;
    uint64_t need = uint64_t(uint32_t(p.length)) + extra;
    return need <= p.size || ssh_pktgrow(p, need + 256);
}

void outbytes(const void* data, size_t len)
{
    if (len > UINT32_MAX - 256 || !outreserve(uint32_t(len)))
        return;
    SshPacket& p = sshdp->pktout;
    // An empty field may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (len)
        std::memcpy(p.data + p.length, data, len);
    p.length += int32_t(len);
}

// Compression counts as active only when it changes the bytes.
bool compressing(const SshCompressionEntry* c)
{
    return c && c != &ssh_comp_none;
}

bool inreserve(uint64_t need)
{
    return ssh_pktgrow(sshdp->pktin, need);
}

// `want` counts from the start of the packet, not from the last call, because rd2.got runs on
// across both stages of the reader.
bool ssh2collect(const uint8_t** data, size_t* datalen, uint32_t want)
{
    return ssh_pktcollect(sshdp->pktin, sshdp->rd2.got, data, datalen, want);
}

enum : int32_t { kRdStart = 0, kRdFirstBlock, kRdRest };

} // namespace

// ---- building

void ssh2_pkt_init(uint8_t type)
{
    SshPacket& p = sshdp->pktout;
    // Bytes 0 to 3 are kept for the packet length and byte 4 for the padding count, both filled in
    // by ssh2_pkt_send. A pos of 0 means that no string has been started.
    p.length = 5;
    p.pos = 0;
    p.type = type;
    ssh2_pkt_addbyte(type);
}

void ssh2_pkt_addbyte(uint8_t value)
{
    outbytes(&value, 1);
}

void ssh2_pkt_addbool(bool value)
{
    ssh2_pkt_addbyte(value ? 1 : 0);
}

void ssh2_pkt_adduint32(uint32_t value)
{
    uint8_t b[4];
    be_put32(b, value);
    outbytes(b, 4);
}

// Writes a zero length and remembers where the string's bytes begin. Started at offset 6, the
// string has its length at 6 to 9 and pos = 10.
void ssh2_pkt_addstring_start()
{
    ssh2_pkt_adduint32(0);
    sshdp->pktout.pos = sshdp->pktout.length;
}

void ssh2_pkt_addstring_data(const void* data, size_t len)
{
    outbytes(data, len);
    SshPacket& p = sshdp->pktout;
    // The length is rewritten after each piece, so a string may be added in parts. With pos = 10
    // and 7 bytes added, length is 17 and the field at offset 6 becomes 7. Any other field added
    // since the start would be counted in.
    if (p.pos >= 4 && p.pos <= p.length)
        be_put32(p.data + p.pos - 4, uint32_t(p.length - p.pos));
}

void ssh2_pkt_addstring_str(const char* text)
{
    ssh2_pkt_addstring_data(text, std::strlen(text));
}

void ssh2_pkt_addstring(const char* text)
{
    ssh2_pkt_addstring_start();
    ssh2_pkt_addstring_str(text);
}

uint8_t* ssh2_mpint_fmt(ConstBignum b, int* len)
{
    int n = b[0] * 2; // bytes of the number's words
    auto* p = static_cast<uint8_t*>(safemalloc(size_t(n) + 1, 1));
    if (!p) {
        *len = 0;
        bombout("out of memory");
        return nullptr;
    }
    // The extra zero in front serves as the sign byte if the top bit of the number is set. For
    // 0x0080 the buffer is 00 00 80; one zero is dropped and 00 80 remains, since a bare 80 would
    // read as negative.
    p[0] = 0;
    for (int i = 0; i < n; i++)
        p[i + 1] = uint8_t(bignum_byte(b, n - 1 - i));
    // Drop leading zeros while the next byte keeps the number non-negative.
    int skip = 0;
    while (skip < n && p[skip] == 0 && (p[skip + 1] & 0x80) == 0)
        skip++;
    if (skip == n && p[n] == 0)
        skip = n + 1; // zero: no bytes at all
    *len = n + 1 - skip;
    std::memmove(p, p + skip, size_t(*len));
    return p;
}

void ssh2_pkt_addmp(ConstBignum b)
{
    int len = 0;
    uint8_t* p = ssh2_mpint_fmt(b, &len);
    if (!p)
        return;
    ssh2_pkt_addstring_start();
    ssh2_pkt_addstring_data(p, size_t(len));
    smemclr(p, size_t(len));
    safefree(p);
}

void ssh2_pkt_send()
{
    SshSessionRecord* ssh = sshdp;
    SshPacket& p = ssh->pktout;
    if (ssh->closing || p.length < 5 || !p.data)
        return;

    // Only the payload is compressed; the five header bytes stay outside. This must come before
    // the padding, which depends on the final length.
    if (compressing(ssh->cscomp) && p.length > 5) {
        unsigned char* out = nullptr;
        int outlen = 0;
        if (!ssh->cscomp->compress(p.data + 5, p.length - 5, &out, &outlen)) {
            bombout("Out of memory");
            return;
        }
        if (out) {
            p.length = 5;
            outbytes(out, size_t(outlen));
            safefree(out);
        }
    }

    uint32_t length = uint32_t(p.length);
    // Pads the whole packet, length field included, to a multiple of 8 with at least 4 bytes. A
    // one-byte message has length 6, so padding is 4 + 6 = 10 and the packet takes 16 bytes.
    uint32_t padding = 4 + ((8 - (length + 4) % 8) % 8);
    uint32_t maclen = ssh->csmac ? ssh->csmac->length : 0;
    if (!outreserve(padding + maclen))
        return;
    p.data[4] = uint8_t(padding);
    for (uint32_t i = 0; i < padding; i++)
        p.data[length + i] = uint8_t(random_byte());
    be_put32(p.data, length + padding - 4);

    // The MAC covers the plain packet and the sequence number, so it is made before enciphering.
    // It follows the padding and is itself sent unenciphered.
    if (ssh->csmac)
        ssh->csmac->generate(p.data, length + padding, ssh->outgoing_sequence);
    // The number advances for every packet, with or without a MAC, to stay in step with the other
    // side's count.
    ssh->outgoing_sequence++;
    if (ssh->cscipher)
        ssh->cscipher->encipher(p.data, length + padding);

    ssh_sendall(p.data, int32_t(length + padding + maclen));
}

// ---- reading

int32_t s_rdpkt_ssh2(const uint8_t** data, size_t* datalen)
{
    SshSessionRecord* ssh = sshdp;
    Ssh2ReaderState& st = ssh->rd2;
    SshPacket& p = ssh->pktin;
    // The stage is kept in the session, so a call that runs out of input returns 1 and the next
    // one carries on at the same stage.
    int32_t& resume = ssh->resume[kCoSsh2Reader];

    for (;;) {
        if (ssh->closing)
            return 1;
        switch (resume) {
        case kRdStart:
            p.type = 0;
            p.length = 0;
            st.got = 0;
            // The length field can only be read once a whole cipher block is deciphered, so the
            // first stage collects one block, or 8 bytes without a cipher.
            st.blocksize = ssh->sccipher && ssh->sccipher->blocksize > 8 ? ssh->sccipher->blocksize : 8;
            if (!inreserve(st.blocksize))
                return 1;
            resume = kRdFirstBlock;
            [[fallthrough]];

        case kRdFirstBlock: {
            if (!ssh2collect(data, datalen, st.blocksize))
                return 1;
            if (ssh->sccipher)
                ssh->sccipher->decipher(p.data, st.blocksize);
            // For example, len = 12 and pad = 10 give 16 bytes in total and a payload of 1, the
            // smallest accepted. The checks below add in 64 bits, so a len near 2^32 cannot wrap
            // past them.
            st.len = be_get32(p.data);
            st.pad = p.data[4];
            // The payload holds at least its type byte, and random padding is at least 4 bytes.
            if ((uint64_t(st.len) + 4) % st.blocksize != 0 || st.pad < 4 || uint64_t(st.pad) + 2 > st.len) {
                bombout("SSH2 host packet padding error");
                return 1;
            }
            if (uint64_t(st.len) + 4 > kSsh2MaxPacket) {
                bombout("SSH2 host packet too long (%lu bytes)", (unsigned long)st.len);
                return 1;
            }
            st.payload = st.len - st.pad - 1;
            st.total = st.len + 4;
            st.maclen = ssh->scmac ? ssh->scmac->length : 0;
            if (!inreserve(uint64_t(st.total) + st.maclen))
                return 1;
            // Moving on here keeps the first block, already deciphered in place, from being
            // deciphered again when the next stage has to wait.
            resume = kRdRest;
            [[fallthrough]];
        }

        case kRdRest: {
            if (!ssh2collect(data, datalen, st.total + st.maclen))
                return 1;
            if (ssh->sccipher && st.total > st.blocksize)
                ssh->sccipher->decipher(p.data + st.blocksize, st.total - st.blocksize);
            // The MAC is checked over the deciphered packet, before anything is decompressed or
            // acted upon.
            if (ssh->scmac && !ssh->scmac->verify(p.data, st.total, st.incoming_sequence)) {
                bombout("Incorrect MAC received on packet");
                return 1;
            }
            st.incoming_sequence++;
            p.length = int32_t(st.payload + 5);
            // Set before the message is handled, so the next pass, after a skipped message or a
            // new call, begins a fresh packet.
            resume = kRdStart;

            if (compressing(ssh->sccomp)) {
                unsigned char* out = nullptr;
                int outlen = 0;
                if (!ssh->sccomp->decompress(p.data + 5, int(st.payload), &out, &outlen)) {
                    bombout("SSH2 host packet could not be decompressed");
                    return 1;
                }
                if (out) {
                    // A negative outlen turns into a huge unsigned value and is refused here too.
                    if (uint32_t(outlen) > kSsh2MaxPayload || !inreserve(uint64_t(outlen) + 5)) {
                        safefree(out);
                        // A failed reserve has already ended the session with its own message.
                        if (!ssh->closing)
                            bombout("SSH2 host packet decompresses to more than %lu bytes",
                                    (unsigned long)kSsh2MaxPayload);
                        return 1;
                    }
                    std::memcpy(p.data + 5, out, size_t(outlen));
                    p.length = outlen + 5;
                    safefree(out);
                }
            }
            // Framing guarantees a payload byte, but decompression may still yield none.
            if (p.length < 6) {
                bombout("SSH2 host packet has no message type");
                return 1;
            }
            p.type = p.data[5];
            p.pos = 6;

            // IGNORE and DEBUG are dealt with here and never reach the caller; the loop goes on to
            // the next packet.
            if (p.type == SSH2_MSG_IGNORE)
                continue;
            if (p.type == SSH2_MSG_DEBUG) {
                ByteReader r = ssh2_pkt_reader();
                uint8_t always = br_u8(r);
                uint32_t mlen = br_u32(r);
                size_t have = br_left(r);
                const uint8_t* text = br_span(r, mlen % 256 < have ? mlen % 256 : have);
                if (always && text) {
                    char line[300];
                    ssh_filtertext(text, mlen % 256 < have ? mlen % 256 : have, line, sizeof line);
                    ssh_log("\r\n\r\nHost DEBUG message: %s\r\n", line);
                }
                continue;
            }
            return 0;
        }
        default:
            resume = kRdStart;
            break;
        }
    }
}

ByteReader ssh2_pkt_reader()
{
    SshPacket& p = sshdp->pktin;
    if (!p.data || p.length < 6)
        return br_make(nullptr, 0);
    return br_make(p.data + 6, size_t(p.length - 6));
}

bool ssh2_pkt_getstring(ByteReader& r, const uint8_t** str, uint32_t* len)
{
    *str = nullptr;
    *len = 0;
    if (!br_has(r, 4)) {
        bombout("SSH2 host buffer length not specified");
        return false;
    }
    uint32_t n = br_u32(r);
    // Lengths of 2^31 and up are refused, so callers can convert the result to int.
    if (n & 0x80000000u) {
        bombout("SSH2 host buffer length < 0");
        return false;
    }
    const uint8_t* s = br_span(r, n);
    if (!s) {
        bombout("SSH2 host buffer length incorrect");
        return false;
    }
    *str = s;
    *len = n;
    return true;
}

Bignum ssh2_pkt_getmp(ByteReader& r)
{
    const uint8_t* s;
    uint32_t n;
    if (!ssh2_pkt_getstring(r, &s, &n))
        return nullptr;
    // The top bit of the first byte is the sign; a positive number that needs that bit carries a
    // zero byte in front.
    if (n > 0 && (s[0] & 0x80)) {
        bombout("internal error: Can't handle negative mpints");
        return nullptr;
    }
    Bignum b = bignum_from_bytes(s, int(n));
    if (!b)
        bombout("Out of memory");
    return b;
}

const uint8_t* ssh2_pkt_payload(uint32_t* len)
{
    SshPacket& p = sshdp->pktin;
    if (!p.data || p.length < 5) {
        *len = 0;
        return nullptr;
    }
    *len = uint32_t(p.length - 5);
    return p.data + 5;
}

// Compares item by item, so part of a name does not match. For "blowfish-cbc" in
// "3des-cbc,blowfish-cbc", the first item has 8 bytes against 12, then i = 9 and j = 21 give a
// match.
int ssh2_inlist(const uint8_t* list, size_t len, const char* name)
{
    size_t nlen = std::strlen(name);
    size_t i = 0;
    while (i <= len) {
        size_t j = i;
        while (j < len && list[j] != ',')
            j++;
        if (j - i == nlen && std::memcmp(list + i, name, nlen) == 0)
            return 1;
        i = j + 1;
    }
    return 0;
}
