#include "ssh/sshzlib.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "ssh/sshhelpers.h"
#include "ssh/sshkeys.h"

namespace {

constexpr int WINSIZE = 32768;
constexpr int WINMASK = WINSIZE - 1;
constexpr int HASHSIZE = 2039;
constexpr uint16_t NONE = 0xFFFF;
constexpr int MAXCANDIDATES = 32;

// RFC 1951 length codes 257..285 and distance codes 0..29: base value and extra bits.
const uint16_t lenbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t lenextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distbase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distextra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Index of the last table entry not above v (tables are ascending, v >= table[0]).
int lastnotabove(const uint16_t* table, int n, int v)
{
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if (table[mid] <= v)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Hands a block's output to the caller (1), or frees it when the block failed (0).
int zhandout(unsigned char*& out, int n, bool failed, unsigned char** outblock, int* outlen)
{
    if (failed) {
        if (out)
            safefree(out);
        out = nullptr;
        return 0;
    }
    *outblock = out;
    *outlen = n;
    out = nullptr;
    return 1;
}

} // namespace

// ---------------------------------------------------------------- compressor

struct ZlibCompressor {
    uint16_t next[WINSIZE], prev[WINSIZE], hashval[WINSIZE]; // hash chains, NONE = unlinked
    unsigned char win[WINSIZE];
    int winpos;              // where the next byte goes
    uint16_t head[HASHSIZE]; // most recent position of each hash
    int npending;            // trailing positions written but not yet hashed (0..2)
    unsigned char* out;
    int outlen, outsize;
    uint32_t bits;
    int nbits;
    bool firstblock;
    bool outfailed;
};

namespace {

void zputbits(ZlibCompressor* c, uint32_t value, int n)
{
    c->bits |= value << c->nbits;
    c->nbits += n;
    while (c->nbits >= 8) {
        if (c->outlen >= c->outsize && !c->outfailed) {
            unsigned char* grown = static_cast<unsigned char*>(saferealloc(c->out, c->outsize + 64, 1));
            if (grown) {
                c->out = grown;
                c->outsize += 64;
            } else {
                c->outfailed = true;
            }
        }
        if (!c->outfailed)
            c->out[c->outlen++] = (unsigned char)c->bits;
        c->bits >>= 8;
        c->nbits -= 8;
    }
}

// Huffman codes go out most significant bit first, so they are reversed for LSB-first packing.
void zputcode(ZlibCompressor* c, uint32_t code, int n)
{
    uint32_t r = 0;
    for (int i = 0; i < n; i++)
        r |= ((code >> i) & 1) << (n - 1 - i);
    zputbits(c, r, n);
}

void zlib_literal(ZlibCompressor* c, unsigned char b)
{
    if (b < 144)
        zputcode(c, 0x30 + b, 8);
    else
        zputcode(c, 0x190 + (b - 144), 9);
}

void zlib_lengthsymbol(ZlibCompressor* c, int sym)
{
    if (sym < 280)
        zputcode(c, uint32_t(sym - 256), 7);
    else
        zputcode(c, uint32_t(0xC0 + sym - 280), 8);
}

void zlib_match(ZlibCompressor* c, int distance, int length)
{
    while (length > 0) {
        // No piece shorter than 3: 259 and 260 go as length-3 and 3.
        int piece = length > 260 ? 258 : length > 258 ? length - 3 : length;
        length -= piece;
        int li = lastnotabove(lenbase, 29, piece);
        zlib_lengthsymbol(c, 257 + li);
        zputbits(c, uint32_t(piece - lenbase[li]), lenextra[li]);
        int di = lastnotabove(distbase, 30, distance);
        zputcode(c, uint32_t(di), 5);
        zputbits(c, uint32_t(distance - distbase[di]), distextra[di]);
    }
}

int zhash(unsigned char b0, unsigned char b1, unsigned char b2)
{
    return (257 * b0 + 263 * b1 + 269 * b2) % HASHSIZE;
}

void zunlink(ZlibCompressor* c, int pos)
{
    if (c->hashval[pos] == NONE)
        return;
    if (c->prev[pos] == NONE)
        c->head[c->hashval[pos]] = c->next[pos];
    else
        c->next[c->prev[pos]] = c->next[pos];
    if (c->next[pos] != NONE)
        c->prev[c->next[pos]] = c->prev[pos];
    c->hashval[pos] = c->next[pos] = c->prev[pos] = NONE;
}

void zlink(ZlibCompressor* c, int pos, int h)
{
    c->hashval[pos] = uint16_t(h);
    c->prev[pos] = NONE;
    c->next[pos] = c->head[h];
    if (c->head[h] != NONE)
        c->prev[c->head[h]] = uint16_t(pos);
    c->head[h] = uint16_t(pos);
}

// Byte at distance d behind payload position i (d <= WINSIZE): in the payload when
// it lies in it, else in the window, whose newest byte sits just before winpos.
struct ZView {
    ZlibCompressor* c;
    const unsigned char* data;
    int entered; // payload bytes already written to the window
    unsigned char lookback(int i, int d) const
    {
        if (i - d >= 0)
            return data[i - d];
        return c->win[(c->winpos - (entered - i) - d) & WINMASK];
    }
};

// Hashes the trailing positions whose three bytes are now known (the later ones may
// still sit in the payload ahead of the window).
void zhashpending(ZlibCompressor* c, const unsigned char* ahead, int aheadlen)
{
    while (c->npending > 0) {
        int pos = (c->winpos - c->npending) & WINMASK;
        unsigned char b[3];
        int have = 0;
        for (int k = 0; k < 3; k++) {
            int back = c->npending - k; // how far behind winpos position pos+k lies
            if (back > 0)
                b[have++] = c->win[(c->winpos - back) & WINMASK];
            else if (-back < aheadlen)
                b[have++] = ahead[-back];
        }
        if (have < 3)
            return;
        zlink(c, pos, zhash(b[0], b[1], b[2]));
        c->npending--;
    }
}

// Writes payload byte i into the window and hashes what can now be hashed.
void zenter(ZlibCompressor* c, const unsigned char* data, int len, int i)
{
    zunlink(c, c->winpos);
    c->win[c->winpos] = data[i];
    c->winpos = (c->winpos + 1) & WINMASK;
    c->npending++;
    zhashpending(c, data + i + 1, len - i - 1);
}

// Longest match at payload position i among the hash chain's most recent candidates;
// length 0 when none.
void zfindmatch(ZlibCompressor* c, const unsigned char* data, int len, int i, int* mdist, int* mlen)
{
    *mlen = 0;
    if (len - i < 3)
        return;
    ZView v{c, data, i};
    // At most MAXCANDIDATES chain positions are looked at, matching or not, so that
    // data whose groups all share one hash cannot make every byte walk the window.
    int dists[MAXCANDIDATES], n = 0, looked = 0;
    for (uint16_t p = c->head[zhash(data[i], data[i + 1], data[i + 2])]; p != NONE && looked < MAXCANDIDATES;
         p = c->next[p], looked++) {
        int d = (c->winpos - p) & WINMASK;
        if (d == 0)
            d = WINSIZE;
        if (v.lookback(i, d) == data[i] && v.lookback(i + 1, d) == data[i + 1] && v.lookback(i + 2, d) == data[i + 2])
            dists[n++] = d;
    }
    if (n == 0)
        return;
    int length = 3;
    while (i + length < len) {
        int kept = 0;
        for (int k = 0; k < n; k++)
            if (v.lookback(i + length, dists[k]) == data[i + length])
                dists[kept++] = dists[k];
        if (kept == 0)
            break;
        n = kept;
        length++;
    }
    *mdist = dists[0];
    *mlen = length;
}

void zadvance(ZlibCompressor* c, const unsigned char* data, int len, int* i, int count)
{
    while (count-- > 0 && *i < len)
        zenter(c, data, len, (*i)++);
}

void zmatcher(ZlibCompressor* c, const unsigned char* data, int len)
{
    int i = 0;
    int defdist = 0, deflen = 0; // the deferred match, length 0 when none
    while (i < len) {
        int dist, mlen;
        zfindmatch(c, data, len, i, &dist, &mlen);
        if (mlen > 0 && (deflen == 0 || mlen > deflen + 1)) {
            // A match with none deferred, or longer by two or more than the deferred
            // one (whose first byte then goes as a literal), waits a byte.
            if (deflen > 0)
                zlib_literal(c, data[i - 1]);
            defdist = dist;
            deflen = mlen;
            zadvance(c, data, len, &i, 1);
        } else if (deflen > 0) {
            zlib_match(c, defdist, deflen);
            zadvance(c, data, len, &i, deflen - 1);
            deflen = 0;
        } else {
            zlib_literal(c, data[i]);
            zadvance(c, data, len, &i, 1);
        }
    }
    if (deflen > 0)
        zlib_match(c, defdist, deflen);
}

} // namespace

int zlib_compress_init()
{
    ZlibCompressor* c = static_cast<ZlibCompressor*>(safemalloc(1, sizeof(ZlibCompressor)));
    if (!c)
        return -1;
    std::memset(c, 0, sizeof *c);
    std::memset(c->next, 0xFF, sizeof c->next);
    std::memset(c->prev, 0xFF, sizeof c->prev);
    std::memset(c->hashval, 0xFF, sizeof c->hashval);
    std::memset(c->head, 0xFF, sizeof c->head);
    c->firstblock = true;
    if (sshkeys->zcomp)
        safefree(sshkeys->zcomp);
    sshkeys->zcomp = c;
    ssh_logevent("zlib compression initialized");
    return 0;
}

int zlib_compress_block(const unsigned char* block, int len, unsigned char** outblock, int* outlen)
{
    ZlibCompressor* c = sshkeys->zcomp;
    *outblock = nullptr;
    *outlen = 0;
    if (!c || len < 0)
        return 0;
    c->out = nullptr;
    c->outlen = c->outsize = 0;
    c->outfailed = false;
    if (c->firstblock) {
        zputbits(c, 0x9C78, 16);
        c->firstblock = false;
        zputbits(c, 2, 3); // BFINAL 0, BTYPE 01: fixed Huffman
    }
    zhashpending(c, block, len);
    zmatcher(c, block, len);
    // Partial flush: end of block, an empty fixed block, and the next block's header.
    zputcode(c, 0, 7);
    zputbits(c, 2, 3);
    zputcode(c, 0, 7);
    zputbits(c, 2, 3);
    return zhandout(c->out, c->outlen, c->outfailed, outblock, outlen);
}

// ---------------------------------------------------------------- decompressor

namespace {

// A decoding table: 2^bits primary entries indexed by the next input bits (first
// code bit lowest), then the subtables of codes longer than the primary index.
struct ZEntry {
    uint16_t val; // symbol, or a subtable's offset
    uint8_t len;  // code length, or a subtable's index width
    uint8_t type; // 0 no code, 1 symbol, 2 subtable
};

struct ZTable {
    int bits;
    int size;
    ZEntry* e;
};

enum ZState : uint8_t {
    Z_HEADER,
    Z_OUTSIDE,
    Z_TREEHDR,
    Z_CLCODES,
    Z_CODELENS,
    Z_INBLOCK,
    Z_LENEXTRA,
    Z_DIST,
    Z_DISTEXTRA,
    Z_STOREDLEN,
    Z_STOREDDATA,
    Z_BROKEN
};

} // namespace

struct ZlibDecompressor {
    ZTable staticlen, staticdist;
    ZTable curlen, curdist, cltable; // curlen/curdist may alias the static ones
    ZState state;
    int hlit, hdist, hclen;
    int nread;   // lengths read so far in the current header phase
    int sym;     // pending length symbol's index
    int length;  // match length, or stored bytes left
    int lastlen; // previous code length, -1 before the first
    unsigned char cllens[19];
    unsigned char lens[286 + 32];
    uint64_t acc;
    int nacc;
    unsigned char win[WINSIZE];
    int winpos;
    uint64_t total; // bytes ever output, to refuse distances reaching before the start
    unsigned char* out;
    int outlen, outsize;
};

namespace {

void zlib_freetable(ZTable* t)
{
    if (t->e)
        safefree(t->e);
    t->e = nullptr;
    t->bits = t->size = 0;
}

unsigned reversebits(unsigned code, int n)
{
    unsigned r = 0;
    for (int i = 0; i < n; i++)
        r |= ((code >> i) & 1) << (n - 1 - i);
    return r;
}

// Builds a table from code lengths (RFC 1951 3.2.2). -1 when the lengths
// over-subscribe the code space or memory runs out.
int zlib_mkonetab(ZTable* t, const unsigned char* lengths, int nsyms)
{
    int count[16] = {0}, maxlen = 0;
    for (int s = 0; s < nsyms; s++) {
        count[lengths[s]]++;
        if (lengths[s] > maxlen)
            maxlen = lengths[s];
    }
    count[0] = 0;
    int left = 1;
    for (int l = 1; l <= 15; l++) {
        left = left * 2 - count[l];
        if (left < 0)
            return -1;
    }
    int nextcode[16] = {0}, code = 0;
    for (int l = 1; l <= 15; l++) {
        code = (code + count[l - 1]) << 1;
        nextcode[l] = code;
    }
    int pbits = maxlen < 9 ? (maxlen ? maxlen : 1) : 9;
    int sbits = maxlen > pbits ? maxlen - pbits : 0; // at most 6, within the 7 allowed
    int psize = 1 << pbits;
    // Every primary slot may need a subtable of 2^sbits entries.
    int size = psize;
    if (sbits) {
        int nlong = 0;
        for (int l = pbits + 1; l <= maxlen; l++)
            nlong += count[l];
        size += (nlong < psize ? nlong : psize) << sbits;
    }
    ZEntry* e = static_cast<ZEntry*>(safemalloc(size_t(size), sizeof(ZEntry)));
    if (!e)
        return -1;
    std::memset(e, 0, sizeof(ZEntry) * size_t(size));
    int used = psize;
    for (int s = 0; s < nsyms; s++) {
        int l = lengths[s];
        if (!l)
            continue;
        unsigned r = reversebits(unsigned(nextcode[l]++), l);
        if (l <= pbits) {
            for (unsigned idx = r; idx < unsigned(psize); idx += 1u << l)
                e[idx] = ZEntry{uint16_t(s), uint8_t(l), 1};
            continue;
        }
        unsigned pidx = r & unsigned(psize - 1);
        if (e[pidx].type != 2) {
            e[pidx] = ZEntry{uint16_t(used), uint8_t(sbits), 2};
            used += 1 << sbits;
        }
        int sl = l - pbits;
        for (unsigned idx = r >> pbits; idx < (1u << sbits); idx += 1u << sl)
            e[e[pidx].val + idx] = ZEntry{uint16_t(s), uint8_t(l), 1};
    }
    zlib_freetable(t);
    t->bits = pbits;
    t->size = size;
    t->e = e;
    return 0;
}

// Makes sure n bits are in the accumulator, taking input bytes; false when input ran out.
bool zneed(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end, int n)
{
    while (d->nacc < n && in < end) {
        d->acc |= uint64_t(*in++) << d->nacc;
        d->nacc += 8;
    }
    return d->nacc >= n;
}

unsigned ztake(ZlibDecompressor* d, int n)
{
    unsigned v = unsigned(d->acc & ((uint64_t(1) << n) - 1));
    d->acc >>= n;
    d->nacc -= n;
    return v;
}

// Decodes one symbol: >= 0 the symbol, -1 more input needed, -2 no such code.
int zdecode(ZlibDecompressor* d, const ZTable* t, const unsigned char*& in, const unsigned char* end)
{
    zneed(d, in, end, 15);
    const ZEntry* e = &t->e[d->acc & ((1u << t->bits) - 1)];
    int full = t->bits;
    if (e->type == 2) {
        full = t->bits + e->len;
        e = &t->e[e->val + ((d->acc >> t->bits) & ((1u << e->len) - 1))];
    }
    if (e->type == 1 && e->len <= d->nacc) {
        ztake(d, e->len);
        return e->val;
    }
    if (e->type == 0 && d->nacc >= full)
        return -2;
    return -1;
}

bool zemit(ZlibDecompressor* d, unsigned char b)
{
    if (d->outlen >= ZLIB_MAXOUTPUT)
        return false;
    if (d->outlen >= d->outsize) {
        unsigned char* grown = static_cast<unsigned char*>(saferealloc(d->out, size_t(d->outsize) + 512, 1));
        if (!grown)
            return false;
        d->out = grown;
        d->outsize += 512;
    }
    d->out[d->outlen++] = b;
    d->win[d->winpos] = b;
    d->winpos = (d->winpos + 1) & WINMASK;
    d->total++;
    return true;
}

void zendblock(ZlibDecompressor* d)
{
    if (d->curlen.e != d->staticlen.e)
        zlib_freetable(&d->curlen);
    if (d->curdist.e != d->staticdist.e)
        zlib_freetable(&d->curdist);
    d->curlen = ZTable{};
    d->curdist = ZTable{};
}

const unsigned char clorder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What a step of the inflater returns when it moved to another state and the loop goes on.
constexpr int kZOn = -1;

// The zlib header: deflate, a window within 32K, no preset dictionary.
int zinfheader(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    if (!zneed(d, in, end, 16))
        return 1;
    unsigned cmf = ztake(d, 8), flg = ztake(d, 8);
    // Deflate, window within 32K, check bits right, no preset dictionary.
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20))
        return 0;
    d->state = Z_OUTSIDE;
    return kZOn;
}

