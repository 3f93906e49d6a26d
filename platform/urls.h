// Handing a URL to the desktop: only the schemes of the allow-list leave the
// program (the web, file transfer and mail); everything else is refused.
#pragma once
#include <cstdint>
#include <string>

// The URL's scheme in lower case, "" when it has none.
std::string urlscheme(const std::string& url);
// True for http, https, ftp and mailto.
bool urlschemeallowed(const std::string& scheme);
// 0 when the desktop took it, -1 when refused or it failed.
int32_t launchurl(const std::string& url);
// Test hook: launches are recorded here in place of the desktop (null: the desktop).
void setlaunchurlrecorder(void (*record)(const char* url));
