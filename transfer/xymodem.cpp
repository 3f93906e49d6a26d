#include "transfer/xymodem.h"

#include "core/session.h"
#include "platform/events.h"
#include "platform/files.h"
#include "transfer/crc16.h"
#include "transfer/filemap.h"
#include "transfer/macbinary.h"
#include "transfer/names.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr int kErrorLimit = 9; // more errors than this in a row end a transfer
constexpr uint32_t kReceivedMode = 0644;

SessionSettings& settings()
{
    return emdp->settings;
}

uint32_t timeout()
{
    uint32_t t = settings().XModemtimeout;
    return t ? t : 600;
}

void progress(uint32_t mark, uint32_t total, uint32_t blocks, int16_t errors, const char* status)
{
    if (xyline && xyline->progress)
        xyline->progress(mark, total, blocks, errors, status);
}

int readbyte(uint8_t* c, uint32_t ticks)
{
    return xyline ? xyline->readbyte(c, ticks) : 2;
}

int sendbytes(const uint8_t* p, size_t n)
{
    return xyline ? xyline->send(p, n) : 2;
}

int sendbyte(uint8_t c)
{
    return sendbytes(&c, 1);
}

FileSpec specof(int16_t vol, int32_t dir, const uint8_t* name)
{
    FileSpec s;
    s.vref = vol;
    s.parid = dir;
    size_t n = std::min<size_t>(name ? name[0] : 0, 63);
    s.name[0] = uint8_t(n);
    if (n)
        std::memcpy(s.name + 1, name + 1, n);
    return s;
}

// ---- sending ----

struct Source {
    FILE* file = nullptr;
    bool macbinary = false;
    uint64_t remaining = 0; // bytes of the stream not yet put into a block
    uint8_t number = 1;
    uint32_t mark = 0;
    OSErr error = noErr;
};

// The next block of the stream: EOT alone once it is all sent.
void ReadFile(Source* src, XyBlock* b, bool crc, bool onek)
{
    if (src->remaining == 0) {
        b->length = 1;
        b->bytes[0] = kEOT;
        return;
    }
    size_t size = (onek && src->remaining >= 897) ? 1024 : 128;
    uint8_t data[1024];
    size_t want = size_t(std::min<uint64_t>(size, src->remaining)), got = 0;
    if (src->macbinary) {
        uint32_t n = uint32_t(want);
        OSErr err = BinRead(&n, data);
        got = n;
        if (err != noErr && err != eofErr)
            src->error = err;
    } else {
        got = fread(data, 1, want, src->file);
        if (got < want && ferror(src->file))
            src->error = ioErr;
        if (!PureBinary)
            std::replace(data, data + got, uint8_t('\r'), uint8_t('\n'));
    }
    if (got < want && src->error == noErr)
        src->error = eofErr; // the file shrank while it was sent
    xmakeblock(b, src->number++, data, got, size, crc);
    src->remaining -= std::min<uint64_t>(src->remaining, want);
    src->mark += uint32_t(size);
}

// The receiver's first answer: 0 agreed (CRC and 1K set), 1 too many errors,
// 2 cancelled, 3 two CAN.
int Negociate(bool* crc, bool* onek)
{
    const SessionSettings& c = settings();
    uint32_t wait = timeout();
    int errors = 0;
    bool can = false, waitk = false;
    for (;;) {
        uint8_t b = 0;
        int r = readbyte(&b, wait);
        if (r == 2)
            return 2;
        if (r == 0 && b == kCAN) {
            if (can)
                return 3;
            can = true;
            continue;
        }
        can = false;
        if (waitk) {
            if (r == 1 || b == 'K') {
                *crc = true, *onek = true;
                return 0;
            }
        } else if (r == 0 && b == kNAK) {
            *crc = false, *onek = false;
            return 0;
        } else if (r == 0 && b == 'C' && c.XModemCRC) {
            *crc = true;
            *onek = c.XModem1K != 0;
            if (c.XModem1K != 2)
                return 0;
            waitk = true;
            wait = timeout() / 4;
            continue;
        }
        errors++;
        wait = timeout();
        waitk = false;
        if (Ignore(timeout() / 4) == 2)
            return 2;
        if (errors > kErrorLimit)
            return 1;
    }
}