// A block's type: stored, fixed codes or codes of its own.
int zinfblockhead(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    if (!zneed(d, in, end, 3))
        return 1;
    unsigned hdr = ztake(d, 3); // BFINAL ignored: an SSH stream never ends
    unsigned btype = hdr >> 1;
    if (btype == 0) {
        ztake(d, d->nacc & 7);
        d->state = Z_STOREDLEN;
    } else if (btype == 1) {
        d->curlen = d->staticlen;
        d->curdist = d->staticdist;
        d->state = Z_INBLOCK;
    } else if (btype == 2) {
        d->state = Z_TREEHDR;
    } else {
        return 0;
    }
    return kZOn;
}

// How many code lengths the block's own codes have.
int zinftreehead(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    if (!zneed(d, in, end, 14))
        return 1;
    d->hlit = int(ztake(d, 5)) + 257;
    d->hdist = int(ztake(d, 5)) + 1;
    d->hclen = int(ztake(d, 4)) + 4;
    if (d->hlit > 286 || d->hdist > 30)
        return 0;
    std::memset(d->cllens, 0, sizeof d->cllens);
    d->nread = 0;
    d->state = Z_CLCODES;
    return kZOn;
}

// The code-length code's lengths, in their stored order.
int zinfclcodes(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    while (d->nread < d->hclen) {
        if (!zneed(d, in, end, 3))
            return 1;
        d->cllens[clorder[d->nread++]] = (unsigned char)ztake(d, 3);
    }
    if (zlib_mkonetab(&d->cltable, d->cllens, 19) < 0)
        return 0;
    d->nread = 0;
    d->lastlen = -1;
    d->sym = -1;
    d->state = Z_CODELENS;
    return kZOn;
}

