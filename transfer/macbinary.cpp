/*
 * Turns a file's Finder details, data fork and resource fork into one MacBinary byte stream, and
 * such a stream back into forks. BinOpenRead or BinOpenWrite makes the single stream held in
 * MacBinFile, BinRead or BinWrite moves its position through it, and BinClose ends it. On the way
 * crossboundaries opens and closes the data fork and loads the resource fork at the offsets from
 * boundsof. A resource fork being written collects in memory and reaches the file in BinClose.
 * SetupMacBinary separately puts a header's Finder details on a file.
 */
#include "transfer/macbinary.h"

#include "core/session.h"
#include "transfer/crc16.h"
#include "transfer/names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

MacBinaryStream* MacBinFile = nullptr;

namespace {
constexpr OSType kQuorvelCreator = fourcc("3278");

// Header numbers are big-endian: 300 is stored as 00 00 01 2C.
void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
uint32_t get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

FileSpec specof(int16_t vol, int32_t dir, const uint8_t* name)
{
    FileSpec s;
    s.vref = vol;
    s.parid = dir;
    // A null name counts as empty, and a longer one is cut to the 63 characters that fit behind
    // the length byte.
    size_t n = std::min<size_t>(name ? name[0] : 0, 63);
    s.name[0] = uint8_t(n);
    if (n)
        std::memcpy(s.name + 1, name + 1, n);
    return s;
}

// Stream offsets of the fork boundaries.
struct Bounds {
    // Each fork is padded to a multiple of 128. With 300 data bytes and 10 resource bytes, dataend
    // is 428, rsrcstart 512, rsrcend 522 and end 640.
    uint32_t dataend, rsrcstart, rsrcend, end;
};
Bounds boundsof(const MacBinaryStream& m)
{
    Bounds b;
    b.dataend = uint32_t(kMacBinaryHeader) + m.dataLength;
    b.rsrcstart = uint32_t(kMacBinaryHeader) + macbinarypadded(m.dataLength);
    b.rsrcend = b.rsrcstart + m.resourceLength;
    b.end = b.rsrcstart + macbinarypadded(m.resourceLength);
    return b;
}

void closedata(MacBinaryStream& m)
{
    if (m.fork)
        fclose(m.fork);
    m.fork = nullptr;
}

// Opens and closes the forks as the position reaches their boundaries.
OSErr crossboundaries(MacBinaryStream& m, const Bounds& b)
{
    // The three tests run in this order because boundaries can coincide: with an empty data fork,
    // position 128 is also dataend and rsrcstart, so one call opens the fork, closes it and enters
    // the resource part.
    if (m.position == kMacBinaryHeader && !m.fork) {
        m.fork = fspfopen(m.file, m.writing ? "r+b" : "rb");
        if (!m.fork)
            return oserrfromerrno(errno);
    }
    if (m.position == b.dataend)
        closedata(m);
    // The same position is often seen twice, at the end of one BinRead and the start of the next;
    // inresource keeps the fork from being loaded again.
    if (m.position == b.rsrcstart && !m.inresource) {
        m.inresource = true;
        m.resourceat = 0;
        if (!m.writing) {
            OSErr err = readresourcefork(m.file, &m.resource);
            if (err != noErr)
                return err;
            // BinRead copies by resourceLength without looking at the string's size, so a shorter
            // fork is refused here.
            if (m.resource.size() < m.resourceLength)
                return eofErr; // the fork shrank since the header was made
        }
    }
    return noErr;
}

// Returns 1 while another stream is open and 2 when memory runs out. The new stream is not yet in
// MacBinFile: the caller owns it and stores it there once the rest of the open has succeeded.
OSErr openstream(const FileSpec& file, bool writing, MacBinaryStream** out)
{
    if (MacBinFile)
        return 1;
    MacBinaryStream* m = new (std::nothrow) MacBinaryStream;
    if (!m)
        return 2;
    m->file = file;
    m->writing = writing;
    *out = m;
    return noErr;
}
} // namespace

void macbinarymakeheader(const MacBinaryInfo& info, uint8_t header[kMacBinaryHeader])
{
    std::memset(header, 0, kMacBinaryHeader);
    size_t n = std::min<size_t>(info.name[0], 63);
    header[1] = uint8_t(n);
    std::memcpy(header + 2, info.name + 1, n);
    put32(header + 65, info.type);
    put32(header + 69, info.creator);
    header[73] = uint8_t(info.flags >> 8);
    put32(header + 83, info.dataLength);
    put32(header + 87, info.resourceLength);
    put32(header + 91, info.created);
    put32(header + 95, info.modified);
    header[122] = 129;
    header[123] = 129;
    // The CRC covers bytes 0 to 123, so it is taken after every field is in place and stored
    // behind them, high byte first.
    uint16_t crc = crc16(header, 124);
    header[124] = uint8_t(crc >> 8);
    header[125] = uint8_t(crc);
}