int32_t sendfile(Source* src, const uint8_t* sendname, uint64_t length)
{
    const SessionSettings& c = settings();
    bool batch = c.batch != 0;
    bool crc = false, onek = false;
    int r = Negociate(&crc, &onek);
    if (r != 0)
        return r;
    XyBlock cur, next;
    enum { kBlockZero, kData, kClosing } phase = batch ? kBlockZero : kData;
    if (batch)
        HeaderBlock(&cur, sendname + 1, sendname[0], length, crc);
    else
        ReadFile(src, &cur, crc, onek);
    if (src->error != noErr)
        return src->error;
    bool nextready = false, canstate = false, resend = true;
    int errors = 0;
    uint32_t acked = 0;
    for (;;) {
        if (resend) {
            if (errors > 0 && Ignore(timeout() / 4) == 2)
                return 2;
            if (sendbytes(cur.bytes, cur.length) == 2)
                return 2;
            canstate = false;
        }
        progress(src->mark, uint32_t(length), acked, int16_t(errors), nullptr);
        if (!nextready && errors == 0 && phase == kData && cur.bytes[0] != kEOT) {
            ReadFile(src, &next, crc, onek);
            if (src->error != noErr)
                return src->error;
            nextready = true;
        }
        uint8_t b = 0;
        r = readbyte(&b, canstate ? timeout() / 4 : timeout());
        if (r == 2)
            return 2;
        resend = true;
        if (r == 1) {
            // After one CAN the receiver is waited for, but not for ever.
            errors++;
            if (canstate)
                resend = false;
        } else if (b == kCAN && !canstate) {
            canstate = true;
            resend = false;
            continue;
        } else if (b == kCAN) {
            return 3;
        } else if (b == kACK && !canstate) {
            if (cur.bytes[0] == kEOT) {
                if (!batch)
                    return 0;
                if ((r = Negociate(&crc, &onek)) != 0)
                    return r;
                HeaderBlock(&cur, nullptr, 0, 0, crc);
                phase = kClosing;
                errors = 0;
                continue;
            }
            if (phase == kClosing)
                return 0;
            if (phase == kBlockZero) {
                phase = kData;
                if (c.batch == 1 && (r = Negociate(&crc, &onek)) != 0)
                    return r;
                if (!nextready) {
                    ReadFile(src, &next, crc, onek);
                    if (src->error != noErr)
                        return src->error;
                }
            } else {
                acked++;
            }
            cur = next;
            nextready = false;
            errors = 0;
        } else {
            errors++;
        }
        if (errors > kErrorLimit)
            return 1;
    }
}

// ---- receiving ----

struct Sink {
    FileSpec temp;   // the new file being written
    FileSpec target; // the name it takes when complete
    FILE* file = nullptr;
    bool open = false;
    bool macbinary = false;
    uint8_t header[kMacBinaryHeader] = {0};
    OSErr error = noErr;
};

int receiveblock(uint8_t* data, size_t count, uint32_t extra)
{
    uint32_t limit = uint32_t(count * 72180 / 4800) + extra;
    uint32_t start = tickcount();
    for (size_t k = 0; k < count; k++) {
        uint32_t spent = tickcount() - start;
        if (spent >= limit)
            return 1;
        int r = readbyte(&data[k], limit - spent);
        if (r != 0)
            return r;
    }
    return 0;
}

OSErr opensink(Sink* sink, const uint8_t* first, size_t count, int16_t vol, int32_t dir, const uint8_t* name)
{
    const SessionSettings& c = settings();
    OSType type = PureBinary ? c.binarytype : fourcc("TEXT");
    OSType creator = PureBinary ? c.binarycreator : c.textcreator;
    uint8_t hname[64];
    OSType htype, hcreator;
    uint32_t dl, rl;
    sink->target = specof(vol, dir, name);
    if (count >= kMacBinaryHeader && BinCheckHeader(first, hname, &dl, &rl, &hcreator, &htype)) {
        uint8_t clean[64];
        if (peername(hname + 1, hname[0], false, clean))
            sink->target = specof(vol, dir, clean);
        sink->macbinary = true;
        std::memcpy(sink->header, first, kMacBinaryHeader);
        type = htype, creator = hcreator;
    }
    // Everything is written into a new file, which takes its name only once complete.
    OSErr err = downloadtemporary(vol, dir, creator, type, &sink->temp);
    if (err != noErr)
        return err;
    sink->open = true;
    if (sink->macbinary)
        return BinOpenWrite(sink->temp.vref, sink->temp.parid, sink->temp.name, sink->header) == noErr ? noErr
                                                                                                     : memFullErr;
    sink->file = fspfopen(sink->temp, "r+b");
    return sink->file ? OSErr(noErr) : oserrfromerrno(errno);
}

