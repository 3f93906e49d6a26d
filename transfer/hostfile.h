// Writing files that a host sends (IND$FILE downloads, the SCP sink) and
// converting text both ways: line ends, paragraph joining, wrapping, tabs, and
// the MacBinary and BinHex recognition of downloads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The conversion state of one host transfer and the local file it writes.
// The 3270 transfer state and the SCP sink each hold one.
struct HostFile {
    // Options, taken by the caller from the session's settings before the file opens.
    uint16_t ascii = 0;             // convert text
    uint16_t append = 0;            // append to an existing file instead of replacing it
    uint16_t autodecode = 0;        // look for MacBinary and BinHex content
    uint16_t unwrapopt = 0;         // join wrapped lines into paragraphs
    uint16_t crlfopt = 0;           // CR LF (and a lone CR) become the local line end, LF
    const uint8_t* table = nullptr; // 256-byte translate table, or none

    // Where and what: an absolute folder path and a leaf name in it.
    std::string folder;
    std::string name;
    int dir = -1;               // an open folder to use instead of `folder`
    uint16_t exclusive = 0;     // refuse a file that exists already
    unsigned createmode = 0600; // permissions of a file this creates
    int fd = -1;
    int openerrno = 0;

    // This transfer's conversion state.
    int16_t macbincheck = 0; // -1 collecting the first 128 bytes, 0 off, > 0 a header seen
    uint8_t header[128] = {0};
    uint32_t headerfill = 0;
    uint16_t binhex = 0;
    uint16_t bannermatched = 0;
    uint16_t unwrap = 0, crlftocr = 0;
    uint8_t last = 0;
    uint32_t lineends = 0;
    uint64_t moved = 0; // data bytes transferred so far
    std::string error;  // why the last open or write failed
};

// The room ftprocessbuf's output needs for `length` bytes of input.
constexpr size_t ftoutroom(size_t length)
{
    return 128 + 3 * length;
}

// Opens the file (appending with the append option, else creating or
// replacing it, never through a link) and resets the conversion state: 0, or
// -1 with error and openerrno set.
int32_t ftopenfile(HostFile* f);
// Writes host data to the file, opening it on first use (appending with the
// append option, else creating or replacing it, never through a link).
// Non-zero on success, 0 when the file cannot be opened or written (see error).
int32_t ftprocess(HostFile* f, const uint8_t* data, size_t length);
// Converts one piece of download data into `out` (ftoutroom(length) bytes).
// 0, or -1 when a MacBinary header has just been recognised: the output then
// holds the file again from its start, unconverted.
int32_t ftprocessbuf(HostFile* f, const uint8_t* in, size_t length, uint8_t* out, size_t* outlength, int translate);
// Closes the file; 0, or -1 when the close reported a write failure.
int32_t ftclosefile(HostFile* f);

// Converts text for a host: CR becomes nothing, CR, LF or CR LF by `cr` and
// `lf`; with `wrap`, lines are broken at blanks before `width` (the column
// carries over between calls) and, with `expandtabs`, TAB becomes blanks to
// the next multiple of `tabwidth`.  `room` gives the output's size and returns
// the bytes written.  Returns the input bytes not consumed, to be offered again.
size_t ftprepasciibuf(const uint8_t* in, size_t length, int final, uint8_t* out, size_t* room, const uint8_t* table,
                      int wrap, uint16_t* column, uint16_t width, int cr, int lf, int expandtabs, uint16_t tabwidth);

// How a download's MacBinary header is checked and shown, installed by the
// MacBinary code and the progress dialog: the check answers > 0 for a header
// it accepts; the name and total size go to the progress display.  Unset, no
// header is recognised and nothing is shown.
extern int16_t (*ft_checkbinheader)(const uint8_t* header);
extern void (*ft_showfile)(const uint8_t* header, uint64_t total);
