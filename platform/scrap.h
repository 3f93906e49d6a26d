// The desk scrap: the system clipboard's text, seen by the program as Mac
// Roman with CR line ends (converted to and from UTF-8 with LF here), and
// the window system's primary selection, which a selection fills.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A character of a clipboard text that Mac Roman has no byte for: its place
// in the 8-bit text (which holds '?' there) and its code point.
struct ScrapWide {
    int32_t at;
    uint32_t code;
};

// Changes whenever the clipboard does (our own puts and other programs').
int32_t scrapcount();
void zeroscrap();
void putscraptext(const void* text, int32_t length, const std::vector<ScrapWide>* wide = nullptr);
// False when the clipboard holds no text.  `wide` gets the characters that
// Mac Roman lacks.
bool getscraptext(std::string* out, std::vector<ScrapWide>* wide = nullptr);

// The primary selection (where the window system has one; elsewhere nothing
// happens and reading finds no text).
void putselectiontext(const void* text, int32_t length, const std::vector<ScrapWide>* wide = nullptr);
bool getselectiontext(std::string* out);

// Mac Roman with CR line ends to UTF-8 with LF, and back (CR LF is one end).
// `wide` puts its code points in the places it names.
std::string scraptoutf8(const void* text, int32_t length, const std::vector<ScrapWide>* wide = nullptr);
std::string scrapfromutf8(const std::string& utf8, std::vector<ScrapWide>* wide = nullptr);
