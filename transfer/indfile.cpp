// IND$FILE in DFT mode: the host's Open, Get, Data and Close requests and
// its final message, each answered with an inbound DFT record.  The host
// may only open a transfer the person started from the IND$FILE dialog, and
// only in the direction chosen there; every copy from the host is bounded.
#include "transfer/indfile.h"

#include "core/session.h"
#include "platform/events.h"
#include "platform/files.h"
#include "terminal/line25.h"
#include "transfer/filemap.h"
#include "transfer/ft3270.h"
#include "transfer/hostfile.h"
#include "transfer/transfer.h"
#include "transfer/xfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint8_t kAidStructuredField = 0x88;
constexpr uint8_t kSfDft = 0xD0;       // the structured field a host file transfer travels in
constexpr size_t kGetData = 2030;      // data bytes of one Get reply
constexpr size_t kDataHeader = 17;     // a Data request's bytes before its data
constexpr size_t kNameOffset = 3 + 25; // the pseudo-file name of an Open
constexpr char kMessageFile[] = "FT:MSG ";
constexpr char kCancelText[] = "File Transfer: User Cancel";

// Each session's transfer, by record; a record reused for a new session starts afresh.
struct HostTransfer {
    uint32_t serial = 0;
    FtState state;
};
std::unordered_map<const SessionRecord*, HostTransfer> transfers;

FtState& ft()
{
    return hostftof(emdp);
}

// Puts a reply record (AID first) on the wire: IAC doubled, then IAC EOR.
void net_output(const std::vector<uint8_t>& record)
{
    const PutByteProc put = emdp->transport.putbyte;
    if (!put)
        return;
    for (uint8_t b : record) {
        put(b);
        if (b == 0xFF)
            put(0xFF);
    }
    put(0xFF);
    put(0xEF);
    if (emdp->transport.flush)
        emdp->transport.flush();
}

void putrecord(std::vector<uint8_t>& r, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        r.push_back(uint8_t(v >> (24 - 8 * i)));
}

// A reply whose length field (after the AID) is filled in.
void sendreply(std::vector<uint8_t> r)
{
    const size_t len = r.size() - 1;
    r[1] = uint8_t(len >> 8);
    r[2] = uint8_t(len);
    net_output(r);
}

void replyabort(uint8_t request)
{
    sendreply({kAidStructuredField, 0, 0, kSfDft, request, 0x08, 0x69, 0x04, 0x01, 0x00});
}

// Text of the host or of the system for the 25th line: no control bytes.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0))
            out.push_back(char(c));
    return out;
}

void dft_abort(const std::string& message, uint8_t request)
{
    FtState& f = ft();
    if (f.state != kFtAborted) {
        f.aborttext = message;
        prerr25(printable(message).c_str());
        if (f.state == kFtRunning || f.state == kFtCancelAsked)
            f.state = kFtAborted;
    }
    replyabort(request);
}

std::string localfolder()
{
    const FtState& f = ft();
    return f.folder.empty() ? pathforfolderid(emdp->settings.downvref, emdp->settings.downdirid) : f.folder;
}