// The literal/length and distance code lengths, runs included.
int zinfcodelens(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    int total = d->hlit + d->hdist;
    while (d->nread < total) {
        if (d->sym < 0) {
            int s = zdecode(d, &d->cltable, in, end);
            if (s == -2)
                return 0;
            if (s < 0)
                return 1;
            if (s < 16) {
                d->lens[d->nread++] = (unsigned char)s;
                d->lastlen = s;
                continue;
            }
            d->sym = s; // a run, whose count may arrive with the next packet
        }
        static const int extra[3] = {2, 3, 7}, base[3] = {3, 3, 11};
        int r = d->sym - 16;
        if (!zneed(d, in, end, extra[r]))
            return 1;
        int run = base[r] + int(ztake(d, extra[r]));
        int value = d->sym == 16 ? d->lastlen : 0;
        d->sym = -1;
        if (value < 0 || run > total - d->nread)
            return 0;
        std::memset(d->lens + d->nread, value, size_t(run));
        d->nread += run;
        d->lastlen = value;
    }
    zlib_freetable(&d->cltable);
    if (d->lens[256] == 0) // a block that cannot end
        return 0;
    if (zlib_mkonetab(&d->curlen, d->lens, d->hlit) < 0 || zlib_mkonetab(&d->curdist, d->lens + d->hlit, d->hdist) < 0)
        return 0;
    d->state = Z_INBLOCK;
    return kZOn;
}

