// Helpers for the public-key tests: Bignums from and to hex, and oracle programs.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "ssh/bignum.h"
#include "support/hex.h"

struct BnFree {
    void operator()(BignumInt* b) const { freebn(b); }
};
using BnPtr = std::unique_ptr<BignumInt, BnFree>;

// An odd number of digits is read as if led by a zero.
inline std::vector<unsigned char> bytesfromhex(std::string h)
{
    if (h.size() % 2)
        h = "0" + h;
    return unhex(h);
}

inline BnPtr bnhex(const std::string& h)
{
    auto v = bytesfromhex(h);
    return BnPtr(bignum_from_bytes(v.data(), int(v.size())));
}

// Lowercase hex without leading zeros ("0" for zero).
inline std::string hexbn(ConstBignum b)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (int i = 2 * b[0]; i-- > 0;) {
        int v = bignum_byte(b, i);
        s += d[v >> 4];
        s += d[v & 15];
    }
    size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}

// Runs a shell command and returns what it printed; status in *rc when given.
inline std::string runcommand(const std::string& cmd, int* rc = nullptr)
{
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) {
        if (rc)
            *rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    int status = pclose(f);
    if (rc)
        *rc = status;
    return out;
}

// Whitespace-separated words of each line.
inline std::vector<std::vector<std::string>> splitlines(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> words;
        size_t p = pos;
        while (p < end) {
            size_t q = text.find(' ', p);
            if (q == std::string::npos || q > end)
                q = end;
            if (q > p)
                words.push_back(text.substr(p, q - p));
            p = q + 1;
        }
        if (!words.empty())
            lines.push_back(words);
        pos = end + 1;
    }
    return lines;
}

// SSH-2 wire pieces for building blobs in tests.
inline void put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        out.push_back((unsigned char)(v >> (8 * i)));
}

inline void putstring(std::vector<unsigned char>& out, const std::vector<unsigned char>& s)
{
    put32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

inline void putstring(std::vector<unsigned char>& out, const std::string& s)
{
    putstring(out, std::vector<unsigned char>(s.begin(), s.end()));
}

// The mpint form of a non-negative number given in hex.
inline void putmpint(std::vector<unsigned char>& out, const std::string& hex)
{
    auto v = bytesfromhex(hex);
    while (!v.empty() && v[0] == 0)
        v.erase(v.begin());
    if (!v.empty() && (v[0] & 0x80))
        v.insert(v.begin(), 0);
    putstring(out, v);
}

// An OpenSSL number in the same lowercase hex as hexbn.
inline std::string hexossl(const BIGNUM* b)
{
    char* h = BN_bn2hex(b);
    std::string s(h);
    OPENSSL_free(h);
    for (char& c : s)
        c = char(tolower(c));
    size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}

// The fingerprint text we expect: bit count, then OpenSSL's MD5 of the bytes.
inline std::string md5fingerprint(int bits, const std::vector<unsigned char>& bytes)
{
    unsigned char md[16];
    unsigned int mdlen = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &mdlen, EVP_md5(), nullptr);
    std::string s = std::to_string(bits) + " ";
    char pair[4];
    for (int i = 0; i < 16; i++) {
        std::snprintf(pair, sizeof pair, "%02x", md[i]);
        s += (i ? ":" : "") + std::string(pair);
    }
    return s;
}