// Returns 2 for a header with a matching CRC, 1 for an older one whose bytes 101 to 124 are all
// zero, and 0 for anything else, leaving info untouched. Bytes 83 and 87 are the top bytes of the
// fork lengths, so a header that gives a fork 16 MB (0x01000000) or more is refused.
int16_t macbinaryversion(const uint8_t block[kMacBinaryHeader], MacBinaryInfo* info)
{
    // A header names its file: an empty name would take 128 zero bytes for a header.
    if (block[0] || block[74] || block[82] || block[83] || block[87] || block[1] == 0 || block[1] > 63)
        return 0;
    int16_t version = 0;
    uint16_t crc = crc16(block, 124);
    if (crc == ((uint16_t(block[124]) << 8) | block[125]) && block[123] <= 129)
        version = 2;
    else if (std::all_of(block + 101, block + 125, [](uint8_t c) { return c == 0; }))
        version = 1;
    else
        return 0;
    if (info) {
        info->name[0] = block[1];
        std::memcpy(info->name + 1, block + 2, block[1]);
        info->type = get32(block + 65);
        info->creator = get32(block + 69);
        info->flags = uint16_t((block[73] << 8) | block[101]);
        info->dataLength = get32(block + 83);
        info->resourceLength = get32(block + 87);
        info->created = get32(block + 91);
        info->modified = get32(block + 95);
    }
    return version;
}

OSErr InitMacBinary(int16_t vol, int32_t dir, const uint8_t* name, uint8_t header[kMacBinaryHeader], uint32_t* datalen,
                    uint32_t* rsrclen)
{
    FileSpec spec = specof(vol, dir, name);
    CatalogInfo cat;
    OSErr err = getcataloginfo(spec, &cat);
    if (err != noErr)
        return err;
    if (cat.isfolder)
        return fnfErr;
    // The header holds 32-bit lengths.
    if (cat.datasize > 0xFFFFFFFFull - 1024 || cat.rsrcsize > 0xFFFFFFFFull - 1024)
        return paramErr;
    MacBinaryInfo info;
    std::memcpy(info.name, spec.name, sizeof info.name);
    info.type = cat.finder.type;
    info.creator = cat.finder.creator;
    info.flags = cat.finder.flags;
    // The casts lose nothing, since larger sizes were refused above.
    info.dataLength = uint32_t(cat.datasize);
    info.resourceLength = uint32_t(cat.rsrcsize);
    info.created = cat.finder.created;
    info.modified = cat.finder.modified;
    macbinarymakeheader(info, header);
    *datalen = info.dataLength;
    *rsrclen = info.resourceLength;
    return noErr;
}

OSErr BinOpenRead(int16_t vol, int32_t dir, const uint8_t* name)
{
    MacBinaryStream* m = nullptr;
    OSErr err = openstream(specof(vol, dir, name), false, &m);
    if (err != noErr)
        return err;
    // The lengths are fixed here, but the data fork is opened later, when BinRead gets past the
    // header, so a failure to open it shows up there.
    err = InitMacBinary(vol, dir, name, m->header, &m->dataLength, &m->resourceLength);
    if (err != noErr) {
        delete m;
        return err;
    }
    MacBinFile = m;
    return noErr;
}

// The name and lengths are cleared first, so they are empty whenever 0 is returned; creator and
// type then keep what the caller had in them. Without a session, or with autodecode off, the block
// is not examined.
int16_t BinCheckHeader(const uint8_t block[kMacBinaryHeader], uint8_t* name, uint32_t* datalen, uint32_t* rsrclen,
                       OSType* creator, OSType* type)
{
    if (name)
        name[0] = 0;
    if (datalen)
        *datalen = 0;
    if (rsrclen)
        *rsrclen = 0;
    if (!emdp || !emdp->settings.autodecode)
        return 0;
    MacBinaryInfo info;
    int16_t version = macbinaryversion(block, &info);
    if (!version)
        return 0;
    // Copies the length byte too, so the caller's buffer needs room for 64 bytes.
    if (name)
        std::memcpy(name, info.name, size_t(info.name[0]) + 1);
    if (datalen)
        *datalen = info.dataLength;
    if (rsrclen)
        *rsrclen = info.resourceLength;
    if (creator)
        *creator = info.creator;
    if (type)
        *type = info.type;
    return version;
}

