/*
 * Turns a file's header and two forks into BinHex 4.0 text and back. Encoding run-length codes the
 * fork bytes, then BXencode packs them into six-bit characters gathered in the encoder's out.
 * Decoding undoes these layers: fillgroup unpacks the characters, rawbyte hands out the bytes, and
 * getq expands runs and keeps the CRC. Both directions rely on one order: header, data fork,
 * resource fork, each closed by its CRC. So setup_files must succeed before the two do_q_fork
 * calls of a segment; binhexdecode loops over the segments this way.
 */
#include "transfer/binhex.h"

#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/events.h"
#include "transfer/crc16.h"
#include "transfer/filemap.h"
#include "transfer/names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

// The position of a character is its six-bit value, from '!' for 0 to 'r' for 63. ':' is not in
// the table, so it can end the coded data.
const char BinHexTable[65] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
const char kBinHexBanner[] = "(This file must be converted with BinHex 4.0)";

namespace {
constexpr size_t kBannerLength = sizeof kBinHexBanner - 1;
// A count follows this byte in the coded stream: 0 means a literal 0x90, a larger count is the
// whole length of the run, including the copy written before the marker.
constexpr uint8_t kRunMarker = 0x90;
// Both lie above 63, so they cannot be mistaken for a six-bit value.
constexpr uint8_t kSkip = 254, kInvalid = 255;
constexpr OSType kQuorvelCreator = fourcc("3278");

void put32(std::string& s, uint32_t v)
{
    s += char(v >> 24), s += char(v >> 16), s += char(v >> 8), s += char(v);
}

// LineLength is kept apart from out, so a caller may empty out between calls without upsetting the
// 64-character lines.
void bxchar(BinHexEncoder* e, uint8_t six)
{
    e->out += BinHexTable[six & 0x3F];
    if (++e->LineLength >= 64) {
        e->out += "\r\n";
        e->LineLength = 0;
    }
}

// A byte of a section, 0x90 escaped, no runs.
void bxplain(BinHexEncoder* e, uint8_t byte)
{
    BXencode(e, byte);
    if (byte == kRunMarker)
        BXencode(e, 0);
}

// Writes the CRC high byte first, escaped but not fed back into itself, then clears it for the
// next section.
void bxcrc(BinHexEncoder* e)
{
    uint16_t crc = e->crc;
    bxplain(e, uint8_t(crc >> 8));
    bxplain(e, uint8_t(crc));
    e->crc = 0;
}

// Writes the copies bxfork counted but held back; the first copy is already out. Five A bytes give
// a plain A, repeats 4, then 0x90 0x05. A single extra copy of an ordinary byte goes out plainly,
// which takes one byte instead of two.
void flushbinhexrun(BinHexEncoder* e)
{
    if (e->repeats == 1 && e->previous != kRunMarker) {
        bxplain(e, uint8_t(e->previous));
    } else if (e->repeats > 0) {
        BXencode(e, kRunMarker);
        BXencode(e, uint8_t(e->repeats + 1));
    }
    e->repeats = 0;
}

std::array<uint8_t, 256> maketrlookup()
{
    std::array<uint8_t, 256> t;
    // What is not set below stays invalid and ends the coded data in fillgroup, while blanks and
    // line breaks are passed over.
    t.fill(kInvalid);
    for (int k = 0; k < 64; k++)
        t[uint8_t(BinHexTable[k])] = uint8_t(k);
    for (uint8_t c : {uint8_t('\t'), uint8_t('\n'), uint8_t('\r'), uint8_t(' ')})
        t[c] = kSkip;
    return t;
}
const std::array<uint8_t, 256> trlookup = maketrlookup();

// The next group of up to three bytes from four characters.
void fillgroup(BinHexDecoder* d)
{
    // Once ended is set, the buffer stays empty, so rawbyte keeps returning -1 and the text after
    // the closing ':' is not read as data.
    d->op = d->oend = 0;
    if (d->ended)
        return;
    uint8_t six[4];
    int n = 0;
    while (n < 4) {
        int c = getc(d->ifp);
        if (c == EOF || c == ':') {
            d->ended = true;
            break;
        }
        uint8_t v = trlookup[uint8_t(c)];
        if (v == kSkip)
            continue;
        if (v == kInvalid) {
            d->ended = true;
            break;
        }
        six[n++] = v;
    }
    // Two characters yield one byte, three yield two and four yield three; a single left-over
    // character has too few bits and is dropped. The values 19, 22, 5, 46 give 0x4D, 0x61, 0x6E.
    if (n >= 2)
        d->obuf[0] = uint8_t((six[0] << 2) | (six[1] >> 4));
    if (n >= 3)
        d->obuf[1] = uint8_t((six[1] << 4) | (six[2] >> 2));
    if (n >= 4)
        d->obuf[2] = uint8_t((six[2] << 6) | six[3]);
    d->oend = n >= 2 ? n - 1 : 0;
}

int rawbyte(BinHexDecoder* d)
{
    if (d->op >= d->oend)
        fillgroup(d);
    if (d->op >= d->oend)
        return -1;
    return d->obuf[d->op++];
}

// Reads the rest of a line (after its first character `c`), leaving the stream at the next line.
void skipline(FILE* f, int c)
{
    // When `c` is itself the line end, nothing is read. Of a CR LF pair the LF stays in the stream
    // and counts as an empty line, which the loops of setup_files pass over.
    while (c != EOF && c != '\r' && c != '\n')
        c = getc(f);
}

// At a line start: 1 when the line begins with the banner's first 20 characters.
int bannerline(FILE* f)
{
    size_t k = 0;
    int c = getc(f);
    while (c != EOF && c != '\r' && c != '\n' && k < 20 && c == uint8_t(kBinHexBanner[k])) {
        k++;
        c = k < 20 ? getc(f) : c;
    }
    if (k == 20) {
        skipline(f, getc(f));
        return 1;
    }
    skipline(f, c);
    // Only an end of file met during the comparison shows here; one met by skipline is reported by
    // the next call.
    return c == EOF ? -1 : 0;
}

void reportnone(int16_t, const MacBinaryInfo&) { }

void decodeerror(int16_t message, const MacBinaryInfo& h)
{
    char name[64];
    ptocstr(h.name, name, sizeof name);
    static const char* const fallback[] = {"BinHex: the older format (BinHex 2 or 3) is not decoded",
                                           "BinHex: the header of \"%s\" is damaged"};
    char text[300];
    formatmessage(text, sizeof text, configmessage(message, fallback[message == 436]), name, 0);
    error(text);
}
} // namespace