OSErr writesink(Sink* sink, const uint8_t* data, size_t count)
{
    if (count == 0 || sink->error != noErr)
        return sink->error;
    if (sink->macbinary) {
        uint32_t n = uint32_t(count);
        sink->error = BinWrite(&n, data);
    } else if (fwrite(data, 1, count, sink->file) != count) {
        sink->error = ioErr;
    }
    return sink->error;
}

// Ends a file: complete (rc 0) it takes its name, else it goes.  0 or the error.
OSErr closesink(Sink* sink, int32_t rc, uint8_t* finalname)
{
    if (!sink->open)
        return noErr;
    OSErr err = sink->error;
    if (sink->macbinary) {
        if (err == noErr && rc == 0)
            err = SetupMacBinary(sink->header, sink->temp.vref, sink->temp.parid, sink->temp.name);
        OSErr closeerr = BinClose();
        if (err == noErr)
            err = closeerr;
    } else if (sink->file) {
        if (fclose(sink->file) != 0 && err == noErr)
            err = ioErr;
        sink->file = nullptr;
    }
    sink->open = false;
    if (rc != 0 || err != noErr || renamefile(sink->temp, sink->target.name) != noErr) {
        deletefile(sink->temp);
        return err != noErr ? err : OSErr(rc != 0 ? noErr : ioErr);
    }
    std::memcpy(finalname, sink->target.name, size_t(sink->target.name[0]) + 1);
    return noErr;
}

// The trailing SUB bytes of a last block are its padding.
size_t withoutpadding(const uint8_t* data, size_t count)
{
    while (count > 0 && data[count - 1] == kSUB)
        count--;
    return count;
}

