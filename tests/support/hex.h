// Bytes to and from hex for the tests of ciphers, hashes and encrypted streams.
#pragma once
#include <string>
#include <vector>

// Converts between hex text and bytes; the vector and string forms of tohex both go through the
// pointer one.
inline std::vector<unsigned char> unhex(const std::string& h)
{
    std::vector<unsigned char> v;
    // An odd last digit is dropped: "abc" gives only 0xab.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        v.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return v;
}

inline std::string tohex(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string tohex(const std::vector<unsigned char>& v)
{
    return tohex(v.data(), v.size());
}

inline std::string tohex(const std::string& b)
{
    // Unsigned, so a byte of 0x80 or more still shifts to a digit index of 0 to 15.
    return tohex(reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

// Copies the characters undecoded: "01" gives 0x30, 0x31.
inline std::vector<unsigned char> bytesof(const std::string& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}