int opendownloadfolder()
{
    const std::string dir = localfolder();
    return dir.empty() ? -1 : open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The download's file and its conversion options, from the transfer and the session.
void preparefile(FtState& f)
{
    HostFile& h = f.file;
    const SessionSettings& st = emdp->settings;
    h.ascii = f.ascii;
    h.append = f.append;
    h.autodecode = f.ascii ? st.autodecode : 0;
    h.unwrapopt = st.autodownwrap;
    h.crlfopt = st.convertnl;
    h.exclusive = !f.append && !f.replace;
    h.folder = localfolder();
    h.name = f.localname;
}

void dft_open_request(const uint8_t* field, size_t n)
{
    FtState& f = ft();
    const bool message = n >= kNameOffset + 7 && std::memcmp(field + kNameOffset, kMessageFile, 7) == 0;
    // Nothing starts that the person did not start.  A host that refuses the
    // person's transfer (no such data set, say) sends its message at once,
    // without opening the data file first.
    if (!f.armed) {
        prerr25(message ? "The host sent a file transfer message, but no transfer was started"
                        : "The host asked to open a file transfer that was not started here; refused");
        replyabort(0x00);
        return;
    }
    f.messagemode = message ? 1 : 0;
    if (!message) {
        if (f.state == kFtIdle)
            f.state = kFtRunning;
        f.bytesmoved = 0;
        f.starttime = getdatetime();
        ft_update_length();
    }
    f.endoffile = 0;
    f.recordnumber = 1;
    sendreply({kAidStructuredField, 0, 0, kSfDft, 0x00, 0x09});
}

// Fills `out` with the next piece of the upload file; false after a read error.
bool readupload(FtState& f, std::vector<uint8_t>& out)
{
    uint8_t buf[kGetData];
    ssize_t k;
    do
        k = read(f.fd, buf, sizeof buf);
    while (k < 0 && errno == EINTR);
    if (k < 0)
        return false;
    if (k == 0) {
        f.endoffile = 1;
        return true;
    }
    size_t used = 0;
    if (!f.crlf) {
        out.assign(buf, buf + k);
        used = size_t(k);
    } else {
        // A line that ends in a bare LF ends in CR LF; a line end that no
        // longer fits waits for the next record.
        for (; used < size_t(k); used++) {
            const bool bare = buf[used] == '\n' && !(used ? buf[used - 1] == '\r' : f.uplastcr);
            if (out.size() + (bare ? 2 : 1) > kGetData)
                break;
            if (bare)
                out.push_back('\r');
            out.push_back(buf[used]);
        }
    }
    if (used)
        f.uplastcr = buf[used - 1] == '\r';
    if (used < size_t(k))
        lseek(f.fd, -off_t(size_t(k) - used), SEEK_CUR);
    else if (size_t(k) < sizeof buf)
        f.endoffile = 1; // a short read of a file is its end
    return true;
}

bool convertupload(FtState& f, std::vector<uint8_t>& out)
{
    uint8_t buf[2048];
    ssize_t k;
    do
        k = read(f.fd, buf, sizeof buf);
    while (k < 0 && errno == EINTR);
    if (k < 0)
        return false;
    if (k == 0) {
        f.endoffile = 1;
        return true;
    }
    // Lines here end in LF, CR LF or CR: each is one CR to the conversion,
    // which writes the line end the host asked for.
    uint8_t text[sizeof buf];
    uint16_t from[sizeof buf]; // where each byte of `text` was read
    size_t n = 0;
    for (size_t i = 0; i < size_t(k); i++) {
        if (buf[i] == '\n' && (i ? buf[i - 1] == '\r' : f.uplastcr))
            continue;
        from[n] = uint16_t(i);
        text[n++] = buf[i] == '\n' ? uint8_t('\r') : buf[i];
    }
    out.resize(kGetData);
    size_t room = kGetData;
    uint16_t column = 0;
    const SessionSettings& st = emdp->settings;
    const size_t left = ftprepasciibuf(text, n, 1, out.data(), &room, nullptr, st.autoupwrap, &column, st.autowrapwidth,
                                       1, f.crlf, st.autoentab, st.autoentabwidth);
    out.resize(std::min(room, kGetData));
    const size_t taken = n - std::min(left, n);
    if (n > 0 && taken == 0 && out.empty())
        return false; // nothing would ever be consumed
    const size_t used = taken < n ? from[taken] : size_t(k);
    if (used)
        f.uplastcr = buf[used - 1] == '\r';
    if (used < size_t(k))
        lseek(f.fd, -off_t(size_t(k) - used), SEEK_CUR);
    else if (size_t(k) < sizeof buf)
        f.endoffile = 1;
    return true;
}

void dft_get_request()
{
    FtState& f = ft();
    if (!f.messagemode && f.state == kFtCancelAsked) {
        dft_abort(kCancelText, 0x46);
        return;
    }
    if (f.direction != 0) {
        dft_abort("The host asked to read a file during a download; refused", 0x46);
        return;
    }
    if (f.fd < 0) {
        const int dir = opendownloadfolder();
        f.fd = dir < 0 ? -1 : openat(dir, f.localname.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (dir >= 0)
            close(dir);
        const off_t size = f.fd < 0 ? -1 : lseek(f.fd, 0, SEEK_END);
        if (size < 0 || lseek(f.fd, 0, SEEK_SET) != 0) {
            if (f.fd >= 0)
                close(f.fd);
            f.fd = -1;
            dft_abort("Mac file can't be opened", 0x46);
            return;
        }
        f.filesize = uint32_t(std::min<off_t>(size, 0xFFFFFFFF));
        f.uplastcr = 0;
    }
    if (f.endoffile) {
        sendreply({kAidStructuredField, 0, 0, kSfDft, 0x46, 0x08, 0x69, 0x04, 0x22, 0x00});
        return;
    }
    std::vector<uint8_t> data;
    if (!(f.ascii ? convertupload(f, data) : readupload(f, data))) {
        char text[512];
        std::snprintf(text, sizeof text, "read(%s): %s", f.localname.c_str(),
                      errno ? std::strerror(errno) : "the text cannot be converted");
        dft_abort(text, 0x46);
        return;
    }
    std::vector<uint8_t> r = {kAidStructuredField, 0, 0, kSfDft, 0x46, 0x05, 0x63, 0x06};
    putrecord(r, f.recordnumber++);
    const size_t dd = data.size() + 5;
    r.insert(r.end(), {0xC0, 0x80, 0x61, uint8_t(dd >> 8), uint8_t(dd)});
    r.insert(r.end(), data.begin(), data.end());
    f.bytesmoved += uint32_t(data.size());
    sendreply(std::move(r));
    ft_update_length();
}

void dft_data_insert(const uint8_t* field, size_t n)
{
    FtState& f = ft();
    if (!f.messagemode && f.state == kFtCancelAsked) {
        dft_abort(kCancelText, 0x47);
        return;
    }
    if (n < kDataHeader || std::memcmp(field + 12, "\xC0\x80\x61", 3) != 0) {
        dft_abort("The host sent a file transfer record that cannot be read", 0x47);
        return;
    }
    const size_t declared = size_t(field[15]) << 8 | field[16];
    if (declared < 5) {
        dft_abort("The host sent a file transfer record with a bad length", 0x47);
        return;
    }
    const size_t len = std::min(declared - 5, n - kDataHeader);
    const uint8_t* data = field + kDataHeader;
    if (f.messagemode) {
        std::string text(reinterpret_cast<const char*>(data), len);
        text = text.substr(0, text.find('$'));
        if (text.rfind("TRANS03", 0) == 0)
            ft_complete(nullptr);
        else if (f.state == kFtAborted && !f.aborttext.empty())
            ft_complete(f.aborttext.c_str());
        else
            ft_complete(text.c_str());
    } else if (f.direction != 1) {
        dft_abort("The host tried to write a file during an upload; refused", 0x47);
        return;
    } else if (len > 0) {
        HostFile& h = f.file;
        if (h.fd < 0 && h.name.empty())
            preparefile(f);
        const bool opened = h.fd >= 0;
        if (!ftprocess(&h, data, len)) {
            char text[512];
            std::snprintf(text, sizeof text, "write(%s): %s", f.localname.c_str(),
                          h.error.empty() ? std::strerror(errno) : h.error.c_str());
            dft_abort(opened || !h.error.empty() ? text : "Mac file already open", 0x47);
            return;
        }
        f.bytesmoved = uint32_t(h.moved);
        ft_update_length();
    }
    std::vector<uint8_t> r = {kAidStructuredField, 0, 0, kSfDft, 0x47, 0x05, 0x63, 0x06};
    putrecord(r, f.recordnumber++);
    sendreply(std::move(r));
}

// A whole download becomes a proper file: decoded, typed, dated, reloaded
// into the window that edits it, offered to be opened.
void finishdownload(const FtState& f, uint8_t binhex)
{
    const uint8_t binary = f.ascii ? 0 : 1;
    if (binhex && f.folder.empty()) {
        uint8_t name[256];
        name[0] = uint8_t(std::min<size_t>(f.localname.size(), 255));
        std::memcpy(name + 1, f.localname.data(), name[0]);
        CleanupFile(name, getdatetime(), binary, binhex, 0);
        return;
    }
    FileSpec spec;
    if (fsspecfrompath(localfolder() + "/" + f.localname, &spec) == noErr)
        CleanupFileAt(spec, getdatetime(), binary, binhex, binary);
}

std::string withcommas(uint32_t v)
{
    char buf[32];
    straddcommas(buf, sizeof buf, v);
    return buf;
}

} // namespace

FtState& hostftof(SessionRecord* s)
{
    HostTransfer& t = transfers[s];
    if (t.serial != s->serialnumber) {
        if (t.state.fd >= 0)
            close(t.state.fd);
        t = HostTransfer{s->serialnumber, FtState{}};
    }
    return t.state;
}

void ft_init()
{
    FtState& f = ft();
    f.localname.clear();
    f.hostname.clear();
    f.state = kFtIdle;
}

void ft_arm(const char* localname, const char* hostname, uint16_t direction)
{
    FtState& f = ft();
    // An encoded copy made for this transfer is its file: it goes once the transfer is over.
    const uint32_t copy = f.removeonclose;
    f.removeonclose = 0;
    ft_close();
    std::string folder = std::move(f.folder);
    f = FtState{};
    f.folder = std::move(folder);
    f.removeonclose = copy;
    f.localname = localname;
    f.hostname = hostname;
    f.direction = direction;
    f.armed = 1;
}

void ft_dft_data(const uint8_t* field, size_t n)
{
    if (!emdp || n < 5 || field[2] != kSfDft)
        return;
    const uint16_t request = uint16_t(field[3] << 8 | field[4]);
    if ((request == 0x4611 || request == 0x4704) && !ft().armed) {
        prerr25("The host sent file transfer data, but no transfer was started here; refused");
        replyabort(uint8_t(request >> 8));
        return;
    }
    switch (request) {
    case 0x0012:
        dft_open_request(field, n);
        break;
    case 0x4112:
        sendreply({kAidStructuredField, 0, 0, kSfDft, 0x41, 0x09});
        break;
    case 0x4611:
        dft_get_request();
        break;
    case 0x4704:
        dft_data_insert(field, n);
        break;
    default:
        break; // Set Cursor, Insert and the rest need no reply
    }
}

void ft_dfthook(SessionRecord* s, const uint8_t* body, size_t length)
{
    if (!s || s != emdp)
        return;
    std::vector<uint8_t> field(3 + length);
    const size_t total = std::min<size_t>(field.size(), 0xFFFF);
    field[0] = uint8_t(total >> 8);
    field[1] = uint8_t(total);
    field[2] = kSfDft;
    if (length)
        std::memcpy(field.data() + 3, body, length);
    ft_dft_data(field.data(), field.size());
}

int32_t ft_abort()
{
    if (!emdp || ft().state != kFtRunning)
        return 0;
    ft().state = kFtCancelAsked;
    return 1;
}

void ft_close()
{
    FtState& f = ft();
    if (f.fd >= 0 && close(f.fd) != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "close error (%s): %s", f.localname.c_str(), std::strerror(errno));
        prerr25(printable(text).c_str());
    }
    f.fd = -1;
    if (f.file.fd >= 0 && ftclosefile(&f.file) != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "close error (%s): %s", f.localname.c_str(),
                      f.file.error.empty() ? std::strerror(errno) : f.file.error.c_str());
        prerr25(printable(text).c_str());
    }
    f.file = HostFile{};
    if (f.removeonclose) {
        const int dir = opendownloadfolder();
        if (dir >= 0) {
            unlinkat(dir, f.localname.c_str(), 0);
            close(dir);
        }
        f.removeonclose = 0;
    }
}

