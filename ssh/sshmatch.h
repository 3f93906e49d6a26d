// Shell-style wildcards, host-name pattern lists and Base64 text.
#pragma once
#include <cstddef>

// 1 when the whole text matches the pattern ("*" any run, "?" any one character).
int match_pattern(const char* s, const char* pattern);
// Comma-separated patterns, "!" negating one: 1 a plain one matches and no negated one,
// -1 a negated one matches, 0 none (also for an empty list).
int match_hostname(const char* host, const char* pattern, std::size_t len);
// Characters written (NUL-terminated), or -1 when the text and its NUL do not fit.
int b64_ntop(const unsigned char* src, std::size_t srclength, char* target, std::size_t targsize);