void bxbegin(BinHexEncoder* e)
{
    e->out += "\r\n";
    e->out += kBinHexBanner;
    e->out += "\r\n\r\n:";
    // The opening ':' counts as the line's first character, so 63 coded characters follow it
    // before the break.
    e->LineLength = 1;
    e->crc = 0;
}

void BXencode(BinHexEncoder* e, uint8_t byte)
{
    // State86 tells how many bytes of the group have come. For 0x4D 0x61 0x6E the values are 19,
    // then 16 | 6 = 22, then 4 | 1 = 5 and 46; the third byte writes two characters and leaves no
    // bits pending.
    switch (e->State86) {
    case 0:
        bxchar(e, byte >> 2);
        e->SavedBits = uint8_t((byte & 0x03) << 4);
        e->State86 = 1;
        break;
    case 1:
        bxchar(e, e->SavedBits | (byte >> 4));
        e->SavedBits = uint8_t((byte & 0x0F) << 2);
        e->State86 = 2;
        break;
    default:
        bxchar(e, e->SavedBits | (byte >> 6));
        bxchar(e, byte & 0x3F);
        e->State86 = 0;
        break;
    }
}

void bxheader(BinHexEncoder* e, const MacBinaryInfo& h)
{
    std::string bytes;
    // The name ends at 63 bytes or at its first NUL, and the length byte written is that of the
    // shortened name.
    size_t n = std::min<size_t>(h.name[0], 63);
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(h.name + 1, 0, n));
    if (nul)
        n = size_t(nul - (h.name + 1));
    bytes += char(n);
    bytes.append(reinterpret_cast<const char*>(h.name + 1), n);
    bytes += '\0';
    put32(bytes, h.type);
    put32(bytes, h.creator);
    bytes += char(h.flags >> 8), bytes += char(h.flags);
    put32(bytes, h.dataLength);
    put32(bytes, h.resourceLength);
    e->crc = 0;
    for (char c : bytes) {
        e->crc = crc16update(e->crc, uint8_t(c));
        // The header bypasses bxfork, so it holds no runs and leaves previous untouched for the
        // first fork.
        bxplain(e, uint8_t(c));
    }
    bxcrc(e);
}