// A literal, the block's end, or the start of a match.
int zinfsymbol(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    int s = zdecode(d, &d->curlen, in, end);
    if (s == -2 || s > 285)
        return 0;
    if (s < 0)
        return 1;
    if (s < 256) {
        if (!zemit(d, (unsigned char)s))
            return 0;
    } else if (s == 256) {
        zendblock(d);
        d->state = Z_OUTSIDE;
    } else {
        d->sym = s - 257;
        d->state = Z_LENEXTRA;
    }
    return kZOn;
}

// A match length's extra bits.
int zinflenextra(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    if (!zneed(d, in, end, lenextra[d->sym]))
        return 1;
    d->length = lenbase[d->sym] + int(ztake(d, lenextra[d->sym]));
    d->state = Z_DIST;
    return kZOn;
}

// A match's distance code.
int zinfdist(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    int s = zdecode(d, &d->curdist, in, end);
    if (s == -2 || s > 29)
        return 0;
    if (s < 0)
        return 1;
    d->sym = s;
    d->state = Z_DISTEXTRA;
    return kZOn;
}

// A match distance's extra bits, then the match copied from the window.
int zinfdistextra(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    if (!zneed(d, in, end, distextra[d->sym]))
        return 1;
    int dist = distbase[d->sym] + int(ztake(d, distextra[d->sym]));
    if (uint64_t(dist) > d->total)
        return 0;
    for (int k = 0; k < d->length; k++)
        if (!zemit(d, d->win[(d->winpos - dist) & WINMASK]))
            return 0;
    d->state = Z_INBLOCK;
    return kZOn;
}

