// Mac Roman, the program's 8-bit text, to and from Unicode and UTF-8.  No Qt
// here: the resource compiler links it too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

uint32_t macromantounicode(uint8_t c);
// False when the code point has no Mac Roman byte.  U+00A4, the currency sign
// that 0xDB held before the euro, still maps there.
bool unicodetomacroman(uint32_t codepoint, uint8_t* out);
std::string macromantoutf8(const char* s, size_t len);
// One code point as UTF-8, appended; the code point at i (i advanced past
// it), 0xFFFD for a malformed sequence.
void pututf8(std::string& out, uint32_t codepoint);
uint32_t nextutf8(const std::string& s, size_t& i);
// Characters with no Mac Roman byte become '?'.
std::string utf8tomacroman(const std::string& s);
