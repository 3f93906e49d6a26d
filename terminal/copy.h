// Text out of a terminal window: cells of the scrollback and the screen
// turned into 8-bit text with CR line ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct SessionRecord;

// The cells a copy reads: the stored lines, then (when not viewing back)
// the live screen after them, as one run of lines.
struct CopySource {
    const uint8_t* first = nullptr;
    int64_t firstcount = 0; // cells of `first` as the screen's lines, `linecells` each
    const uint8_t* second = nullptr;
    int64_t secondcount = 0;
    // `first` holds lines `firstwidth` wide (0: as wide as the screen's);
    // wider ones are cut to `linecells`, narrower ones read blank beyond.
    int64_t firstwidth = 0, linecells = 0;
    uint8_t at(int64_t i) const
    {
        if (i >= firstcount)
            return second[i - firstcount];
        if (firstwidth == 0 || firstwidth == linecells)
            return first[i];
        const int64_t col = i % linecells;
        return col < firstwidth ? first[i / linecells * firstwidth + col] : uint8_t(' ');
    }
    int64_t cellcount() const { return firstcount + secondcount; }
};

// Copies count cells from cell offset of the source into out (appended);
// startcol and endcol are the selection's columns (0 for whole lines).
// Returns the bytes written.
int32_t screencopy(const CopySource& base, int64_t offset, std::string& out, int64_t count, int16_t hidehidden,
                   int16_t crlines, int16_t rectangle, int32_t startcol, int32_t endcol);

// The selection (or the whole screen) and the whole screen as a new block
// (delete[]) ending with a NUL; the length, 0 and null when nothing was copied.
int32_t getselection(char** out, int16_t crlines, int16_t rectangle);
int32_t getscreen(char** out);
// Puts a non-empty selection on the window system's primary selection.
void selectiontoprimary(SessionRecord* s);
