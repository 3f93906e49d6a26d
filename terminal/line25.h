// The 25th (status) line and the teletype writer.
#pragma once
#include <cstddef>
#include <cstdint>

int32_t pr25(uint32_t col, const char* text);
void prerr25(const char* text);
void pr25timed(const char* text, uint32_t seconds);
void set25(uint32_t seconds);
void restore25();
// Plain teletype output onto the current session's screen.
void ttystr(const uint8_t* text, size_t len);
void tty(uint8_t c);
