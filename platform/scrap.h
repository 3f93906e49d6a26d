// The desk scrap: the system clipboard's text, seen by the program as Mac
// Roman with CR line ends (converted to and from UTF-8 with LF here), and
// the window system's primary selection, which a selection fills.
#pragma once
#include <cstdint>
#include <string>

// Changes whenever the clipboard does (our own puts and other programs').
int32_t scrapcount();
void zeroscrap();
void putscraptext(const void* text, int32_t length);
// False when the clipboard holds no text.
bool getscraptext(std::string* out);

// The primary selection (where the window system has one; elsewhere nothing
// happens and reading finds no text).
void putselectiontext(const void* text, int32_t length);
bool getselectiontext(std::string* out);

// Mac Roman with CR line ends to UTF-8 with LF, and back (CR LF is one end).
std::string scraptoutf8(const void* text, int32_t length);
std::string scrapfromutf8(const std::string& utf8);