// One file of the transfer.  *batchend is set when a YMODEM batch ends.
int32_t receivefile(int16_t vol, int32_t dir, const uint8_t* name, bool* batchend)
{
    const SessionSettings& c = settings();
    bool batch = c.batch != 0;
    PureBinary = 1; // binary unless the name maps to text
    if (!batch) {
        OSType type = 0, creator = 0;
        uint8_t binary = PureBinary;
        if (c.ICsuffixtype)
            ICFileMap(name, 1, &creator, &type, &binary);
        PureBinary = binary;
    }
    bool crc = c.XModemCRC != 0;
    bool accept1k = (c.XModem1K != 0 || batch) && crc;
    const char* negotiation = crc ? (c.XModem1K == 2 ? "CK" : "C") : nullptr;
    int tries = crc ? 6 : 10;
    bool negotiating = true;
    uint8_t expected = batch ? 0 : 1;
    uint8_t answer = kNAK;
    bool failed = false, timedout = false, lastcan = false, quiet = false, firstdata = false;
    uint64_t declared = 0;
    bool declaredknown = false;
    uint32_t mark = 0, blocks = 0;
    Sink sink;
    uint8_t pending[1024];
    size_t pendinglen = 0;
    bool havepending = false;
    uint8_t pname[64];
    std::memcpy(pname, name, size_t(std::min<uint8_t>(name[0], 63)) + 1);
    auto finish = [&](int32_t rc) {
        uint8_t finalname[64] = {0};
        OSErr err = closesink(&sink, rc, finalname);
        if (rc == 0 && err != noErr)
            rc = err;
        if (rc == 0 && finalname[0] && !sink.macbinary)
            CleanupFile(finalname, getdatetime(), PureBinary, 0, 0);
        return rc;
    };
    for (;;) {
        if (failed && !timedout && !lastcan && Ignore(timeout() / 4) == 2)
            return finish(2);
        if (tries <= 0) {
            if (negotiating && negotiation) {
                negotiation = nullptr;
                crc = false;
                accept1k = false;
                tries = 10;
            } else {
                return finish(1);
            }
        }
        tries--;
        if (failed && !negotiating)
            answer = kNAK;
        int sr = quiet ? 0
                 : (negotiating && negotiation)
                     ? sendbytes(reinterpret_cast<const uint8_t*>(negotiation), std::strlen(negotiation))
                     : sendbyte(negotiating ? uint8_t(kNAK) : answer);
        quiet = false;
        if (sr == 2)
            return finish(2);
        progress(mark, uint32_t(declared), blocks, int16_t(10 - tries), nullptr);
        failed = timedout = false;
        uint8_t first = 0;
        int r = readbyte(&first, timeout());
        if (r == 2)
            return finish(2);
        if (r == 1) {
            failed = timedout = true;
            continue;
        }
        size_t size = 0;
        if (first == kEOT) {
            if (!sink.open && (!batch || blocks > 0)) {
                // An empty file: the chosen name is still made.
                OSErr err = opensink(&sink, nullptr, 0, vol, dir, pname);
                if (err != noErr)
                    return finish(err);
            }
            if (havepending) {
                size_t n = pendinglen;
                if (!declaredknown)
                    n = withoutpadding(pending, n);
                writesink(&sink, pending, n);
                havepending = false;
            }
            sendbyte(kACK);
            return finish(0);
        }
        if (first == kCAN) {
            if (lastcan)
                return finish(3);
            lastcan = true;
            failed = true;
            continue;
        }
        lastcan = false;
        if (first == kSOH)
            size = 128;
        else if (first == kSTX && accept1k)
            size = 1024;
        else {
            failed = true;
            continue;
        }
        uint8_t rest[2 + 1024 + 2];
        size_t restlen = 2 + size + (crc ? 2 : 1);
        r = receiveblock(rest, restlen, timeout());
        if (r == 2)
            return finish(2);
        if (r == 1) {
            failed = timedout = true;
            continue;
        }
        uint8_t number = rest[0];
        const uint8_t* data = rest + 2;
        bool checkok;
        if (crc) {
            uint16_t want = uint16_t((rest[2 + size] << 8) | rest[3 + size]);
            checkok = crc16(data, size) == want;
        } else {
            uint8_t sum = 0;
            for (size_t k = 0; k < size; k++)
                sum = uint8_t(sum + data[k]);
            checkok = sum == rest[2 + size];
        }
        if (uint8_t(number + rest[1]) != 255 || !checkok) {
            failed = true;
            continue;
        }
        if (number == uint8_t(expected - 1) && !(negotiating && batch)) {
            answer = kACK; // a repeat of the last block: acknowledged, dropped
            tries = 10;
            continue;
        }
        if (number != expected) {
            failed = true;
            continue;
        }
        negotiating = false;
        if (batch && expected == 0 && !sink.open && blocks == 0) {
            // Block 0: the name, a NUL, the length in decimal.
            size_t nl = size_t(std::find(data, data + size, 0) - data);
            if (nl == 0) {
                sendbyte(kACK);
                *batchend = true;
                return 0;
            }
            uint8_t clean[64];
            if (!peername(data, nl, true, clean)) {
                failed = true; // a name that cannot be one file of the folder
                sendbyte(kCAN), sendbyte(kCAN);
                return finish(4);
            }
            std::memcpy(pname, clean, size_t(clean[0]) + 1);
            size_t at = nl + 1;
            uint64_t len = 0;
            bool digits = false;
            while (at < size && data[at] >= '0' && data[at] <= '9' && len < (1ull << 40)) {
                len = len * 10 + uint64_t(data[at++] - '0');
                digits = true;
            }
            declared = len;
            declaredknown = digits;
            expected = 1;
            blocks = 1;
            tries = 10;
            if (sendbyte(kACK) == 2)
                return finish(2);
            if (c.batch == 1) {
                // The data comes after a new negotiation.
                negotiating = true;
                negotiation = crc ? (c.XModem1K == 2 ? "CK" : "C") : nullptr;
                tries = crc ? 6 : 10;
            } else {
                quiet = true; // the sender goes on at once
            }
            continue;
        }
        // A data block: the one before it is written now that it was not the last.
        if (havepending) {
            writesink(&sink, pending, pendinglen);
            havepending = false;
        }
        if (!sink.open) {
            OSErr err = opensink(&sink, data, size, vol, dir, pname);
            if (err != noErr) {
                sendbyte(kCAN), sendbyte(kCAN);
                return finish(err);
            }
            firstdata = true;
            if (sink.macbinary) {
                uint32_t dl = 0, rl = 0;
                BinCheckHeader(sink.header, nullptr, &dl, &rl, nullptr, nullptr);
                declared = macbinarylength(dl, rl);
                declaredknown = true;
            }
        }
        size_t take = size;
        if (declaredknown && mark + take > declared)
            take = size_t(declared > mark ? declared - mark : 0);
        mark += uint32_t(size);
        std::memcpy(pending, data, take);
        pendinglen = take;
        havepending = true;
        if (firstdata && sink.macbinary && pendinglen >= kMacBinaryHeader) {
            // The header block: its first 128 bytes are the header, not data.
            std::memmove(pending, pending + kMacBinaryHeader, pendinglen - kMacBinaryHeader);
            pendinglen -= kMacBinaryHeader;
        }
        if (sink.error != noErr) {
            sendbyte(kCAN), sendbyte(kCAN);
            return finish(sink.error);
        }
        firstdata = false;
        expected++;
        blocks++;
        answer = kACK;
        tries = 10;
    }
}
} // namespace