void ft_complete(const char* message)
{
    FtState& f = ft();
    // A download that carried no data still leaves its (empty) file.
    if (!message && f.direction == 1 && f.armed && f.file.fd < 0 && f.file.name.empty() && !f.localname.empty()) {
        preparefile(f);
        if (ftopenfile(&f.file) != 0) {
            std::string text = "write(" + f.localname + "): " + f.file.error;
            f.file = HostFile{};
            ft_close();
            f.state = kFtIdle;
            f.armed = 0;
            prerr25(printable(text).c_str());
            f.localname.clear();
            f.hostname.clear();
            return;
        }
    }
    const bool download = f.direction == 1 && f.armed;
    const uint8_t binhex = uint8_t(f.file.binhex != 0);
    ft_close();
    f.state = kFtIdle;
    f.armed = 0;
    if (message) {
        prerr25(printable(message).c_str());
    } else {
        Statistics(f.bytesmoved, getdatetime() - f.starttime, 0);
        set25(3);
        if (download)
            finishdownload(f, binhex);
    }
    f.localname.clear();
    f.hostname.clear();
}

void ft_update_length()
{
    const FtState& f = ft();
    char text[512];
    if (f.direction == 1)
        std::snprintf(text, sizeof text, "Press PA1 to Cancel:  File \"%s\" %s: %16s transferred", f.localname.c_str(),
                      "downloading", withcommas(f.bytesmoved).c_str());
    else
        std::snprintf(text, sizeof text, "Press PA1 to Cancel:  File \"%s\" %s: %16s complete of %16s",
                      f.hostname.c_str(), "uploading", withcommas(f.bytesmoved).c_str(),
                      withcommas(f.filesize).c_str());
    pr25(0, printable(text).c_str());
}

char* straddcommas(char* buffer, size_t size, uint32_t number)
{
    if (size == 0)
        return buffer;
    buffer[0] = 0;
    if (number == 0)
        return buffer;
    const std::string digits = std::to_string(number);
    std::string out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    std::snprintf(buffer, size, "%s", out.c_str());
    return buffer;
}

// The connection is gone: a transfer still running ends, its partial file removed.
void ft_disconnect()
{
    if (!emdp)
        return;
    if (ft3270running(emdp))
        ft3270done();
    ft3270forget(emdp);
    if (ft().state != kFtIdle)
        ft_complete("File Transfer: Host Disconnected");
    ft_close();
    transfers.erase(emdp);
}