OSErr BinOpenWrite(int16_t vol, int32_t dir, const uint8_t* name, const uint8_t header[kMacBinaryHeader])
{
    MacBinaryStream* m = nullptr;
    OSErr err = openstream(specof(vol, dir, name), true, &m);
    if (err != noErr)
        return err;
    BinCheckHeader(header, nullptr, &m->dataLength, &m->resourceLength, nullptr, nullptr);
    std::memcpy(m->header, header, kMacBinaryHeader);
    // The caller already holds the header, so the first byte given to BinWrite belongs to what
    // follows it.
    m->position = kMacBinaryHeader;
    MacBinFile = m;
    return noErr;
}

// On return count holds the bytes delivered, which can be more than zero together with eofErr. A
// 640-byte stream read in pieces of 512 gives 512 with noErr, then 128 with eofErr.
OSErr BinRead(uint32_t* count, uint8_t* buffer)
{
    MacBinaryStream* m = MacBinFile;
    if (!m) {
        *count = 0;
        return 1;
    }
    Bounds b = boundsof(*m);
    uint32_t want = *count, done = 0;
    while (done < want) {
        // Each branch below limits n to the end of its part, so the position lands exactly on
        // every boundary. The equality tests in crossboundaries depend on that.
        OSErr err = crossboundaries(*m, b);
        if (err != noErr) {
            *count = done;
            return err;
        }
        uint32_t pos = m->position, n = 0, room = want - done;
        uint8_t* to = buffer + done;
        if (pos >= b.end)
            break;
        if (pos < kMacBinaryHeader) {
            n = std::min<uint32_t>(room, uint32_t(kMacBinaryHeader) - pos);
            std::memcpy(to, m->header + pos, n);
        } else if (pos < b.dataend) {
            n = std::min(room, b.dataend - pos);
            size_t got = m->fork ? fread(to, 1, n, m->fork) : 0;
            // The data fork is shorter than the header promised, or reading failed; the position
            // and count still take in the bytes that did arrive.
            if (got < n) {
                *count = done + uint32_t(got);
                m->position += uint32_t(got);
                return m->fork && ferror(m->fork) ? ioErr : eofErr;
            }
        } else if (pos >= b.rsrcstart && pos < b.rsrcend) {
            n = std::min(room, b.rsrcend - pos);
            std::memcpy(to, m->resource.data() + m->resourceat, n);
            m->resourceat += n;
        } else {
            // The position is in the padding behind one of the forks: at 428 with rsrcstart at
            // 512, up to 84 zeros are delivered.
            uint32_t padend = pos < b.rsrcstart ? b.rsrcstart : b.end;
            n = std::min(room, padend - pos);
            std::memset(to, 0, n);
        }
        m->position += n;
        done += n;
    }
    crossboundaries(*m, b); // closes a fork that ends exactly here
    *count = done;
    return done < want ? eofErr : noErr;
}

OSErr BinWrite(uint32_t* count, const uint8_t* buffer)
{
    MacBinaryStream* m = MacBinFile;
    if (!m) {
        *count = 0;
        return 1;
    }
    Bounds b = boundsof(*m);
    uint32_t want = *count, done = 0;
    while (done < want) {
        OSErr err = crossboundaries(*m, b);
        if (err != noErr) {
            *count = done;
            return err;
        }
        uint32_t pos = m->position, n = 0, room = want - done;
        const uint8_t* from = buffer + done;
        // Bytes past the end of the stream are not an error: the call returns noErr with a count
        // smaller than it was given.
        if (pos >= b.end) {
            break;
        } else if (pos < kMacBinaryHeader) {
            n = std::min<uint32_t>(room, uint32_t(kMacBinaryHeader) - pos);
        } else if (pos < b.dataend) {
            n = std::min(room, b.dataend - pos);
            if (!m->fork || fwrite(from, 1, n, m->fork) != n) {
                *count = done;
                return m->fork ? ioErr : fnfErr;
            }
        } else if (pos >= b.rsrcstart && pos < b.rsrcend) {
            n = std::min(room, b.rsrcend - pos);
            m->resource.append(reinterpret_cast<const char*>(from), n);
        } else {
            uint32_t padend = pos < b.rsrcstart ? b.rsrcstart : b.end;
            // Padding is stepped over without being looked at or stored.
            n = std::min(room, padend - pos);
        }
        m->position += n;
        done += n;
    }
    OSErr err = crossboundaries(*m, b);
    *count = done;
    return err;
}

