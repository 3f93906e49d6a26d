// The installed fixed-pitch font families, for the font menus.
#pragma once
#include <string>
#include <vector>

// Family names in Mac Roman, sorted, each one that getfnum finds again.
std::vector<std::string> monospacefamilies();
