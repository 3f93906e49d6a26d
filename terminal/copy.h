// Text out of a terminal window: cells of the scrollback and the screen
// turned into 8-bit text with CR line ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct SessionRecord;
struct ScrapWide;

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
    // The cells' attribute words, when known (16-bit words, same order).
    const uint8_t* firstattrs = nullptr;
    const uint16_t* secondattrs = nullptr;
    // Where cell i of `first`, read as the screen's lines, is stored; -1: beyond a narrower line.
    int64_t firstindex(int64_t i) const
    {
        if (firstwidth == 0 || firstwidth == linecells)
            return i;
        const int64_t col = i % linecells;
        return col < firstwidth ? i / linecells * firstwidth + col : -1;
    }
    uint8_t at(int64_t i) const
    {
        if (i >= firstcount)
            return second[i - firstcount];
        const int64_t k = firstindex(i);
        return k < 0 ? uint8_t(' ') : first[k];
    }
    uint16_t attrat(int64_t i) const
    {
        if (i < firstcount) {
            uint16_t w = 0;
            const int64_t k = firstindex(i);
            if (firstattrs && k >= 0)
                std::memcpy(&w, firstattrs + 2 * k, 2);
            return w;
        }
        return secondattrs ? secondattrs[i - firstcount] : 0;
    }
    int64_t cellcount() const { return firstcount + secondcount; }
};

// Copies count cells from cell offset of the source into out (appended);
// startcol and endcol are the selection's columns (0 for whole lines).
// Returns the bytes written.  `wide`, when given, gets the characters that
// the copied cells show beyond their bytes (a 3270 screen's APL cells).
int32_t screencopy(const CopySource& base, int64_t offset, std::string& out, int64_t count, int16_t hidehidden,
                   int16_t crlines, int16_t rectangle, int32_t startcol, int32_t endcol,
                   std::vector<ScrapWide>* wide = nullptr);

// The selection (or the whole screen) and the whole screen as a new block
// (delete[]) ending with a NUL; the length, 0 and null when nothing was copied.
// `wide` gets the characters the window shows that the bytes cannot hold.
int32_t getselection(char** out, int16_t crlines, int16_t rectangle, std::vector<ScrapWide>* wide);
int32_t getselection(char** out, int16_t crlines, int16_t rectangle);
int32_t getscreen(char** out);
// Puts a non-empty selection on the window system's primary selection.
void selectiontoprimary(SessionRecord* s);
// The contextual menu of a held Control-click, 1 when it opened (with
// `withselection`, its Copy takes the key session's selection).
uint32_t testCMMclick(int16_t withselection);