OSErr BinClose()
{
    MacBinaryStream* m = MacBinFile;
    if (!m)
        return noErr;
    OSErr err = noErr;
    if (m->fork) {
        // Flushed separately because closedata drops the result of fclose, and a failed write of
        // buffered data would go unreported.
        if (fflush(m->fork) != 0)
            err = ioErr;
        closedata(*m);
    }
    // The collected resource fork is written after the data fork is closed, and not at all if
    // flushing it failed.
    if (m->writing && !m->resource.empty() && err == noErr)
        err = writeresourcefork(m->file, m->resource);
    // The stream is released even after an error, otherwise every later open would be refused.
    MacBinFile = nullptr;
    delete m;
    return err;
}

OSErr SetupMacBinary(const uint8_t header[kMacBinaryHeader], int16_t vol, int32_t dir, const uint8_t* name)
{
    FileSpec spec = specof(vol, dir, name);
    FinderInfo fi;
    OSErr err = getfinderinfo(spec, &fi);
    if (err != noErr)
        return err;
    uint16_t flags = uint16_t((header[73] << 8) | header[101]);
    fi.type = get32(header + 65);
    fi.creator = get32(header + 69);
    // The bits in 0x0107 stay as the file has them and the others come from the header: header
    // flags 0x2101 and file flags 0x0004 give 0x2004.
    fi.flags = uint16_t((flags & ~0x0107) | (fi.flags & 0x0107));
    fi.created = get32(header + 91);
    fi.modified = get32(header + 95);
    return setfinderinfo(spec, fi);
}

// Feeds the rest of an open file to the current stream. BinOpenWrite must come first, and the file
// must stand just behind its header, where the stream begins.
OSErr CopyFile(FILE* from)
{
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[32768]);
    if (!piece)
        return memFullErr;
    for (;;) {
        size_t got = fread(piece.get(), 1, 32768, from);
        if (got) {
            uint32_t n = uint32_t(got);
            OSErr err = BinWrite(&n, piece.get());
            if (err != noErr)
                return err;
        }
        if (got < 32768)
            return ferror(from) ? ioErr : noErr;
    }
}

OSErr Convert2Bin(int16_t svol, int32_t sdir, const uint8_t* sname, int16_t* tvol, int32_t* tdir, uint8_t* tname)
{
    // At most 25 characters are kept, so the name has no more than 29 with the suffix. "Report"
    // becomes "Report.bin", while a name with ".bin" anywhere in it stays as it is.
    std::string want(reinterpret_cast<const char*>(tname + 1), std::min<size_t>(tname[0], 25));
    if (want.find(".bin") == std::string::npos)
        want += ".bin";
    OSErr err = BinOpenRead(svol, sdir, sname);
    if (err != noErr)
        return err;
    FileSpec temp;
    FILE* out = encodetemporary(&temp);
    if (!out) {
        err = oserrfromerrno(errno);
        BinClose();
        return err;
    }
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[32768]);
    // Running out of memory is treated as a read error, so the loop is skipped and the cleanup
    // below still closes both streams and deletes the temporary file.
    OSErr readerr = piece ? noErr : memFullErr;
    while (readerr == noErr) {
        uint32_t n = 32768;
        readerr = BinRead(&n, piece.get());
        // Written before the read result is tested, since the last piece comes together with
        // eofErr.
        if (n && fwrite(piece.get(), 1, n, out) != n) {
            err = ioErr;
            break;
        }
    }
    if (fclose(out) != 0 && err == noErr)
        err = ioErr;
    BinClose();
    // eofErr is the normal end of the loop; another read error becomes the result unless a write
    // error came first.
    if (err == noErr && readerr != eofErr)
        err = readerr;
    FinderInfo fi;
    fi.type = kMacBinaryType;
    fi.creator = kQuorvelCreator;
    if (err == noErr)
        err = setfinderinfo(temp, fi);
    uint8_t pname[64];
    pname[0] = uint8_t(want.size());
    std::memcpy(pname + 1, want.data(), want.size());
    // The rename comes last, so the final name goes to a file that is complete and has its type
    // and creator.
    if (err == noErr)
        err = renamefile(temp, pname);
    if (err != noErr) {
        deletefile(temp);
        return err;
    }
    *tvol = temp.vref;
    *tdir = temp.parid;
    // The caller gets back the name really used, so its buffer must hold the suffix as well.
    std::memcpy(tname, pname, size_t(pname[0]) + 1);
    return noErr;
}