// A stored block's length and its complement.
int zinfstoredlen(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    if (!zneed(d, in, end, 32))
        return 1;
    unsigned len = ztake(d, 16), nlen = ztake(d, 16);
    if ((len ^ 0xFFFF) != nlen)
        return 0;
    d->length = int(len);
    d->state = d->length ? Z_STOREDDATA : Z_OUTSIDE;
    return kZOn;
}

// A stored block's bytes.
int zinfstoreddata(ZlibDecompressor* d, const unsigned char*& in, const unsigned char* end)
{
    while (d->length > 0) {
        if (!zneed(d, in, end, 8))
            return 1;
        if (!zemit(d, (unsigned char)ztake(d, 8)))
            return 0;
        d->length--;
    }
    d->state = Z_OUTSIDE;
    return kZOn;
}

// Runs the stream as far as the input goes: 1 when it needs more, 0 for a bad stream.
int zinflate(ZlibDecompressor* d, const unsigned char* in, const unsigned char* end)
{
    for (;;) {
        int r = kZOn;
        switch (d->state) {
        case Z_HEADER:
            r = zinfheader(d, in, end);
            break;
        case Z_OUTSIDE:
            r = zinfblockhead(d, in, end);
            break;
        case Z_TREEHDR:
            r = zinftreehead(d, in, end);
            break;
        case Z_CLCODES:
            r = zinfclcodes(d, in, end);
            break;
        case Z_CODELENS:
            r = zinfcodelens(d, in, end);
            break;
        case Z_INBLOCK:
            r = zinfsymbol(d, in, end);
            break;
        case Z_LENEXTRA:
            r = zinflenextra(d, in, end);
            break;
        case Z_DIST:
            r = zinfdist(d, in, end);
            break;
        case Z_DISTEXTRA:
            r = zinfdistextra(d, in, end);
            break;
        case Z_STOREDLEN:
            r = zinfstoredlen(d, in, end);
            break;
        case Z_STOREDDATA:
            r = zinfstoreddata(d, in, end);
            break;
        case Z_BROKEN:
            return 0;
        }
        if (r != kZOn)
            return r;
    }
}