const XyLine* xyline = nullptr;

void xmakeblock(XyBlock* b, uint8_t n, const uint8_t* data, size_t count, size_t size, bool crc)
{
    b->bytes[0] = size == 1024 ? kSTX : kSOH;
    b->bytes[1] = n;
    b->bytes[2] = uint8_t(255 - n);
    uint8_t* d = b->bytes + 3;
    if (count)
        std::memcpy(d, data, count);
    std::memset(d + count, 0, size - count);
    size_t at = 3 + size;
    if (crc) {
        uint16_t v = crc16(d, size);
        b->bytes[at++] = uint8_t(v >> 8);
        b->bytes[at++] = uint8_t(v);
    } else {
        uint8_t sum = 0;
        for (size_t k = 0; k < size; k++)
            sum = uint8_t(sum + d[k]);
        b->bytes[at++] = sum;
    }
    b->length = at;
}

void HeaderBlock(XyBlock* b, const uint8_t* name, size_t namelen, uint64_t length, bool crc)
{
    std::string field;
    if (namelen) {
        field.assign(reinterpret_cast<const char*>(name), std::min<size_t>(namelen, 1000));
        field += '\0';
        field += std::to_string(length);
    }
    size_t size = field.size() + 1 > 128 ? 1024 : 128;
    if (field.size() > size)
        field.resize(size);
    xmakeblock(b, 0, reinterpret_cast<const uint8_t*>(field.data()), field.size(), size, crc);
}

int Ignore(uint32_t ticks)
{
    uint32_t start = tickcount(), limit = 10 * timeout();
    for (;;) {
        uint8_t b;
        int r = readbyte(&b, ticks);
        if (r == 1)
            return 1;
        if (r == 2 || tickcount() - start > limit)
            return 2;
    }
}

int32_t XTransmit(const uint8_t* name, int16_t vol, int32_t dir)
{
    if (Transfer)
        return -47;
    SessionRecord* s = emdp;
    if (!s || !name || !name[0])
        return paramErr;
    FileSpec spec = specof(vol, dir, name);
    CatalogInfo cat;
    OSErr err = getcataloginfo(spec, &cat);
    if (err == noErr && cat.isfolder)
        err = fnfErr;
    if (err != noErr)
        return err;
    PureBinary = 1;
    Source src;
    src.macbinary = s->settings.Binary && cat.finder.type != fourcc("TEXT");
    uint64_t length = cat.datasize;
    if (src.macbinary) {
        err = BinOpenRead(vol, dir, spec.name);
        if (err != noErr)
            return err;
        length = macbinarylength(MacBinFile->dataLength, MacBinFile->resourceLength);
    } else if (!(src.file = fspfopen(spec, "rb"))) {
        return oserrfromerrno(errno);
    }
    src.remaining = length;
    uint8_t sendname[256];
    std::memcpy(sendname, spec.name, size_t(spec.name[0]) + 1);
    uint8_t rsrc = 0, binary = PureBinary;
    ICFileSuffix(sendname, s->settings.ICtypesuffix, cat.finder.creator, cat.finder.type, &rsrc, &binary);
    PureBinary = src.macbinary ? 1 : binary;
    Transfer = 2;
    TransferWindow = s->termwindow;
    int32_t rc = sendfile(&src, sendname, length);
    if (src.macbinary)
        BinClose();
    else
        fclose(src.file);
    Transfer = 0;
    TransferWindow = nullptr;
    return rc;
}

int32_t XReceive(const uint8_t* name, int16_t vol, int32_t dir)
{
    if (Transfer)
        return -47;
    SessionRecord* s = emdp;
    if (!s)
        return paramErr;
    bool batch = s->settings.batch != 0;
    uint8_t none[1] = {0};
    if (!batch && (!name || !name[0]))
        return paramErr;
    if (batch) {
        vol = s->settings.downvref;
        dir = s->settings.downdirid;
        name = none;
    }
    Transfer = 1;
    TransferWindow = s->termwindow;
    int32_t rc = 0;
    for (;;) {
        bool batchend = false;
        rc = receivefile(vol, dir, name, &batchend);
        if (rc != 0 || !batch || batchend)
            break;
    }
    Transfer = 0;
    TransferWindow = nullptr;
    return rc;
}
