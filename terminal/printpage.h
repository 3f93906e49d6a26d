// The printed page's measure: the session's page format, and the print
// font's metrics with the lines a page holds, which the VT printer ends its
// spooled pages at and the text windows' printing lays its pages out by.
#pragma once
#include <cstdint>
#include <string>

struct SessionRecord;

// Set while a print job runs in Courier (the global or the session's
// setting): its lines are drawn as they are, not by columns.
extern uint16_t docourierprint;
// The session's page format: its document's 'PREK' 0, else one made from
// an older document's 'PREC' 0; empty when it has neither.
std::string formatof(const SessionRecord* s);
// The current session's print font set in the printing layer and its
// metrics and page lines into its text-window state (serial: the serial
// printer's page length); the font's number.
int16_t setprintfont(int16_t serial);
// The VT printer's page length taken from the page format.
void setprpagelen();
