// Multiple-precision arithmetic.  Bignums are stored as 16-bit words; the
// heavy work (multiplication, division) runs on 32-bit limbs with 64-bit
// intermediates, and powers to odd moduli use Montgomery multiplication on
// 64-bit limbs.
#include "ssh/bignum.h"
#include "platform/bytes.h"

#include "ssh/sshhelpers.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// Implements arithmetic on length-prefixed arrays of 16-bit words, together with their SSH-1 wire,
// big-endian byte and decimal forms. Multiplication, division and modular work copy operands into
// self-wiping scratch limbs, compute there, and write a freshly allocated or caller-supplied array
// at the end. Nearly all reduction goes through one long division routine; powers to an odd
// modulus use it only to enter Montgomery form and then reduce by multiplication. Arrays returned
// by the Bignum-producing functions belong to the caller, who releases them with freebn, which
// clears the words first.
const BignumInt bnOne[2] = {1, 1};
const BignumInt bnZero[2] = {1, 0};
ConstBignum const One = bnOne;
ConstBignum const Zero = bnZero;

namespace {

// Scratch limbs, least significant first, wiped when they go.  Sizes are fixed
// at construction so no unwiped copy is left behind by a reallocation.
struct Limbs {
    std::vector<uint32_t> w;
    explicit Limbs(size_t n = 0) : w(n, 0) { }
    Limbs(const Limbs&) = default;
    Limbs& operator=(const Limbs& o)
    {
        // The old limbs are cleared before the copy, because taking a longer source can make the
        // vector release its present storage.
        wipe();
        w = o.w;
        return *this;
    }
    ~Limbs() { wipe(); }
    void wipe()
    {
        if (!w.empty())
            smemclr(w.data(), w.size() * sizeof(uint32_t));
    }
    size_t limbcount() const { return w.size(); }
    uint32_t& operator[](size_t i) { return w[i]; }
    uint32_t operator[](size_t i) const { return w[i]; }
    uint32_t* limbdata() { return w.data(); }
    const uint32_t* limbdata() const { return w.data(); }
};

Bignum bnalloc(int words)
{
    if (words < 0)
        words = 0;
    if (words > 0xFFFF)
        abort(); // the length word cannot say it; no caller gets near
    auto* b = static_cast<Bignum>(safemalloc(size_t(words) + 1, sizeof(BignumInt)));
    if (!b)
        abort();
    // Zero filling is relied on: callers OR bytes and bits into the new words, and short sources
    // leave the upper words unwritten.
    std::memset(b, 0, (size_t(words) + 1) * sizeof(BignumInt));
    b[0] = BignumInt(words);
    return b;
}

// r += x within r's length (a carry out of it is dropped).
void addinto(Bignum r, ConstBignum x)
{
    uint32_t carry = 0;
    // The loop ends at r's length, not x's, so a carry keeps moving up after x has run out.
    // Callers that need an exact sum must give r a spare word.
    for (int i = 1; i <= r[0]; i++) {
        uint32_t t = uint32_t(r[i]) + (i <= x[0] ? x[i] : 0) + carry;
        r[i] = BignumInt(t);
        carry = t >> 16;
    }
}

// Lowers the count word while the top word is zero, but not below floor. The block keeps its
// allocated size, and since the dropped words are zero, a later freebn still clears every word
// that held value bits.
void trimbn(Bignum b, int floor)
{
    while (b[0] > floor && b[b[0]] == 0)
        b[0]--;
}

// Significant limb count.
size_t sig(const uint32_t* w, size_t n)
{
    while (n > 0 && w[n - 1] == 0)
        n--;
    return n;
}

// Pairs the 16-bit words into 32-bit limbs, with an odd last word alone in the low half. Words
// 0x1111, 0x2222, 0x3333 become limbs 0x22221111 and 0x00003333. Leading zero words are kept, so
// the limb count follows the stored length and not the value.
Limbs limbsof(ConstBignum b)
{
    size_t n16 = b[0];
    Limbs l((n16 + 1) / 2);
    for (size_t i = 0; i < n16; i++)
        l[i / 2] |= uint32_t(b[1 + i]) << (16 * (i % 2));
    return l;
}

// A Bignum of `words` 16-bit words holding the low part of the limbs.
Bignum bnof(const uint32_t* w, size_t n, int words)
{
    Bignum b = bnalloc(words);
    for (int i = 0; i < words; i++) {
        size_t li = size_t(i) / 2;
        if (li < n)
            b[1 + i] = BignumInt(w[li] >> (16 * (i % 2)));
    }
    return b;
}

// Schoolbook product into na + nb limbs. out is cleared first and then accumulated into, so it
// must not overlap a or b.
void mullimbs(const uint32_t* a, size_t na, const uint32_t* b, size_t nb, uint32_t* out)
{
    if (na + nb == 0)
        return; // a number of no words: nothing to clear (out may be null)
    std::memset(out, 0, (na + nb) * sizeof(uint32_t));
    for (size_t i = 0; i < na; i++) {
        uint64_t carry = 0;
        uint64_t ai = a[i];
        if (ai == 0)
            continue;
        for (size_t j = 0; j < nb; j++) {
            // This cannot overflow: the largest case, (2^32 - 1)^2 + 2(2^32 - 1), is exactly 2^64
            // - 1.
            uint64_t t = ai * b[j] + out[i + j] + carry;
            out[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        // Earlier rows reached no higher than limb i + nb - 1, so this limb is still zero and can
        // be assigned rather than added to.
        out[i + nb] = uint32_t(carry);
    }
}

// Knuth's long division: a (na limbs) by m (nm significant limbs, top limb
// non-zero).  r gets nm limbs; q, when given, na - nm + 1 limbs (na >= nm).
void divlimbs(const uint32_t* a, size_t na, const uint32_t* m, size_t nm, uint32_t* q, uint32_t* r)
{
    // With fewer limbs than the divisor, a is its own remainder. q is not written here, so a
    // caller that wants a quotient must treat it as zero.
    if (na < nm) {
        for (size_t i = 0; i < nm; i++)
            r[i] = i < na ? a[i] : 0;
        return;
    }
    // A one-limb divisor is handled apart because the general estimate below reads the divisor's
    // second limb, vn[nm - 2].
    if (nm == 1) {
        uint64_t rem = 0;
        for (size_t i = na; i-- > 0;) {
            uint64_t cur = (rem << 32) | a[i];
            if (q)
                q[i] = uint32_t(cur / m[0]);
            rem = cur % m[0];
        }
        r[0] = uint32_t(rem);
        return;
    }
    // Both numbers are shifted left until the divisor's top bit is set, which keeps the quotient
    // estimates within a few units of the true digit. The top limb must be non-zero because
    // __builtin_clz has no defined result for 0.
    int s = __builtin_clz(m[nm - 1]);
    Limbs vn(nm), un(na + 1);
    for (size_t i = nm; i-- > 0;)
        vn[i] = (m[i] << s) | (s && i ? uint32_t(uint64_t(m[i - 1]) >> (32 - s)) : 0);
    un[na] = s ? uint32_t(uint64_t(a[na - 1]) >> (32 - s)) : 0;
    for (size_t i = na; i-- > 0;)
        un[i] = (a[i] << s) | (s && i ? uint32_t(uint64_t(a[i - 1]) >> (32 - s)) : 0);
    const uint64_t base = uint64_t(1) << 32;
    for (size_t j = na - nm + 1; j-- > 0;) {
        uint64_t num = (uint64_t(un[j + nm]) << 32) | un[j + nm - 1];
        uint64_t qhat = num / vn[nm - 1];
        uint64_t rhat = num % vn[nm - 1];
        // The estimate used only the divisor's top limb; this test brings in the second one and
        // lowers qhat while it is provably too big. Once rhat reaches 2^32 the test can no longer
        // hold, and shifting rhat would lose bits, so the loop stops.
        while (qhat >= base || qhat * vn[nm - 2] > ((rhat << 32) | un[j + nm - 2])) {
            qhat--;
            rhat += vn[nm - 1];
            if (rhat >= base)
                break;
        }
        // k carries the high half of each product together with the borrow. t >> 32 is negative
        // after a borrow, so subtracting it raises k for the next limb.
        int64_t k = 0;
        for (size_t i = 0; i < nm; i++) {
            uint64_t p = qhat * vn[i];
            int64_t t = int64_t(un[i + j]) - k - int64_t(p & 0xFFFFFFFFu);
            un[i + j] = uint32_t(t);
            k = int64_t(p >> 32) - (t >> 32);
        }
        int64_t t = int64_t(un[j + nm]) - k;
        un[j + nm] = uint32_t(t);
        // A negative top means qhat was still one too large. The divisor is added back once, and
        // the carry out of that addition cancels the borrow in the top limb.
        if (t < 0) {
            qhat--;
            uint64_t c = 0;
            for (size_t i = 0; i < nm; i++) {
                uint64_t sum = uint64_t(un[i + j]) + vn[i] + c;
                un[i + j] = uint32_t(sum);
                c = sum >> 32;
            }
            un[j + nm] += uint32_t(c);
        }
        if (q)
            q[j] = uint32_t(qhat);
    }
    // What remains in un is the remainder times 2^s, so it is shifted back down, with the limb
    // above supplying the high bits.
    for (size_t i = 0; i < nm; i++)
        r[i] = (un[i] >> s) | (s ? uint32_t(uint64_t(un[i + 1]) << (32 - s)) : 0);
}

// a mod m into a Limbs of m's significant size (m must be non-zero).
Limbs modlimbs(const Limbs& a, const Limbs& m)
{
    size_t nm = sig(m.limbdata(), m.limbcount());
    Limbs r(nm);
    divlimbs(a.limbdata(), sig(a.limbdata(), a.limbcount()), m.limbdata(), nm, nullptr, r.limbdata());
    return r;
}

// Forms the full product before reducing it, so a and b need not be below m. m must be non-zero,
// as modlimbs requires.
Limbs mulmod(const Limbs& a, const Limbs& b, const Limbs& m)
{
    Limbs p(a.limbcount() + b.limbcount());
    mullimbs(a.limbdata(), a.limbcount(), b.limbdata(), b.limbcount(), p.limbdata());
    return modlimbs(p, m);
}

bool iszero(const Limbs& a)
{
    return sig(a.limbdata(), a.limbcount()) == 0;
}

// Montgomery arithmetic modulo an odd m on n 64-bit limbs, R = 2^(64n): half as
// many limbs as the 32-bit ones, so a quarter of the multiplications.
using u128 = unsigned __int128;

// Scratch like Limbs but with 64-bit limbs. Copying is disabled, so each buffer has one owner that
// clears it on destruction.
struct Limbs64 {
    std::vector<uint64_t> w;
    explicit Limbs64(size_t n = 0) : w(n, 0) { }
    ~Limbs64()
    {
        if (!w.empty())
            smemclr(w.data(), w.size() * sizeof(uint64_t));
    }
    Limbs64(const Limbs64&) = delete;
    Limbs64& operator=(const Limbs64&) = delete;
    uint64_t* limbdata() { return w.data(); }
    const uint64_t* limbdata() const { return w.data(); }
};

// 32-bit limbs into n 64-bit ones (missing ones read as 0) and back.
void pack64(const Limbs& a, uint64_t* out, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        uint64_t lo = 2 * i < a.limbcount() ? a[2 * i] : 0, hi = 2 * i + 1 < a.limbcount() ? a[2 * i + 1] : 0;
        out[i] = lo | (hi << 32);
    }
}

// The size of out decides how many 32-bit limbs are written. With an odd number of them, the upper
// half of the last 64-bit limb is dropped.
void unpack64(const uint64_t* a, size_t n, Limbs& out)
{
    for (size_t i = 0; i < out.limbcount(); i++)
        out[i] = i / 2 < n ? uint32_t(a[i / 2] >> (32 * (i % 2))) : 0;
}

// a * b + t + c: the low limb returned, the high one left in c.  Kept to 64-bit
// adds with carries, which compilers turn into add/adc; 128-bit sums spill.
inline uint64_t muladd(uint64_t a, uint64_t b, uint64_t t, uint64_t& c)
{
    u128 p = u128(a) * b;
    uint64_t lo = uint64_t(p), hi = uint64_t(p >> 64);
    // After an addition, a sum smaller than the value just added means it wrapped. hi cannot
    // overflow, since the largest a * b + t + c is 2^128 - 1.
    lo += t;
    hi += lo < t;
    lo += c;
    hi += lo < c;
    c = hi;
    return lo;
}

// out = t mod m for t (n limbs and a top bit) below 2m: m taken away once when t >= m.
inline void montfinish(const uint64_t* tw, uint64_t topbit, uint64_t* out, const uint64_t* mw, size_t n)
{
    bool ge = topbit != 0;
    if (!ge) {
        // Equal numbers leave the comparison loop with ge still true, so t = m gives 0 and not m.
        ge = true;
        for (size_t j = n; j-- > 0;) {
            if (tw[j] != mw[j]) {
                ge = tw[j] > mw[j];
                break;
            }
        }
    }
    if (ge) {
        uint64_t borrow = 0;
        for (size_t j = 0; j < n; j++) {
            // A negative difference wraps in 128 bits and sets the whole upper half, so its lowest
            // bit is the borrow for the next limb.
            u128 d = u128(tw[j]) - mw[j] - borrow;
            out[j] = uint64_t(d);
            borrow = uint64_t(d >> 64) & 1;
        }
    } else {
        std::memcpy(out, tw, n * sizeof(uint64_t));
    }
}

// out = a * b / R mod m; a, b, out have n limbs and are below m; out may be a or b.
// The product and the reduction run in one pass over the limbs.  N, when not 0,
// fixes n so the compiler can unroll the common key sizes.
template <size_t N>
void montmul(const uint64_t* a, const uint64_t* b, uint64_t* out, const uint64_t* mw, uint64_t* tw, size_t nrun,
             uint64_t minv)
{
    const size_t n = N ? N : nrun;
    std::memset(tw, 0, (n + 1) * sizeof(uint64_t));
    for (size_t i = 0; i < n; i++) {
        uint64_t bi = b[i], c1 = 0, c2 = 0;
        uint64_t t0 = muladd(a[0], bi, tw[0], c1);
        // mm is chosen so that adding mm * m makes the lowest limb zero. With 4-bit limbs, m = 7
        // gives minv = 9; for t0 = 5, mm is 45 mod 16 = 13, and 5 + 13 * 7 = 96 is a multiple of
        // 16.
        uint64_t mm = t0 * minv;
        // The low limb is zero by the choice of mm, so only its carry matters. The inner loop then
        // stores one place lower, which divides by 2^64 in each round and by R after n rounds.
        muladd(mm, mw[0], t0, c2);
        for (size_t j = 1; j < n; j++) {
            uint64_t tj = muladd(a[j], bi, tw[j], c1);
            tw[j - 1] = muladd(mm, mw[j], tj, c2);
        }
        uint64_t lo = tw[n] + c1;
        uint64_t hi = lo < c1;
        lo += c2;
        hi += lo < c2;
        tw[n - 1] = lo;
        tw[n] = hi;
    }
    // out is written only here, after a and b have been read for the last time, which is what lets
    // it be the same buffer as either.
    montfinish(tw, tw[n], out, mw, n);
}

// a * a / R mod m: the cross products once and doubled, then the reduction.
// tw has room for 2n + 1 limbs.
template <size_t N>
void montsqr(const uint64_t* a, uint64_t* out, const uint64_t* mw, uint64_t* tw, size_t nrun, uint64_t minv)
{
    const size_t n = N ? N : nrun;
    std::memset(tw, 0, 2 * n * sizeof(uint64_t));
    // Sums a[i] * a[j] for i < j only. For two limbs x and y this is one xy, which the next loop
    // doubles before x^2 and y^2 are added at limbs 0 and 2.
    for (size_t i = 0; i + 1 < n; i++) {
        uint64_t c = 0, ai = a[i];
        for (size_t j = i + 1; j < n; j++)
            tw[i + j] = muladd(ai, a[j], tw[i + j], c);
        tw[i + n] = c;
    }
    uint64_t top = 0;
    for (size_t i = 0; i < 2 * n; i++) {
        uint64_t v = tw[i];
        tw[i] = (v << 1) | top;
        top = v >> 63;
    }
    uint64_t c = 0;
    for (size_t i = 0; i < n; i++) {
        tw[2 * i] = muladd(a[i], a[i], tw[2 * i], c);
        uint64_t up = tw[2 * i + 1] + c;
        c = up < c;
        tw[2 * i + 1] = up;
    }
    // The square is below m^2 < 2^(128n): no carry leaves the top limb.
    uint64_t extra = 0;
    // Each round clears limb i by adding a multiple of m. The carry past limb i + n is held in
    // extra and added one limb higher in the next round, so after n rounds the result is the upper
    // half plus extra as its top bit.
    for (size_t i = 0; i < n; i++) {
        uint64_t mm = tw[i] * minv;
        uint64_t c2 = 0;
        for (size_t j = 0; j < n; j++)
            tw[i + j] = muladd(mm, mw[j], tw[i + j], c2);
        uint64_t up = tw[i + n] + c2;
        uint64_t carry = up < c2;
        up += extra;
        carry += up < extra;
        tw[i + n] = up;
        extra = carry;
    }
    montfinish(tw + n, extra, out, mw, n);
}

using MontMul = void (*)(const uint64_t*, const uint64_t*, uint64_t*, const uint64_t*, uint64_t*, size_t, uint64_t);
using MontSqr = void (*)(const uint64_t*, uint64_t*, const uint64_t*, uint64_t*, size_t, uint64_t);

// Pairs the two routines for one limb count, so multiplication and squaring are always picked with
// the same N. N = 0 takes the count at run time.
template <size_t N>
constexpr std::pair<MontMul, MontSqr> montpair = {montmul<N>, montsqr<N>};

std::pair<MontMul, MontSqr> montfor(size_t n)
{
    switch (n) {
    case 8:
        return montpair<8>; // 512 bits
    case 16:
        return montpair<16>; // 1024
    case 24:
        return montpair<24>; // 1536
    case 32:
        return montpair<32>; // 2048
    default:
        return montpair<0>;
    }
}

// Holds the modulus, its constant and scratch for a run of multiplications. mul and sqr share t,
// so operands must not lie in it and one object cannot serve two calls at once. The modulus passed
// in must be odd and must outlive the object, because m32 is a reference. n is declared first
// since m and t are sized from it.
struct Montgomery {
    size_t n;
    Limbs64 m;
    uint64_t minv; // -m^-1 mod 2^64
    Limbs64 t;
    const Limbs& m32;
    MontMul mulfn;
    MontSqr sqrfn;

    explicit Montgomery(const Limbs& mod)
        : n((sig(mod.limbdata(), mod.limbcount()) + 1) / 2), m(n), t(2 * n + 1), m32(mod)
    {
        auto fns = montfor(n);
        mulfn = fns.first;
        sqrfn = fns.second;
        pack64(mod, m.limbdata(), n);
        // For odd m, 1 is the inverse to one bit; six doublings give 2, 4, 8, 16, 32 and 64 good
        // bits. With a lowest limb of 3, inv goes 1, -1, -5, and 3 * -5 = -15 is 1 mod 16.
        uint64_t inv = 1; // Newton's iteration doubles the good bits each step
        for (int i = 0; i < 6; i++)
            inv *= 2 - m.limbdata()[0] * inv;
        minv = uint64_t(0) - inv;
    }

    void mul(const uint64_t* a, const uint64_t* b, uint64_t* out)
    {
        mulfn(a, b, out, m.limbdata(), t.limbdata(), n, minv);
    }
    void sqr(const uint64_t* a, uint64_t* out) { sqrfn(a, out, m.limbdata(), t.limbdata(), n, minv); }

    // out = a * R mod m.
    void to(const Limbs& a, uint64_t* out)
    {
        // R is 2^(64n), so multiplying by it moves a up by 2n 32-bit limbs. The long division then
        // yields a value below m, as montmul expects of its operands.
        size_t na = sig(a.limbdata(), a.limbcount()), shift = 2 * n, nm = sig(m32.limbdata(), m32.limbcount());
        Limbs shifted(na + shift);
        for (size_t i = 0; i < na; i++)
            shifted[shift + i] = a[i];
        Limbs r(nm);
        divlimbs(shifted.limbdata(), shifted.limbcount(), m32.limbdata(), nm, nullptr, r.limbdata());
        pack64(r, out, n);
    }
};

// The exponent's bits [i, i + width) as a number, bits past the top reading 0.
unsigned expwindow(ConstBignum exp, int i, int width)
{
    unsigned v = 0;
    for (int k = width; k-- > 0;)
        v = (v << 1) | unsigned(bignum_bit(exp, i + k));
    return v;
}

// Left to right in fixed windows: a long exponent costs a multiplication per
// window instead of one per set bit.
Limbs montpow(const Limbs& b, ConstBignum exp, const Limbs& m, int top)
{
    Montgomery mont(m);
    size_t n = mont.n;
    // Wider windows save multiplications but need a larger table. A 2048-bit exponent uses width
    // 5: 30 multiplications fill the table and at most 409 follow for the 410 windows, besides the
    // squarings.
    int width = top > 512 ? 5 : top > 128 ? 4 : top > 32 ? 3 : 1;
    size_t entries = size_t(1) << width;
    Limbs64 table(entries * n), x(n);
    Limbs one(1);
    one[0] = 1;
    // Entry k holds b^k in Montgomery form, so entry 0 is R mod m, the form of 1. That makes a
    // zero exponent come out as 1 mod m without a separate case.
    mont.to(one, table.limbdata());
    if (entries > 1)
        mont.to(b, table.limbdata() + n);
    for (size_t k = 2; k < entries; k++)
        mont.mul(table.limbdata() + (k - 1) * n, table.limbdata() + n, table.limbdata() + k * n);
    int windows = (top + width - 1) / width;
    unsigned first = windows ? expwindow(exp, (windows - 1) * width, width) : 0;
    std::memcpy(x.limbdata(), table.limbdata() + first * n, n * sizeof(uint64_t));
    for (int wi = windows - 1; wi-- > 0;) {
        // Squaring width times multiplies the exponent built so far by 2^width, making room for
        // the next window's bits.
        for (int k = 0; k < width; k++)
            mont.sqr(x.limbdata(), x.limbdata());
        unsigned v = expwindow(exp, wi * width, width);
        if (v)
            mont.mul(x.limbdata(), table.limbdata() + v * n, x.limbdata());
    }
    Limbs64 unit(n), plain64(n);
    unit.limbdata()[0] = 1;
    // Multiplying by a plain 1 divides by R, which takes the result out of Montgomery form.
    mont.mul(x.limbdata(), unit.limbdata(), plain64.limbdata());
    Limbs plain(sig(m.limbdata(), m.limbcount()));
    unpack64(plain64.limbdata(), n, plain);
    return plain;
}

Limbs powlimbs(const Limbs& base, ConstBignum exp, const Limbs& m)
{
    size_t n = sig(m.limbdata(), m.limbcount());
    int top = ssh1_bignum_bitcount(exp);
    Limbs b = modlimbs(base, m);
    // Montgomery reduction needs m to have an inverse modulo 2^64, which only odd numbers have.
    // Even moduli take the square-and-multiply loop below, with a long division after every
    // product.
    if (m[0] & 1)
        return montpow(b, exp, m, top);
    Limbs x(n);
    x[0] = 1;
    x = modlimbs(x, m);
    for (int i = top; i-- > 0;) {
        x = mulmod(x, x, m);
        if (bignum_bit(exp, i))
            x = mulmod(x, b, m);
    }
    return x;
}

} // namespace

Bignum newbn(int length)
{
    return bnalloc(length);
}

Bignum copybn(ConstBignum b)
{
    Bignum c = bnalloc(b[0]);
    std::memcpy(c + 1, b + 1, size_t(b[0]) * sizeof(BignumInt));
    return c;
}

void freebn(Bignum b)
{
    if (!b)
        return;
    smemclr(b, (size_t(b[0]) + 1) * sizeof(BignumInt));
    safefree(b);
}

Bignum bignum_from_short(uint16_t n)
{
    Bignum b = bnalloc(1);
    b[1] = n;
    return b;
}

// Missing words count as zero, so numbers that differ only in leading zero words compare equal.
int bignum_cmp(ConstBignum a, ConstBignum b)
{
    int n = a[0] > b[0] ? a[0] : b[0];
    for (int i = n; i > 0; i--) {
        BignumInt aw = i <= a[0] ? a[i] : 0;
        BignumInt bw = i <= b[0] ? b[i] : 0;
        if (aw != bw)
            return aw < bw ? -1 : 1;
    }
    return 0;
}

int bignum_bit(ConstBignum b, int i)
{
    if (i < 0 || i >= 16 * b[0])
        return 0;
    return (b[1 + i / 16] >> (i % 16)) & 1;
}

// Works within the stored words only: a bit beyond them is ignored and the number does not grow.
void bignum_set_bit(Bignum b, int i, int v)
{
    if (i < 0 || i >= 16 * b[0])
        return;
    if (v)
        b[1 + i / 16] |= BignumInt(1u << (i % 16));
    else
        b[1 + i / 16] &= BignumInt(~(1u << (i % 16)));
}

// Byte 0 is the least significant: for the single word 0x1234, byte 0 is 0x34 and byte 1 is 0x12.
// Positions outside the number read as 0, which gives bignum_to_bytes its leading zero padding.
int bignum_byte(ConstBignum b, int i)
{
    if (i < 0 || i >= 2 * b[0])
        return 0;
    return (b[1 + i / 2] >> (8 * (i % 2))) & 0xFF;
}

int ssh1_bignum_bitcount(ConstBignum b)
{
    for (int i = b[0]; i > 0; i--) {
        // The word is widened to 32 bits before its leading zeros are counted. For 0x0100 in word
        // 2 there are 23, so the result is 16 + (32 - 23) = 25.
        if (b[i])
            return 16 * (i - 1) + (32 - __builtin_clz(b[i]));
    }
    return 0;
}

int ssh1_bignum_length(ConstBignum b)
{
    return 2 + (ssh1_bignum_bitcount(b) + 7) / 8;
}

int ssh1_write_bignum(uint8_t* buffer, ConstBignum b)
{
    int bits = ssh1_bignum_bitcount(b);
    int len = (bits + 7) / 8;
    be_put16(buffer, uint16_t(bits));
    bignum_to_bytes(b, buffer + 2, len);
    return 2 + len;
}

int ssh1_read_bignum(const uint8_t* buffer, int len, Bignum* result)
{
    ByteReader r = br_make(buffer, len > 0 ? size_t(len) : 0);
    int bits = br_u16(r);
    int bytes = (bits + 7) / 8;
    const uint8_t* digits = br_span(r, size_t(bytes));
    // The reader is checked once, after both reads. On failure nothing has been allocated and
    // *result is left as it was.
    if (!br_ok(r))
        return -1;
    if (result) {
        // The length comes from the declared bit count: 17 bits take 3 bytes and 2 words. Leading
        // zero words are not trimmed here, unlike in bignum_from_bytes.
        Bignum b = bnalloc((bits + 15) / 16);
        for (int k = 0; k < bytes; k++) {
            uint8_t v = digits[bytes - 1 - k];
            b[1 + k / 2] |= BignumInt(v << (8 * (k % 2)));
        }
        *result = b;
    }
    return int(br_pos(r));
}

Bignum bignum_from_bytes(const uint8_t* data, int len)
{
    int words = (len + 1) / 2;
    Bignum b = bnalloc(words);
    for (int k = 0; k < len; k++)
        b[1 + k / 2] |= BignumInt(data[len - 1 - k] << (8 * (k % 2)));
    trimbn(b, 1);
    // trimbn only shortens, so empty input still has no words here and is replaced by a one-word
    // zero.
    if (b[0] == 0) {
        freebn(b);
        b = bnalloc(1);
    }
    return b;
}

void bignum_to_bytes(ConstBignum b, uint8_t* out, int n)
{
    for (int i = 0; i < n; i++)
        out[i] = uint8_t(bignum_byte(b, n - 1 - i));
}

// Subtracts one in place, leaving zero as zero. The length stays the same even when the top word
// becomes 0.
void decbn(Bignum b)
{
    if (ssh1_bignum_bitcount(b) == 0)
        return;
    for (int i = 1; i <= b[0]; i++) {
        // The test sees the value before the decrement: a zero word wraps to 0xFFFF and the borrow
        // goes on, while a non-zero word absorbs it. Words 0, 1 (65536) become 0xFFFF, 0.
        if (b[i]--)
            break;
    }
}

Bignum bignum_add_long(ConstBignum b, uint32_t n)
{
    // Two words for n and one for a carry would be enough beyond b's own; the cap keeps the length
    // within what the count word can hold.
    int len = b[0] + 3 > 0xFFFF ? 0xFFFF : b[0] + 3;
    Bignum r = bnalloc(len);
    std::memcpy(r + 1, b + 1, size_t(b[0] < len ? b[0] : len) * sizeof(BignumInt));
    const BignumInt add[3] = {2, BignumInt(n), BignumInt(n >> 16)};
    addinto(r, add);
    trimbn(r, 0);
    return r;
}

uint16_t bignum_mod_short(ConstBignum b, uint16_t m)
{
    if (m == 0)
        return 0;
    uint32_t r = 0;
    // r stays below m, which is at most 0xFFFF, so r shifted up by 16 with the next word added
    // still fits 32 bits.
    for (int i = b[0]; i > 0; i--)
        r = ((r << 16) | b[i]) % m;
    return uint16_t(r);
}

// Copies bit by bit into just enough words for the bits that remain. 0x1234 has 13 bits; shifted
// by 4 it keeps 9, in one word holding 0x123. Shifting everything out gives a number with no
// words, and a negative shift counts as 0.
Bignum bignum_rshift(ConstBignum b, int shift)
{
    int bits = ssh1_bignum_bitcount(b);
    if (shift < 0)
        shift = 0;
    if (shift >= bits)
        return bnalloc(0);
    int words = (bits - shift + 15) / 16;
    Bignum r = bnalloc(words);
    for (int i = 0; i < bits - shift; i++)
        if (bignum_bit(b, i + shift))
            r[1 + i / 16] |= BignumInt(1u << (i % 16));
    return r;
}

Bignum bigmuladd(ConstBignum a, ConstBignum b, ConstBignum addend)
{
    Limbs la = limbsof(a), lb = limbsof(b);
    Limbs p(la.limbcount() + lb.limbcount());
    mullimbs(la.limbdata(), la.limbcount(), lb.limbdata(), lb.limbcount(), p.limbdata());
    int alen = addend ? addend[0] : 0;
    // One word more than the product or the addend needs, whichever is longer, so addinto has no
    // carry to drop. A result length above 0xFFFF words makes bnalloc abort.
    int words = a[0] + b[0] + 1;
    if (alen + 1 > words)
        words = alen + 1;
    Bignum r = bnof(p.limbdata(), p.limbcount(), words);
    if (addend)
        addinto(r, addend);
    trimbn(r, 0);
    return r;
}

Bignum bigmul(ConstBignum a, ConstBignum b)
{
    return bigmuladd(a, b, nullptr);
}

void bigmod(ConstBignum a, ConstBignum m, Bignum r, Bignum q)
{
    // Both operands are copied before r is cleared, so r may be the same array as a or m.
    Limbs la = limbsof(a), lm = limbsof(m);
    size_t na = sig(la.limbdata(), la.limbcount()), nm = sig(lm.limbdata(), lm.limbcount());
    std::memset(r + 1, 0, size_t(r[0]) * sizeof(BignumInt));
    if (nm == 0)
        return;
    Limbs rem(nm);
    Limbs quo(na >= nm ? na - nm + 1 : 1);
    divlimbs(la.limbdata(), na, lm.limbdata(), nm, q ? quo.limbdata() : nullptr, rem.limbdata());
    for (int i = 0; i < r[0]; i++) {
        size_t li = size_t(i) / 2;
        if (li < nm)
            r[1 + i] = BignumInt(rem[li] >> (16 * (i % 2)));
    }
    // With na below nm the quotient is zero and q needs no change. Otherwise it is added to what q
    // already holds, and whatever lies beyond q's length is dropped.
    if (q && na >= nm) {
        Bignum qb = bnof(quo.limbdata(), quo.limbcount(),
                         int(2 * quo.limbcount() < 0xFFFF ? 2 * quo.limbcount() : 0xFFFF));
        addinto(q, qb);
        freebn(qb);
    }
}

Bignum modmul(ConstBignum a, ConstBignum b, ConstBignum m)
{
    int maxlen = a[0] > b[0] ? a[0] : b[0];
    // The result is below m and no larger than the product, so the shorter of the two lengths is
    // enough to hold it.
    int words = 2 * maxlen < m[0] ? 2 * maxlen : m[0];
    if (words < 1)
        words = 1;
    Limbs lm = limbsof(m);
    if (iszero(lm))
        return bnalloc(1);
    Limbs r = mulmod(limbsof(a), limbsof(b), lm);
    Bignum res = bnof(r.limbdata(), r.limbcount(), words);
    trimbn(res, 1);
    return res;
}

Bignum modpow(ConstBignum base, ConstBignum exp, ConstBignum m)
{
    int words = m[0] < 1 ? 1 : m[0];
    Limbs lm = limbsof(m);
    if (iszero(lm))
        return bnalloc(1);
    Limbs x = powlimbs(limbsof(base), exp, lm);
    Bignum res = bnof(x.limbdata(), x.limbcount(), words);
    trimbn(res, 1);
    return res;
}

// Extended Euclid on (m, n), keeping only the multiplier of n. Its signs alternate, so x and xp
// hold magnitudes and sign holds the sign of x. For n = 3, m = 7: 7 = 2 * 3 + 1 gives x = 2 with a
// negative sign, so the result is 7 - 2 = 5, and 3 * 5 = 15 is 1 mod 7.
Bignum modinv(ConstBignum n, ConstBignum m)
{
    Limbs lm = limbsof(m);
    size_t nm = sig(lm.limbdata(), lm.limbcount());
    if (nm == 0 || (nm == 1 && lm[0] == 1))
        return nullptr;
    Limbs a = lm, b = limbsof(n);
    // Limbs big enough for every value of the run: all stay at or below m.
    size_t cap = nm + 1;
    if (b.limbcount() + 1 > cap)
        cap = b.limbcount() + 1;
    Limbs x(cap), xp(cap);
    x[0] = 1;
    int sign = 1;
    for (;;) {
        size_t nb = sig(b.limbdata(), b.limbcount());
        if (nb == 1 && b[0] == 1)
            break;
        if (nb == 0)
            return nullptr; // gcd(n, m) > 1
        size_t na = sig(a.limbdata(), a.limbcount());
        // When n is longer than m, the first round has quotient 0 and simply swaps the two. q then
        // stays zero because divlimbs is not asked for it.
        Limbs q(na >= nb ? na - nb + 1 : 1), t(nb);
        divlimbs(a.limbdata(), na, b.limbdata(), nb, na >= nb ? q.limbdata() : nullptr, t.limbdata());
        a = b;
        b = t;
        Limbs prod(q.limbcount() + cap);
        mullimbs(q.limbdata(), q.limbcount(), x.limbdata(), cap, prod.limbdata());
        Limbs nx(cap);
        uint64_t c = 0;
        for (size_t i = 0; i < cap; i++) {
            // Computes q * x + xp. The signs alternate, so the subtraction in Euclid's recurrence
            // becomes an addition of magnitudes.
            uint64_t s = uint64_t(prod[i]) + xp[i] + c;
            nx[i] = uint32_t(s);
            c = s >> 32;
        }
        xp = x;
        x = nx;
        sign = -sign;
    }
    Limbs res = modlimbs(x, lm);
    // A negative multiplier -x is turned into m - x. Zero is excluded because m - 0 would not be
    // below m.
    if (sign < 0 && !iszero(res)) {
        Limbs d(nm);
        int64_t borrow = 0;
        for (size_t i = 0; i < nm; i++) {
            int64_t v = int64_t(lm[i]) - int64_t(res[i]) - borrow;
            d[i] = uint32_t(v);
            borrow = v < 0;
        }
        res = d;
    }
    Bignum r = bnof(res.limbdata(), res.limbcount(), m[0]);
    trimbn(r, 1);
    return r;
}

char* bignum_decimal(ConstBignum b)
{
    int bits = ssh1_bignum_bitcount(b);
    // 28/93 is slightly above log10(2), so this never falls short: 8 bits give 3 digits. It can be
    // one too many: 10 bits give 4, though 512 needs 3.
    int ndigits = (28 * bits + 92) / 93;
    if (ndigits < 1)
        ndigits = 1;
    auto* text = static_cast<char*>(safemalloc(size_t(ndigits) + 1, 1));
    if (!text)
        abort();
    Limbs v = limbsof(b);
    int pos = ndigits;
    text[pos] = 0;
    // Nine digits per long division by 10^9, most significant limb first.
    do {
        uint64_t rem = 0;
        for (size_t i = v.limbcount(); i-- > 0;) {
            uint64_t cur = (rem << 32) | v[i];
            v[i] = uint32_t(cur / 1000000000u);
            rem = cur % 1000000000u;
        }
        bool more = !iszero(v);
        for (int d = 0; d < 9 && pos > 0; d++) {
            // Only the last, most significant group drops its leading zeros; the other groups must
            // write all nine digits. The d > 0 condition lets the value zero print as a single 0.
            if (!more && rem == 0 && d > 0)
                break;
            text[--pos] = char('0' + rem % 10);
            rem /= 10;
        }
        if (!more)
            break;
    } while (pos > 0);
    // Digits were written from the end, so an overestimated length leaves a gap in front. The text
    // is moved down over it, with one extra byte for the terminator.
    std::memmove(text, text + pos, size_t(ndigits - pos) + 1);
    return text;
}