void bxfork(BinHexEncoder* e, const uint8_t* data, size_t length)
{
    for (size_t k = 0; k < length; k++) {
        uint8_t b = data[k];
        e->crc = crc16update(e->crc, b); // the CRC covers the bytes before run-length coding
        // The first copy plus 254 repeats make 255, the largest count one byte holds. A 256th
        // equal byte flushes 0x90 0xFF and is written plainly. A previous of -1 equals no byte, so
        // a fork's first byte is plain too.
        if (int(b) == e->previous && e->repeats < 254) {
            e->repeats++;
            continue;
        }
        flushbinhexrun(e);
        bxplain(e, b);
        e->previous = b;
    }
}

void bxforkend(BinHexEncoder* e)
{
    flushbinhexrun(e);
    bxcrc(e);
    // Without this, a resource fork starting with the data fork's last byte would be coded as a
    // run, and getq would repeat the last CRC byte instead.
    e->previous = -1;
}

void bxend(BinHexEncoder* e)
{
    // The zero pushes out the pending bits. After two pending bytes it also adds a zero byte to
    // the decoded data, which lies past the last CRC.
    if (e->State86 != 0)
        BXencode(e, 0);
    e->out += ":\r\n";
}

std::string binhexencode(const MacBinaryInfo& h, const std::string& data, const std::string& rsrc)
{
    BinHexEncoder e;
    bxbegin(&e);
    // The lengths are taken from the strings, whatever `h` says, because the decoder finds the end
    // of each fork by them.
    MacBinaryInfo lengths = h;
    lengths.dataLength = uint32_t(data.size());
    lengths.resourceLength = uint32_t(rsrc.size());
    bxheader(&e, lengths);
    bxfork(&e, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    bxforkend(&e);
    bxfork(&e, reinterpret_cast<const uint8_t*>(rsrc.data()), rsrc.size());
    bxforkend(&e);
    bxend(&e);
    return e.out;
}

// ---- sending ----

OSErr SendBinHex(int16_t vol, int32_t dir, const uint8_t* name, FILE* out)
{
    FileSpec spec;
    spec.vref = vol;
    spec.parid = dir;
    std::memcpy(spec.name, name, std::min<size_t>(name[0], 63) + 1);
    spec.name[0] = std::min<uint8_t>(name[0], 63);
    CatalogInfo cat;
    OSErr err = getcataloginfo(spec, &cat);
    // The header stores 32-bit lengths, so a larger fork is refused before anything is written.
    if (err == noErr && (cat.isfolder || cat.datasize > 0xFFFFFFFFull || cat.rsrcsize > 0xFFFFFFFFull))
        err = paramErr;
    std::string rsrc;
    if (err == noErr)
        err = readresourcefork(spec, &rsrc);
    FILE* data = err == noErr ? fspfopen(spec, "rb") : nullptr;
    if (err == noErr && !data)
        err = oserrfromerrno(errno);
    if (err != noErr) {
        error(configmessage(437, "The file could not be encoded as BinHex"));
        return err;
    }
    MacBinaryInfo h;
    std::memcpy(h.name, spec.name, sizeof h.name);
    h.type = cat.finder.type;
    h.creator = cat.finder.creator;
    h.flags = cat.finder.flags;
    h.dataLength = uint32_t(cat.datasize);
    h.resourceLength = uint32_t(rsrc.size());

    BinHexEncoder e;
    bxbegin(&e);
    bool banner = fwrite(e.out.data(), 1, e.out.size(), out) == e.out.size();
    e.out.clear();
    if (!banner) {
        fclose(data);
        return ioErr;
    }
    // Emptying out leaves State86, SavedBits and LineLength alone, so coding resumes in the middle
    // of a group or line.
    auto flush = [&]() {
        bool ok = fwrite(e.out.data(), 1, e.out.size(), out) == e.out.size();
        e.out.clear();
        return ok;
    };
    bxheader(&e, h);
    uint8_t piece[2048];
    uint64_t sent = 0;
    for (;;) {
        size_t got = fread(piece, 1, sizeof piece, data);
        bxfork(&e, piece, got);
        sent += got;
        if (e.out.size() >= 8192 && !flush())
            err = ioErr;
        // A short read means end of file or an error, which ferror tells apart below. An empty
        // data fork leaves on the first pass and still gets its CRC.
        if (got < sizeof piece || err != noErr)
            break;
    }
    if (ferror(data) || (err == noErr && sent != h.dataLength))
        err = ioErr; // the file changed while it was read
    fclose(data);
    if (err == noErr) {
        bxforkend(&e);
        bxfork(&e, reinterpret_cast<const uint8_t*>(rsrc.data()), rsrc.size());
        bxforkend(&e);
        bxend(&e);
        if (!flush())
            err = ioErr;
    }
    if (err != noErr)
        error(configmessage(437, "The file could not be encoded as BinHex"));
    return err;
}

int32_t Convert2BinHex(int16_t svol, int32_t sdir, const uint8_t* sname, int16_t* tvol, int32_t* tdir, uint8_t* tname)
{
    // The search for ".hqx" follows the cut: 23 characters plus ".hqx" are cut to end in ".h" and
    // become 29 characters ending in ".h.hqx". The caller's tname needs room for 30 bytes.
    std::string want(reinterpret_cast<const char*>(tname + 1), std::min<size_t>(tname[0], 25));
    if (want.find(".hqx") == std::string::npos)
        want += ".hqx";
    FileSpec temp;
    FILE* out = encodetemporary(&temp);
    if (!out)
        return -1;
    OSErr err = SendBinHex(svol, sdir, sname, out);
    // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed
    // encoding.
    if (fclose(out) != 0 && err == noErr)
        err = ioErr;
    FinderInfo fi;
    fi.type = fourcc("TEXT");
    fi.creator = kQuorvelCreator;
    if (err == noErr)
        err = setfinderinfo(temp, fi);
    uint8_t pname[64];
    pname[0] = uint8_t(want.size());
    std::memcpy(pname + 1, want.data(), want.size());
    if (err == noErr)
        err = renamefile(temp, pname);
    // The caller's tvol, tdir and tname are changed only past this point, so a failure leaves them
    // as they were.
    if (err != noErr) {
        deletefile(temp);
        return 1;
    }
    *tvol = temp.vref;
    *tdir = temp.parid;
    std::memcpy(tname, pname, size_t(pname[0]) + 1);
    return 0;
}

// ---- decoding ----

int getq(BinHexDecoder* d)
{
    int b;
    if (d->repeat > 0) {
        d->repeat--;
        b = d->last;
    } else {
        for (;;) {
            b = rawbyte(d);
            if (b != kRunMarker)
                break;
            int n = rawbyte(d);
            if (n < 0)
                return -1;
            if (n == 0) {
                // The literal 0x90 also becomes last, so a run of it can follow.
                b = kRunMarker;
                break;
            }
            if (d->last < 0 || n == 1)
                continue; // a run of what never came, or of one copy that has been handed out already
            // One copy was handed out before the marker and this call returns another, leaving n -
            // 2. For A 0x90 0x05 repeat becomes 3, five A bytes in all.
            d->repeat = n - 2;
            b = d->last;
            break;
        }
        if (b < 0)
            return -1;
    }
    d->last = b;
    // The CRC covers the expanded bytes, as in bxfork. CRC bytes read by getcheck pass through
    // here too, so callers save d->crc before they call it.
    d->crc = crc16update(d->crc, uint8_t(b));
    return b;
}

namespace {
int getcheck(BinHexDecoder* d, uint16_t* value)
{
    int hi = getq(d), lo = getq(d);
    if (hi < 0 || lo < 0)
        return -1;
    *value = uint16_t((hi << 8) | lo);
    return 0;
}

int getnumber(BinHexDecoder* d, int bytes, uint32_t* out)
{
    uint32_t v = 0;
    for (int k = 0; k < bytes; k++) {
        int b = getq(d);
        if (b < 0)
            return -1;
        v = (v << 8) | uint32_t(b);
    }
    *out = v;
    return 0;
}
} // namespace

int do_q_header(BinHexDecoder* d)
{
    d->crc = 0;
    d->mh = MacBinaryInfo();
    int n = getq(d);
    if (n < 0)
        return 3;
    // The length byte can announce up to 255 characters. All are read to keep the place in the
    // stream, though mh.name keeps at most 63.
    uint8_t name[256];
    for (int k = 0; k < n; k++) {
        int c = getq(d);
        if (c < 0)
            return 3;
        name[k] = uint8_t(c);
    }
    if (getq(d) < 0) // version
        return 3;
    size_t len = size_t(n);
    if (const void* nul = std::memchr(name, 0, len))
        len = size_t(static_cast<const uint8_t*>(nul) - name);
    len = std::min<size_t>(len, 63);
    d->mh.name[0] = uint8_t(len);
    std::memcpy(d->mh.name + 1, name, len);
    uint32_t flags = 0;
    if (getnumber(d, 4, &d->mh.type) || getnumber(d, 4, &d->mh.creator) || getnumber(d, 2, &flags) ||
        getnumber(d, 4, &d->mh.dataLength) || getnumber(d, 4, &d->mh.resourceLength))
        return 3;
    d->mh.flags = uint16_t(flags);
    uint16_t crc = d->crc, check;
    if (getcheck(d, &check) || check != crc)
        return 3;
    return 0;
}

int do_q_fork(BinHexDecoder* d, uint32_t length, FILE* out, std::string* mem)
{
    d->crc = 0;
    uint8_t block[4096];
    size_t fill = 0;
    bool writeerror = false;
    auto write = [&]() {
        // A failed write does not stop the decoding: the fork is still read through its CRC, and
        // the result is then 3.
        if (out && fill && fwrite(block, 1, fill, out) != fill)
            writeerror = true;
        else if (!out && mem)
            mem->append(reinterpret_cast<const char*>(block), fill);
        fill = 0;
    };
    for (uint32_t k = 0; k < length; k++) {
        int b = getq(d);
        if (b < 0) {
            // What came before the early end is still handed over, so the caller must discard it
            // on a result of 2.
            write();
            return 2;
        }
        block[fill++] = uint8_t(b);
        if (fill == sizeof block)
            write();
    }
    write();
    uint16_t crc = d->crc, check;
    if (getcheck(d, &check))
        return 2;
    return (writeerror || check != crc) ? 3 : 0;
}

int setup_files(BinHexDecoder* d, void (*report)(int16_t message, const MacBinaryInfo& h))
{
    if (!report)
        report = reportnone;
    for (;;) {
        int found;
        // Scanning resumes wherever the last segment stopped, so forks may be left unread. Coded
        // lines cannot pass for the banner, since BinHexTable has no 's'.
        while ((found = bannerline(d->ifp)) == 0) {
        }
        if (found < 0) {
            d->qformat = 2;
            return -1;
        }
        // The coded data starts on the first line that begins with ':' (or '#', the older format).
        int c;
        for (;;) {
            c = getc(d->ifp);
            if (c == EOF || c == ':' || c == '#')
                break;
            skipline(d->ifp, c);
        }
        if (c == EOF) {
            d->qformat = 2;
            return -1;
        }
        // State of an earlier segment must go: ended would yield no bytes at all, and last would
        // let a leading run marker repeat an old byte.
        d->op = d->oend = 0;
        d->ended = false;
        d->repeat = 0;
        d->last = -1;
        if (c == '#') {
            d->qformat = 0;
            d->mh = MacBinaryInfo();
            report(433, d->mh);
            skipline(d->ifp, c);
            continue;
        }
        d->qformat = 1;
        if (do_q_header(d) == 0)
            return 0;
        report(436, d->mh);
    }
}

int binhexbannerscan(BinHexBanner* b, const uint8_t* bytes, size_t count, size_t* at)
{
    for (size_t k = 0; k < count; k++) {
        uint8_t c = bytes[k];
        // The index lives in `b`, so the line end may arrive in a later call. Another character
        // clears the match and is then compared as a possible new start.
        if (size_t(b->binhexindex) == kBannerLength) {
            b->binhexindex = 0;
            if (c == '\r' || c == '\n') {
                if (at)
                    *at = k + 1;
                return 1;
            }
        }
        // '(' occurs only at the start of the banner, so after a mismatch this character is the
        // only place a new match can begin.
        if (c == uint8_t(kBinHexBanner[b->binhexindex]))
            b->binhexindex++;
        else
            b->binhexindex = c == uint8_t(kBinHexBanner[0]) ? 1 : 0;
    }
    return 0;
}

// ---- decoding a received file ----

namespace {
bool samename(const uint8_t* a, const uint8_t* b)
{
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

// A free name of the download folder: `base` with ".hqx", or with a number before it.
void freehqxname(const SessionRecord* s, const uint8_t* base, uint8_t* out)
{
    // 55 characters, " 999" and ".hqx" make 63, the most that fits in `out` beside the length
    // byte. "note" gives "note.hqx", then "note 1.hqx".
    std::string b(reinterpret_cast<const char*>(base + 1), std::min<size_t>(base[0], 55));
    for (int k = 0; k < 1000; k++) {
        std::string n = b + (k ? " " + std::to_string(k) : "") + ".hqx";
        ctopstr(n.c_str(), out, 64);
        if (!fsspecexists(downloadfile(s, out)))
            return;
    }
}

// Decodes the two forks of the segment whose header `d` holds into `temp`.
bool decodeforks(BinHexDecoder* d, const FileSpec& temp)
{
    FILE* data = fspfopen(temp, "r+b");
    if (!data)
        return false;
    int rc = do_q_fork(d, d->mh.dataLength, data, nullptr);
    if (fclose(data) != 0 && rc == 0)
        rc = 3;
    if (rc != 0)
        return false;
    // Held in memory so that the resource fork is written only after its CRC has matched.
    std::string rsrc;
    if (do_q_fork(d, d->mh.resourceLength, nullptr, &rsrc) != 0)
        return false;
    return rsrc.empty() || writeresourcefork(temp, rsrc) == noErr;
}
} // namespace

// A segment that fails does not stop the others, and the result is 0 even when none could be
// decoded or the name is empty.
int32_t binhexdecode(const uint8_t* name)
{
    SessionRecord* s = emdp;
    if (!name || !name[0])
        return 0;
    if (!s)
        return -1;
    uint8_t received[64];
    std::memcpy(received, name, std::min<size_t>(name[0], 63) + 1);
    received[0] = std::min<uint8_t>(name[0], 63);
    mac_setdownvol();
    BinHexDecoder d;
    d.ifp = fspfopen(downloadfile(s, received), "rb");
    if (!d.ifp) {
        error(configmessage(435, "The received BinHex file could not be opened"));
        return -1;
    }
    int decoded = 0;
    uint32_t lasttime = getdatetime();
    while (setup_files(&d, decodeerror) == 0) {
        uint8_t target[64];
        bool nameok = peername(d.mh.name + 1, d.mh.name[0], false, target) != 0;
        FileSpec temp;
        if (downloadtemporary(s->settings.downvref, s->settings.downdirid, kQuorvelCreator, kMacBinaryType, &temp) !=
            noErr)
            continue;
        // Decoding goes to the temporary file, so only a segment whose two fork CRCs matched can
        // take the target name. Without a usable name the forks are not read.
        if (!nameok || !decodeforks(&d, temp)) {
            deletefile(temp); // the BinHex text stays, so nothing is lost
            continue;
        }
        // The decoded file takes the received file's own name: the text moves aside first.
        if (samename(target, received)) {
            uint8_t moved[64];
            freehqxname(s, received, moved);
            // `received` follows a successful move, so the steps after the loop act on the text
            // under its new name.
            if (renamefile(downloadfile(s, received), moved) == noErr)
                std::memcpy(received, moved, size_t(moved[0]) + 1);
        }
        FileSpec result = downloadfile(s, target);
        if (renamefile(temp, target) != noErr) {
            deletefile(temp);
            continue;
        }
        decoded++;
        OSType type = d.mh.type, creator = d.mh.creator;
        ICMapEntry e;
        // An entry found for the name replaces the header's type and creator, with postcreator
        // preferred unless it is zero. It also decides PureBinary, unless it is flagged
        // kICMapNotIncoming.
        if (s->settings.ICsuffixtype && ICpresent && ICMapFilename(target, &e) == noErr) {
            type = e.type;
            creator = e.postcreator ? e.postcreator : e.creator;
            if (!(e.flags & kICMapNotIncoming))
                PureBinary = (e.flags & kICMapBinary) ? 1 : 0;
        } else if (type == fourcc("TEXT")) {
            PureBinary = 0;
        }
        lasttime = getdatetime();
        FinderInfo fi;
        // Read first, so that fields not assigned below keep their values.
        getfinderinfo(result, &fi);
        fi.type = type;
        fi.creator = creator;
        fi.created = fi.modified = lasttime;
        fi.backup = 420;
        setfinderinfo(result, fi);
        openreceived(result, type);
    }
    fclose(d.ifp);
    FileSpec text = downloadfile(s, received);
    // Exactly one decoded file removes the text; none, or two and more, keep it.
    if (decoded == 1) {
        deletefile(text);
    } else {
        // Kept: it still reads as the BinHex text it is.
        FinderInfo fi;
        getfinderinfo(text, &fi);
        fi.type = fourcc("TEXT");
        fi.creator = kQuorvelCreator;
        fi.created = fi.modified = lasttime;
        fi.backup = 420;
        setfinderinfo(text, fi);
    }
    return 0;
}
