// Following a URL from a terminal window's text.
#pragma once
#include <cstdint>
#include <string>

// The URL on a row around a column ("" when the word there is none).
std::string urlat(const uint8_t* row, int32_t length, int32_t col);
// Opens it: a session for telnet, ssh and tn3270; the desktop, once the user
// agrees, for http, https, ftp and mailto; anything else is refused.
int32_t openurl(const std::string& url);
// Command-click in the current session's terminal window: the URL at the click.
void emICclick();
