// Host file writing and text conversion: see hostfile.h.
#include "transfer/hostfile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Writes a file received from the host to a local descriptor, converting text on the way, and
// prepares local text for sending. ftprocess opens the file on first use, writes binary data
// unchanged and feeds text in pieces to ftprocessbuf. The conversion state lives in HostFile, so a
// line end, banner or header split between calls is still recognised. If a 128-byte header is
// accepted by the first hook, the file starts again from that raw header. ftprepasciibuf serves
// the other direction: it returns how much input it left unread, and the caller offers that tail
// again.
int16_t (*ft_checkbinheader)(const uint8_t* header) = nullptr;
void (*ft_showfile)(const uint8_t* header, uint64_t total) = nullptr;

namespace {

// Text files here end their lines with LF.
constexpr uint8_t kLocalLineEnd = '\n';
const char kBinHexBanner[] = "(This file must be converted with BinHex 4.0)";
constexpr uint16_t kBannerLength = sizeof kBinHexBanner - 1;

bool endswith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

uint32_t bigendian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Rounds up to a multiple of 128: 0 stays 0, 1 becomes 128, 129 becomes 256.
uint64_t padded128(uint64_t n)
{
    return (n + 127) / 128 * 128;
}

// write may take only part of the data, so the loop goes on from where it stopped and repeats an
// interrupted call. A result of 0 is reported as a full disk, which also keeps the loop from
// spinning.
bool writehostfile(HostFile* f, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(f->fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            f->error = std::strerror(w < 0 ? errno : ENOSPC);
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

int32_t ftopenfile(HostFile* f)
{
    const std::string leaf = f->name.empty() ? "DOWNLOAD.TXT" : f->name;
    // A descriptor supplied in f->dir stays the caller's. Only one opened here from f->folder is
    // closed again, on success and on failure.
    int dir = f->dir;
    if (dir < 0)
        dir = open(f->folder.empty() ? "." : f->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        f->openerrno = errno;
        f->error = std::strerror(errno);
        return -1;
    }
    // Non-blocking for the open only: a FIFO of that name must not hold it.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // exclusive wins over append, and append over truncation, so an exclusive open fails if the
    // name exists, whatever append says.
    flags |= f->exclusive ? O_EXCL : f->append ? O_APPEND : O_TRUNC;
    f->fd = openat(dir, leaf.c_str(), flags, f->createmode & 0777);
    if (f->fd < 0) {
        f->openerrno = errno;
        f->error = std::strerror(errno);
    } else {
        struct stat st;
        // The check is made on the open descriptor, not on the name, so it applies to the very
        // file that will be written.
        if (fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(f->fd);
            f->fd = -1;
            f->openerrno = EISDIR;
            f->error = "Not a plain file";
        } else {
            fcntl(f->fd, F_SETFL, fcntl(f->fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    if (dir != f->dir)
        close(dir);
    if (f->fd < 0)
        return -1;
    {
        f->moved = 0;
        f->binhex = 0;
        // Working copies of the options: detecting BinHex or an accepted header turns them off for
        // this file, and the next open sets them again.
        f->unwrap = f->unwrapopt;
        f->crlftocr = f->crlfopt;
        f->bannermatched = 0;
        f->last = 0;
        f->lineends = 0;
        f->headerfill = 0;
        f->macbincheck = 0;
        if (f->autodecode) {
            if (endswith(f->name, ".hqx") || endswith(f->name, "\xE2\x80\xA2hqx")) {
                f->binhex = 1;
                f->unwrap = 0;
            } else {
                // -1 means the first 128 bytes are still being gathered for ft_checkbinheader.
                f->macbincheck = -1;
            }
        }
    }
    return 0;
}

// Returns 1 on success and 0 on failure, unlike ftopenfile, where 0 is success.
int32_t ftprocess(HostFile* f, const uint8_t* data, size_t length)
{
    if (f->fd < 0 && ftopenfile(f) != 0)
        return 0;
    if (!f->ascii) {
        if (!writehostfile(f, data, length))
            return 0;
        f->moved += length;
        return 1;
    }
    // Pieces small enough that the converted output always fits its area.
    std::vector<uint8_t> out(ftoutroom(1024));
    for (size_t at = 0; at < length;) {
        size_t n = std::min<size_t>(1024, length - at);
        size_t outlength = 0;
        int32_t r = ftprocessbuf(f, data + at, n, out.data(), &outlength, 0);
        if (r == -1) {
            // Earlier parts of the header may already be in the file as converted text. They are
            // dropped, because out now begins with the whole raw header.
            if (lseek(f->fd, 0, SEEK_SET) != 0 || ftruncate(f->fd, 0) != 0) {
                f->error = std::strerror(errno);
                return 0;
            }
            // The count restarts with the file. If 100 bytes came before and this piece has 50, 28
            // of them complete the header and outlength is 128 + 22 = 150.
            f->moved = outlength;
        } else {
            f->moved += n;
        }
        if (!writehostfile(f, out.data(), outlength))
            return 0;
        at += n;
    }
    return 1;
}

int32_t ftprocessbuf(HostFile* f, const uint8_t* in, size_t length, uint8_t* out, size_t* outlength, int translate)
{
    size_t o = 0;
    size_t start = 0;
    if (f->macbincheck == -1) {
        // These bytes are only copied aside: until the header is complete they also pass through
        // the text conversion below, so a short text file loses nothing.
        size_t take = std::min<size_t>(128 - f->headerfill, length);
        std::memcpy(f->header + f->headerfill, in, take);
        f->headerfill += uint32_t(take);
        if (f->headerfill == 128) {
            f->macbincheck = ft_checkbinheader ? ft_checkbinheader(f->header) : 0;
            if (f->macbincheck > 0) {
                f->ascii = f->crlftocr = f->unwrap = 0;
                // Each of the two lengths is padded to 128 bytes: 200 and 0 give a total of 128 +
                // 256 + 0 = 384.
                if (ft_showfile)
                    ft_showfile(f->header,
                                128 + padded128(bigendian32(f->header + 83)) + padded128(bigendian32(f->header + 87)));
                std::memcpy(out, f->header, 128);
                std::memcpy(out + 128, in + take, length - take);
                *outlength = 128 + length - take;
                return -1;
            }
            // A negative answer must not stay, since -1 would mean that gathering is still going
            // on.
            if (f->macbincheck < 0)
                f->macbincheck = 0;
        }
    }
    for (size_t i = start; i < length; i++) {
        uint8_t c = in[i];
        if (f->autodecode && !f->binhex) {
            // A full match waits for the next CR or LF, even if more text follows on that line.
            // From that line end on, unwrapping is off.
            if (f->bannermatched == kBannerLength) {
                if (c == '\r' || c == '\n') {
                    f->binhex = 1;
                    f->unwrap = 0;
                    f->macbincheck = 0;
                    f->bannermatched = 0;
                }
            } else if (c == uint8_t(kBinHexBanner[f->bannermatched])) {
                f->bannermatched++;
            } else {
                // '(' occurs only at the start of the banner, so after a mismatch the only match
                // that can begin is at this character.
                f->bannermatched = c == uint8_t(kBinHexBanner[0]) ? 1 : 0;
            }
        }
        if (translate && f->table)
            c = f->table[c];
        // A single line end becomes a blank and a repeated one a paragraph break: "ab", LF, "cd"
        // gives "ab cd", while two LFs give "ab ", LF, LF, "cd". In a CR LF pair the LF adds
        // nothing, as last stays CR.
        if (f->unwrap) {
            uint8_t& l = f->last;
            if (c == '\n') {
                if (l == '\n') {
                    out[o++] = kLocalLineEnd;
                    f->lineends++;
                } else if (l == '\r') {
                } else {
                    if (l != '-' && l != ' ' && l != '\t')
                        out[o++] = ' ';
                    l = '\n';
                    f->lineends = 0;
                }
            } else if (c == '\r') {
                if (l == '\r') {
                    out[o++] = kLocalLineEnd;
                    f->lineends++;
                } else {
                    if (l != '-' && l != ' ' && l != '\t')
                        out[o++] = ' ';
                    l = '\r';
                    f->lineends = 0;
                }
            } else {
                // A pending paragraph break gets its second line end here. A line that starts with
                // a blank or tab also keeps its break.
                if (f->lineends > 0 || ((c == ' ' || c == '\t') && (l == '\n' || l == '\r')))
                    out[o++] = kLocalLineEnd;
                if (l == '-')
                    out[o++] = '-';
                f->lineends = 0;
                // A hyphen is held back until the next character. A line end drops it and joins
                // the halves, so "exam-", LF, "ple" gives "example".
                if (c != '-')
                    out[o++] = c;
                l = c;
            }
        } else if (f->crlftocr) {
            // CR LF, a lone CR and a lone LF each end one line here.
            if (c == '\r')
                out[o++] = kLocalLineEnd;
            else if (c != '\n' || f->last != '\r')
                out[o++] = c;
            // Kept between calls, so a CR at the end of one buffer still swallows the LF that
            // opens the next.
            f->last = c;
        } else {
            out[o++] = c;
        }
    }
    if (o > 0 && out[o - 1] == 0x1A)
        o--;
    *outlength = o;
    return 0;
}

int32_t ftclosefile(HostFile* f)
{
    if (f->fd < 0)
        return 0;
    int r = close(f->fd);
    // Cleared even if close fails, so a second call returns 0 and does not close a reused
    // descriptor.
    f->fd = -1;
    if (r != 0)
        f->error = std::strerror(errno);
    return r == 0 ? 0 : -1;
}

namespace {

// Where ftprepasciibuf writes: stops, without writing, once the room is used.
struct Output {
    uint8_t* p;
    size_t room;
    size_t n = 0;
    bool hasroom(size_t more) const { return n + more <= room; }
    // Does no check of its own: hasroom must have been asked first for all the bytes about to be
    // put.
    void putout(uint8_t c) { p[n++] = c; }
};

size_t lineendsize(int cr, int lf)
{
    return size_t(cr != 0) + size_t(lf != 0);
}

void putlineend(Output& o, int cr, int lf)
{
    if (cr)
        o.putout('\r');
    if (lf)
        o.putout('\n');
}

// Text as it is, its line ends made the host's: what of the input did not fit.
size_t prepunwrapped(const uint8_t* in, size_t length, uint8_t* out, size_t* room, const uint8_t* table, int cr, int lf)
{
    const size_t eol = lineendsize(cr, lf);
    Output o{out, *room > 2 ? *room - 2 : 0};
    size_t i = 0;
    for (; i < length; i++) {
        uint8_t c = in[i];
        // Only CR ends a line in this input; an LF is copied like other characters. A CR costs 0
        // to 2 bytes, depending on cr and lf.
        size_t need = c == '\r' ? eol : 1;
        if (!o.hasroom(need))
            break;
        if (c == '\r')
            putlineend(o, cr, lf);
        else
            o.putout(table ? table[c] : c);
    }
    *room = o.n;
    return length - i;
}

} // namespace

// Wraps at blanks. room holds the space on entry and the bytes written on return; column carries
// the line position between calls. A word is held back, unwritten, until its end or the margin is
// reached.
size_t ftprepasciibuf(const uint8_t* in, size_t length, int final, uint8_t* out, size_t* room, const uint8_t* table,
                      int wrap, uint16_t* column, uint16_t width, int cr, int lf, int expandtabs, uint16_t tabwidth)
{
    if (!wrap)
        return prepunwrapped(in, length, out, room, table, cr, lf);
    auto mapped = [table](uint8_t c) { return table ? table[c] : c; };
    const size_t eol = lineendsize(cr, lf);

    // Zero would divide by zero in the tab step.
    if (tabwidth == 0)
        tabwidth = 8;
    if (width < 2)
        width = 2;
    Output o{out, *room > tabwidth ? *room - tabwidth : 0};
    uint16_t col = *column;
    bool lineblank = false; // the current line holds a blank: a word can move down
    size_t word = SIZE_MAX; // start of the pending word in the input
    // Kept so that a stop can hand back the whole word together with the column where it began.
    uint16_t wordcol = col; // the column where it starts
    size_t i = 0;
    auto stop = [&](size_t at, uint16_t c) {
        *room = o.n;
        *column = c;
        return length - at;
    };
    for (; i < length; i++) {
        uint8_t c = in[i];
        if (!std::isspace(c)) {
            if (word == SIZE_MAX) {
                word = i;
                wordcol = col;
            }
            col++;
            if (i - word + 1 >= 4096 || col >= width - 1) {
                bool nextcr = i + 1 < length && in[i + 1] == '\r';
                size_t wordlen = i - word + 1;
                // With width 10, "hello world" reaches column 9 at the 'r'. "wor" is shorter than
                // 9 and a blank precedes it, so the line ends after "hello " and the word goes on
                // at column 3, still unwritten.
                if (lineblank && wordlen < size_t(width - 1)) {
                    // The word moves to the next line.
                    if (!nextcr) {
                        if (!o.hasroom(eol))
                            return stop(word, wordcol);
                        putlineend(o, cr, lf);
                        col = uint16_t(wordlen);
                        wordcol = 0;
                        lineblank = false;
                    }
                } else {
                    // The word fills the line: write it and break after it.
                    if (!o.hasroom(wordlen + (nextcr ? 0 : eol)))
                        return stop(word, wordcol);
                    for (size_t k = word; k <= i; k++)
                        o.putout(mapped(in[k]));
                    word = SIZE_MAX;
                    if (!nextcr) {
                        putlineend(o, cr, lf);
                        col = 0;
                        lineblank = false;
                    }
                }
            }
            continue;
        }
        size_t wordlen = word == SIZE_MAX ? 0 : i - word;
        size_t need = wordlen + (c == '\r' ? eol : c == '\t' && expandtabs ? tabwidth : 1);
        if (!o.hasroom(need))
            return stop(word == SIZE_MAX ? i : word, word == SIZE_MAX ? col : wordcol);
        for (size_t k = 0; k < wordlen; k++)
            o.putout(mapped(in[word + k]));
        word = SIZE_MAX;
        // LF is dropped when wrapping, after the word before it is written, so CR LF counts as one
        // line end.
        if (c == '\n')
            continue;
        if (c == '\r') {
            putlineend(o, cr, lf);
            col = 0;
            lineblank = false;
        } else if (c == '\t') {
            // The next tab stop: with tabwidth 8, column 3 goes to 8 and column 8 to 16. Expanded
            // blanks stop at the margin.
            uint16_t next = uint16_t((col / tabwidth + 1) * tabwidth);
            if (expandtabs) {
                while (col < next && col < width - 1) {
                    o.putout(' ');
                    col++;
                }
                if (col >= width - 1) {
                    if (!o.hasroom(eol))
                        return stop(i + 1, col);
                    putlineend(o, cr, lf);
                    col = 0;
                    lineblank = false;
                    continue;
                }
            } else {
                o.putout(mapped(c));
                col = next;
            }
            lineblank = true;
        } else {
            o.putout(mapped(c));
            col++;
            lineblank = true;
        }
    }
    if (word != SIZE_MAX) {
        // The word may continue in the next buffer, so it is left unread unless this is the last
        // one.
        if (!final)
            return stop(word, wordcol);
        size_t wordlen = length - word;
        if (!o.hasroom(wordlen))
            return stop(word, wordcol);
        for (size_t k = word; k < length; k++)
            o.putout(mapped(in[k]));
    }
    return stop(length, col);
}
