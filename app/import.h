// Documents of two other terminal programs opened as sessions: Tavel tn3270
// settings documents and RIZI Telnet configuration files.  Nothing is written
// back to them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Reads a Tavel document (length-prefixed name in that folder) and opens its
// session; -1 when it cannot be read or no session record could be made.
int32_t getTavelconfig(const uint8_t* name, int16_t vol, int32_t dir);
// Reads an RIZI file and opens the sessions and documents it names; -1 when
// it cannot be read.
int32_t getRIZIconfig(const uint8_t* name, int16_t vol, int32_t dir);
// Opens one host collected from an RIZI file: the saved session document of
// that name when there is one, else a new telnet session; 0 or -1.
int32_t openRIZIconfig(const char* session, const char* host, const char* port);

// The most of an imported file that is read; a larger one is refused.
constexpr size_t kMaxImportBytes = 1 << 20;
// The longest line of an imported file; a longer line is skipped.
constexpr size_t kMaxImportLine = 1023;

// One "key=value" line, as both formats write it: the key lowered and
// trimmed, the value's first word (or quoted text) and the rest of the line.
struct ImportLine {
    std::string key;
    std::string word; // quoted text, or the first word
    std::string rest; // quoted text, or the whole rest of the line
};
// Splits a line; false for a comment, a line without '=' or an empty key.
bool splitimportline(const std::string& line, ImportLine* out);
// A session name from a value: the text after its last '@', `from` turned
// into blanks, control bytes dropped, cut to 25 characters.
std::string importsessionname(const std::string& value, char from);