void zfreedecompressor(ZlibDecompressor* d)
{
    zendblock(d);
    zlib_freetable(&d->cltable);
    zlib_freetable(&d->staticlen);
    zlib_freetable(&d->staticdist);
    if (d->out)
        safefree(d->out);
    safefree(d);
}

} // namespace

int zlib_decompress_init()
{
    ZlibDecompressor* d = static_cast<ZlibDecompressor*>(safemalloc(1, sizeof(ZlibDecompressor)));
    if (!d)
        return -1;
    std::memset(d, 0, sizeof *d);
    unsigned char lens[288];
    std::memset(lens, 8, 144);
    std::memset(lens + 144, 9, 112);
    std::memset(lens + 256, 7, 24);
    std::memset(lens + 280, 8, 8);
    unsigned char dlens[32];
    std::memset(dlens, 5, 32);
    if (zlib_mkonetab(&d->staticlen, lens, 288) < 0 || zlib_mkonetab(&d->staticdist, dlens, 32) < 0) {
        zfreedecompressor(d);
        return -1;
    }
    d->state = Z_HEADER;
    if (sshkeys->zdecomp)
        zfreedecompressor(sshkeys->zdecomp);
    sshkeys->zdecomp = d;
    ssh_logevent("zlib decompression initialized");
    return 0;
}

