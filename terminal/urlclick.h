// Following a URL from a terminal window's text.
#pragma once
#include <cstdint>
#include <string>

// The URL on a row around a column ("" when the word there is none).
std::string urlat(const uint8_t* row, int32_t length, int32_t col);