int zlib_decompress_block(const unsigned char* block, int len, unsigned char** outblock, int* outlen)
{
    ZlibDecompressor* d = sshkeys->zdecomp;
    *outblock = nullptr;
    *outlen = 0;
    if (!d || len < 0 || d->state == Z_BROKEN)
        return 0;
    d->out = nullptr;
    d->outlen = d->outsize = 0;
    int ok = zinflate(d, block, block + len);
    if (!ok)
        d->state = Z_BROKEN;
    return zhandout(d->out, d->outlen, !ok, outblock, outlen);
}

void zlib_freemem()
{
    if (sshkeys->zcomp) {
        if (sshkeys->zcomp->out)
            safefree(sshkeys->zcomp->out);
        safefree(sshkeys->zcomp);
        sshkeys->zcomp = nullptr;
    }
    if (sshkeys->zdecomp) {
        zfreedecompressor(sshkeys->zdecomp);
        sshkeys->zdecomp = nullptr;
    }
}

// ---------------------------------------------------------------- method table

namespace {

int comp_none_init()
{
    return 0;
}

// Without compression the payload passes through as a copy, so callers free alike.
int comp_none_block(const unsigned char* block, int len, unsigned char** outblock, int* outlen)
{
    *outblock = nullptr;
    *outlen = 0;
    if (len <= 0)
        return 1;
    unsigned char* p = static_cast<unsigned char*>(safemalloc(size_t(len), 1));
    if (!p)
        return 0;
    std::memcpy(p, block, size_t(len));
    *outblock = p;
    *outlen = len;
    return 1;
}

} // namespace

const SshCompressionEntry ssh_zlib = {"zlib", zlib_compress_init, zlib_compress_block, zlib_decompress_init,
                                      zlib_decompress_block};
const SshCompressionEntry ssh_comp_none = {"none", comp_none_init, comp_none_block, comp_none_init, comp_none_block};
const SshCompressionEntry* const compressions[2] = {&ssh_zlib, &ssh_comp_none};
