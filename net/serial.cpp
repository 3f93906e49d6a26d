/*
 * Builds a table of serial devices, opens one raw for a session or for the printer, and moves
 * bytes through it. serialinit fills the table; openserport picks an entry, opens the device,
 * applies the block's settings through setupport and marks the entry taken, and closeserport
 * undoes that. A block's fd and its table entry have to change together, since ownership is judged
 * from both. The reading, writing and break calls act on emdp, so the right session must be
 * current first. Received bytes go from serial_service to the session's transport.receive, while a
 * failed write closes the port and leaves the wrap-up to serial_service.
 */
#include "net/serial.h"

#include "core/loopstate.h"
#include "net/socket.h"
#include "core/session.h"
#include "platform/bytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Entries below sernodecount are valid. Their order matters: a block without a port name means
// entry 0 or 1.
SerialNode sernode[kMaxSerialPorts];
int32_t sernodecount = 0;
// A table entry that is open but has a null owner is held by this block.
SerialBlock printport;
SessionRecord* serialprintuser = nullptr;
uint32_t tickserial = 0;
const char* serialportsetting = nullptr;
// Milliseconds without a single byte accepted, not the time allowed for a whole buffer.
uint32_t sersendtimeoutms = 10000;

// The same codes appear in `speeds`, and serial_baud pairs them by position with its own list, so
// a change here needs both of the others.
const uint16_t baudrates[10] = {1024, 512, 0, 1, 4, 10, 22, 46, 94, 380};
// 8, 7 and 6 data bits. Code 0, five bits, is also understood by serial_termios but is not in this
// list.
const uint16_t dataconst[3] = {3072, 1024, 2048};
// None, even and odd.
const uint16_t parityconst[3] = {0, 12288, 4096};
// Two, one and a half, and one stop bit.
const uint16_t stopconst[3] = {49152, 32768, 16384};

namespace {

// One buffer shared by the sessions, allocated by the first openserport and kept from then on.
// serial_service reads into it without a check, relying on an open port meaning that it exists.
uint8_t* readbuf = nullptr;

// Ties a speed code to its termios constant. The constants are not baud numbers on Linux, so
// serial_baud keeps the plain figures.
struct SpeedEntry {
    uint16_t code;
    speed_t speed;
};
const SpeedEntry speeds[] = {
    {1024, B230400}, {512, B115200}, {0, B57600}, {1, B38400}, {4, B19200},
    {10, B9600},     {22, B4800},    {46, B2400}, {94, B1200}, {380, B300},
};

// The realpath of a device, "" when it does not exist.
std::string realdevice(const std::string& p)
{
    // realpath needs room for PATH_MAX bytes when it is given a buffer.
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// Adds a port to the table unless the same device is listed already.
void addport(const std::string& path, std::vector<std::string>& seen)
{
    // A path that would not fit with its closing zero is left out, not cut, because a shortened
    // path would name another device.
    if (sernodecount >= kMaxSerialPorts || path.empty() || path.size() >= sizeof sernode[0].path)
        return;
    // Duplicates are judged by the resolved device, but the entry keeps the path as given. If a
    // by-id link leads to /dev/ttyUSB0, the link is listed and the later /dev/ttyUSB0 is dropped.
    std::string real = realdevice(path);
    if (real.empty())
        return;
    for (auto& s : seen)
        if (s == real)
            return;
    seen.push_back(real);
    SerialNode& n = sernode[sernodecount++];
    n = SerialNode{};
    std::snprintf(n.path, sizeof n.path, "%s", path.c_str());
    // "/dev/ttyUSB0" is stored as the length byte 7 and then "ttyUSB0". The limit of 63 leaves
    // room for the length byte in the 64-byte field.
    std::string name = path.compare(0, 5, "/dev/") == 0 ? path.substr(5) : path;
    if (name.size() > 63)
        name.resize(63);
    n.name[0] = uint8_t(name.size());
    std::memcpy(n.name + 1, name.data(), name.size());
}

void addlist(const char* list, std::vector<std::string>& seen)
{
    if (!list)
        return;
    std::string all(list);
    size_t start = 0;
    // `<=` lets the last piece through even when it is empty; addport drops empty pieces. For
    // "a:b" start goes 0, 2, 4 and the loop ends as 4 passes the size 3.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        addport(all.substr(start, end - start), seen);
        start = end + 1;
    }
}

// readdir gives no fixed order, so sorting keeps port positions steady between runs. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> sorteddir(const char* dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A sysfs tty with a device behind it; the legacy 8250 ports count only when a UART was found.
bool hardwaretty(const std::string& name)
{
    std::string base = "/sys/class/tty/" + name;
    struct stat st;
    if (stat((base + "/device").c_str(), &st) != 0)
        return false;
    if (name.compare(0, 4, "ttyS") == 0) {
        FILE* f = std::fopen((base + "/type").c_str(), "r");
        // Stays 0, which leaves the port out, when the type file cannot be opened or holds no
        // number.
        int type = 0;
        if (f) {
            if (std::fscanf(f, "%d", &type) != 1)
                type = 0;
            std::fclose(f);
        }
        return type != 0;
    }
    return true;
}

// Compares length-prefixed names, ignoring case; the first byte is the length.
bool pnameequal(const uint8_t* a, const uint8_t* b)
{
    if (a[0] != b[0])
        return false;
    for (int i = 1; i <= a[0]; i++)
        if (std::tolower(a[i]) != std::tolower(b[i]))
            return false;
    return true;
}

// Finds an owner only for the current session's own block; the printer's block, or that of a
// session not current, gives null. A session must therefore be current when its port is opened, or
// the entry gets no owner.
SessionRecord* blockowner(SerialBlock* b)
{
    return emdp && b == &emdp->net.serial ? emdp : nullptr;
}

// Counts received bytes into the status bar's serial receive field.
void countreceived(SessionRecord* s, uint32_t n)
{
    SerialBlock& b = s->net.serial;
    b.shownreceive += n;
    if (b.shownreceive > 999) {
        b.shownreceive = 0;
        b.receivedthousands++;
        s->notify->status(s, nullptr, kStatusCountIn);
    }
    // receivecount counts reads, receivedbytes counts bytes.
    s->net.receivecount++;
    s->net.receivedbytes += n;
}

} // namespace

uint32_t serial_speed(uint16_t code)
{
    for (const auto& e : speeds)
        if (e.code == code)
            return e.speed;
    return B9600;
}

uint32_t serial_baud(uint16_t code)
{
    // Same order as baudrates: code 22 is at index 6 there, and index 6 here is 4800.
    static const uint32_t bauds[10] = {230400, 115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 300};
    for (int i = 0; i < 10; i++)
        if (baudrates[i] == code)
            return bauds[i];
    return 9600;
}

// Sources added first win, both for position and when two name the same device. Call it with the
// ports closed: refilling an entry clears its owner and open marks.
int32_t serialinit()
{
    sernodecount = 0;
    std::vector<std::string> seen;
    addlist(serialportsetting, seen);
    addlist(getenv("QUORVEL_SERIAL_PORTS"), seen);
    for (auto& n : sorteddir("/dev/serial/by-id"))
        addport("/dev/serial/by-id/" + n, seen);
    for (auto& n : sorteddir("/sys/class/tty"))
        if (hardwaretty(n))
            addport("/dev/" + n, seen);
    return sernodecount ? 0 : 69;
}

void porterr(SerialBlock* b, int32_t err)
{
    // The descriptor is forgotten, not closed, so a caller with an open one closes it before
    // coming here.
    b->fd = -1;
    char name[80];
    if (b->portname && gethandlesize(b->portname) > 0) {
        const uint8_t* p = hptr(b->portname);
        // The length byte is held within the handle: a length of 20 in a 10-byte handle prints 9
        // characters.
        size_t n = p[0] < gethandlesize(b->portname) ? p[0] : gethandlesize(b->portname) - 1;
        std::snprintf(name, sizeof name, "%.*s", int(n), reinterpret_cast<const char*>(p + 1));
    } else {
        std::snprintf(name, sizeof name, "%s", b->portindex ? "The second serial port" : "The serial port");
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s (%d).  %s", name, int(err), std::strerror(err));
    conn_alerted(text);
}

void serial_termios(const SerialBlock* b, termios* t)
{
    cfmakeraw(t);
    // cfmakeraw clears IXON but leaves IXOFF and IXANY as the port had them.
    t->c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    t->c_cflag &= ~tcflag_t(PARENB | PARODD | HUPCL | CLOCAL | CRTSCTS | CSTOPB | CSIZE);
    // CLOCAL makes the line work without a carrier signal, and HUPCL drops the modem lines at the
    // last close.
    t->c_cflag |= CREAD | HUPCL | CLOCAL;
    if (b->hardhandshake) {
        t->c_cflag |= CRTSCTS;
    } else {
        // Without the hardware handshake, flow control is by XON (17) and XOFF (19), so those two
        // bytes cannot pass as data from the other end.
        t->c_iflag |= IXON | IXOFF;
        t->c_cc[VSTART] = 17;
        t->c_cc[VSTOP] = 19;
    }
    speed_t sp = serial_speed(b->speed);
    cfsetispeed(t, sp);
    cfsetospeed(t, sp);
    switch (b->databits) {
    case 1024:
        t->c_cflag |= CS7;
        break;
    case 2048:
        t->c_cflag |= CS6;
        break;
    case 0:
        t->c_cflag |= CS5;
        break;
    default:
        t->c_cflag |= CS8;
        break;
    }
    if (b->parity == 4096)
        t->c_cflag |= PARENB | PARODD;
    else if (b->parity == 12288)
        t->c_cflag |= PARENB;
    if (b->stopbits == 32768 || b->stopbits == 49152)
        t->c_cflag |= CSTOPB;
    // With both at 0 a read does not wait, and may return 0 when nothing has arrived.
    // serial_service takes 0 as a lost line, so it has to poll before it reads.
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
}

void serial_linefromtermios(const termios* t, const SerialBlock* b, SerialLine* line)
{
    line->known = 1;
    const speed_t sp = cfgetospeed(t);
    // Remains in place when the rate matches no entry of the table.
    line->speed = kSerialOtherSpeed;
    for (const auto& e : speeds)
        if (e.speed == sp)
            line->speed = e.code;
    switch (t->c_cflag & CSIZE) {
    case CS7:
        line->databits = 1024;
        break;
    case CS6:
        line->databits = 2048;
        break;
    case CS5:
        line->databits = 0;
        break;
    default:
        line->databits = 3072;
        break;
    }
    // PARODD means something only while PARENB is on, so PARENB is tested first.
    line->parity = !(t->c_cflag & PARENB) ? 0 : (t->c_cflag & PARODD) ? 4096 : 12288;
    // One flag stands for both one and a half and two stop bits.
    if (!(t->c_cflag & CSTOPB))
        line->stopbits = 16384;
    else
        line->stopbits = b->stopbits == 32768 ? 32768 : 49152;
    line->hardhandshake = (t->c_cflag & CRTSCTS) ? 1 : 0;
}

int32_t setupport(SerialBlock* b)
{
    termios t;
    if (b->fd < 0 || tcgetattr(b->fd, &t) != 0)
        return -1;
    serial_termios(b, &t);
    int32_t result = tcsetattr(b->fd, TCSANOW, &t) == 0 ? 0 : -1;
    // The read-back below may change errno, and callers report the error of tcsetattr, so it is
    // kept here and put back before returning.
    const int err = errno;
    // A driver may keep part of the settings and still report success, or
    // report EINVAL when it kept none of what changed (a pty asked for seven
    // bits and nothing else): the line runs on as it reads back.
    if (tcgetattr(b->fd, &t) == 0) {
        serial_linefromtermios(&t, b, &b->line);
        if (result != 0 && err == EINVAL)
            result = 0;
    }
    errno = err;
    return result;
}

namespace {

std::string linesetting(uint16_t field, uint16_t value)
{
    char text[40];
    switch (field) {
    case kSerialSetSpeed:
        if (value == kSerialOtherSpeed)
            return "another speed";
        std::snprintf(text, sizeof text, "%u baud", unsigned(serial_baud(value)));
        return text;
    case kSerialSetData:
        std::snprintf(text, sizeof text, "%d data bits", value == 1024 ? 7 : value == 2048 ? 6 : value == 0 ? 5 : 8);
        return text;
    case kSerialSetParity:
        return value == 4096 ? "odd parity" : value == 12288 ? "even parity" : "no parity";
    case kSerialSetStop:
        return value == 16384 ? "1 stop bit" : value == 32768 ? "1.5 stop bits" : "2 stop bits";
    default:
        return value ? "hardware handshake" : "XON/XOFF handshake";
    }
}

} // namespace

size_t serial_refused(const SerialBlock* b, uint16_t fields, char* out, size_t size)
{
    // Leaves an empty string in `out` even when there is nothing to report.
    if (size)
        out[0] = 0;
    const SerialLine& l = b->line;
    if (!l.known || size == 0)
        return 0;
    // The handshake is reduced to 0 or 1 before comparing, since the block may hold another
    // non-zero value for on.
    struct Field {
        uint16_t which, asked, got;
    } all[] = {{kSerialSetSpeed, b->speed, l.speed},
               {kSerialSetData, b->databits, l.databits},
               {kSerialSetParity, b->parity, l.parity},
               {kSerialSetStop, b->stopbits, l.stopbits},
               {kSerialSetHandshake, uint16_t(b->hardhandshake ? 1 : 0), l.hardhandshake}};
    std::string asked, got;
    for (const Field& f : all) {
        if (!(fields & f.which) || f.asked == f.got)
            continue;
        // Two stop bits asked for and one and a half kept (or the reverse) read back the same.
        if (f.which == kSerialSetStop && (f.asked == 16384) == (f.got == 16384))
            continue;
        // A speed code outside the table is set as 9,600.
        if (f.which == kSerialSetSpeed && serial_speed(f.asked) == serial_speed(f.got))
            continue;
        // Both lists grow together, so their items match up. Asking for 1024 and getting 3072
        // gives "7 data bits" here and "8 data bits" below.
        asked += (asked.empty() ? "" : ", ") + linesetting(f.which, f.asked);
        got += (got.empty() ? "" : ", ") + linesetting(f.which, f.got);
    }
    if (asked.empty())
        return 0;
    int n = std::snprintf(out, size, "The serial line would not take %s: it runs with %s.", asked.c_str(), got.c_str());
    // snprintf returns the length it wanted, so a sentence that was cut counts as size - 1.
    return n < 0 ? 0 : std::min(size - 1, size_t(n));
}

int32_t serial_setline(SerialBlock* b, uint16_t fields)
{
    // A block with no open port gives -1 without an alert. Settings the port merely refused are
    // alerted below, yet the result is still 0 because the line keeps running.
    if (setupport(b) != 0) {
        if (b->fd >= 0) {
            char text[160];
            std::snprintf(text, sizeof text, "The serial line could not be set (%d).  %s", errno, std::strerror(errno));
            conn_alerted(text);
        }
        return -1;
    }
    char text[256];
    if (serial_refused(b, fields, text, sizeof text))
        conn_alerted(text);
    return 0;
}

namespace {

// The entry of the port a block names (its name, or A or B), -1 when the table has none.
int portnodeindex(const SerialBlock* b)
{
    // A usable name must match a table entry; there is no fall back to portindex when it does not.
    // An empty name, or one whose length overruns its handle, counts as no name.
    int index = -1;
    if (b->portname && gethandlesize(b->portname) > 0 && hptr(b->portname)[0] > 0 &&
        hptr(b->portname)[0] < gethandlesize(b->portname)) {
        for (int i = 0; i < sernodecount; i++)
            if (pnameequal(sernode[i].name, hptr(b->portname))) {
                index = i;
                break;
            }
    } else {
        index = b->portindex ? 1 : 0;
    }
    // Also catches an empty table, or the second port asked for when just one is listed.
    return index < sernodecount ? index : -1;
}

} // namespace

SessionRecord* serial_portholder(SerialBlock* b)
{
    if (b->fd >= 0)
        return nullptr;
    const int index = portnodeindex(b);
    if (index < 0)
        return nullptr;
    const SerialNode& node = sernode[index];
    SessionRecord* self = blockowner(b);
    return node.open && node.owner && node.owner != self ? node.owner : nullptr;
}

int32_t openserport(SerialBlock* b)
{
    // An open port is left as it is, so changed settings need serial_setline.
    if (b->fd >= 0)
        return 0;
    if (!readbuf && !(readbuf = static_cast<uint8_t*>(std::malloc(kReadChunk))))
        return -1;
    SessionRecord* self = blockowner(b);
    const int index = portnodeindex(b);
    if (index < 0) {
        porterr(b, ENOENT);
        return -1;
    }
    // closeserport finds the table entry through this index, so it must hold the entry really
    // opened, also when the port was chosen by name.
    b->portindex = uint16_t(index);
    SerialNode& node = sernode[index];
    // An entry whose owner no longer has a descriptor may be taken over. A session also takes the
    // port from the printer, whose block is closed first.
    if (node.open) {
        if (node.owner && node.owner != self && node.owner->net.serial.fd >= 0)
            return -1; // another session keeps it open
        if (!node.owner && b != &printport)
            closeserport(&printport);
    }
    // O_NONBLOCK keeps open from waiting for a carrier, O_NOCTTY keeps the port from becoming the
    // controlling terminal, and O_CLOEXEC keeps it from programs started later.
    int fd = open(node.path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        porterr(b, errno);
        return -1;
    }
    // Only EBUSY stops the open; a device that does not support exclusive use goes on without it.
    if (ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
        close(fd);
        porterr(b, EBUSY);
        return -1;
    }
    int one = 1;
    ioctl(fd, FIONBIO, &one);
    int dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIS, &dtr); // a pty has no DTR: that is fine
    // Set before setupport, which works on b->fd, and together with the entry's marks so that
    // closeserport can undo everything if the settings fail.
    b->fd = fd;
    if (self)
        node.owner = self;
    node.open = 1;
    node.openedonce = 1;
    const int32_t set = setupport(b);
    const int err = errno;
    if (set != 0) {
        // Must come before porterr, which sets fd to -1 and would leave closeserport nothing to
        // close. The error was saved because closing may change errno.
        closeserport(b);
        porterr(b, err);
        return -1;
    }
    char refused[256];
    // Refused settings are alerted for a session only; a printer port opens without this notice.
    if (self && serial_refused(b, kSerialSetAll, refused, sizeof refused))
        conn_alerted(refused);
    b->xonstate = 1;
    if (self) {
        self->settings.sendmode = 1;
        // typedinputshown reads echomode 1 as typed keys being shown.
        self->settings.echomode = b->localecho ? 1 : 2;
    }
    // In units of 16 ms, two ahead of now: 1000 ms gives 62 + 2 = 64. The value 0 is avoided even
    // when the 32-bit count wraps.
    tickserial = uint32_t(conn_nowms() / 16 + 2);
    if (!tickserial)
        tickserial = 1;
    b->shownreceive = b->shownsend = 0;
    return 0;
}

void closeserport(SerialBlock* b)
{
    if (b->fd < 0)
        return;
    // Unsent output is thrown away first; otherwise the drain could wait on data that flow control
    // is holding back.
    tcflush(b->fd, TCOFLUSH);
    tcdrain(b->fd);
    close(b->fd);
    b->fd = -1;
    // Makes serial_refused and Serial8Bits stop using what the closed port ran with.
    b->line.known = 0;
    if (b->portindex < sernodecount) {
        SerialNode& node = sernode[b->portindex];
        // The entry is cleared only if this block holds it, since another session may have taken
        // it over in the meantime.
        bool ours = node.owner ? &node.owner->net.serial == b : b == &printport;
        if (ours) {
            node.owner = nullptr;
            node.open = 0;
        }
    }
}

void closeserport(SessionRecord* s)
{
    if (s)
        closeserport(&s->net.serial);
}

// A write path found the line dead: the port is closed and the reason kept;
// serial_service wraps the session up from the main loop.
static void serial_failed(SessionRecord* s, int32_t reason)
{
    // A close reason together with a closed descriptor is the state serial_service looks for, so
    // both are set here.
    closeserport(&s->net.serial);
    s->connected = 0;
    setclosereason(s, reason);
}

void serial_lost(SessionRecord* s, int32_t reason)
{
    // Unlike a failed write, this wraps up at once. transport_wrapup is given no session, so `s`
    // has to be the current one.
    serial_failed(s, reason);
    transport_wrapup();
}

int32_t serputchar(uint8_t byte)
{
    SessionRecord* s = emdp;
    if (!s || s->net.serial.fd < 0)
        return -1;
    ssize_t n = write(s->net.serial.fd, &byte, 1);
    if (n == 1) {
        s->net.serial.shownsend++;
        s->net.sendcount++;
        return 0;
    }
    // The byte was not taken, and -1 lets the caller offer it again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return -1;
    // The result is 0 here too, so 0 does not prove that the byte was sent; the failure shows in
    // the close reason.
    serial_failed(s, n < 0 ? errno : EIO);
    return 0;
}

// serputchar writes straight to the port, so nothing is queued here and only the notice remains.
int32_t serputflush()
{
    if (SessionRecord* s = emdp)
        s->notify->sent(s, 0);
    return 0;
}

int32_t sersendcount(const uint8_t* buffer, size_t count, int32_t (*cancelled)())
{
    SessionRecord* s = emdp;
    if (!s || s->net.serial.fd < 0)
        return -1;
    size_t done = 0;
    // Restarted whenever bytes are accepted, so a slow line may take far longer than
    // sersendtimeoutms in total. After a result of -1 part of the buffer may already have gone
    // out.
    uint64_t lastprogress = conn_nowms();
    while (done < count) {
        ssize_t n = write(s->net.serial.fd, buffer + done, count - done);
        if (n > 0) {
            done += size_t(n);
            s->net.serial.shownsend += uint32_t(n);
            lastprogress = conn_nowms();
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            serial_failed(s, errno);
            return -1;
        }
        // Flow control holds the line: wait a little, but never for ever.
        if (cancelled && cancelled())
            return -1;
        if (conn_nowms() - lastprogress >= sersendtimeoutms)
            return -1;
        pollfd p{s->net.serial.fd, POLLOUT, 0};
        // Waking at least about every 50 ms lets the cancel check and the time limit be looked at
        // while the line is held.
        poll(&p, 1, 50);
    }
    return 0;
}

void sersendBreak()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    int fd = s->kind == kConnShell ? s->net.socket : s->net.serial.fd;
    // Duration 0 asks for the standard break, which lasts at least a quarter of a second.
    if (fd >= 0)
        tcsendbreak(fd, 0);
}

void serial_service()
{
    SessionRecord* s = emdp;
    // Picks up a port that a write closed. While a modal dialog is up the state is left alone, and
    // a later call does the wrap-up.
    if (s && s->net.closereason && s->net.serial.fd < 0) {
        if (!modaldialog)
            transport_wrapup();
        return;
    }
    if (!s || !s->connected)
        return;
    int fd = s->net.serial.fd;
    if (fd < 0)
        return;
    pollfd p{fd, POLLIN, 0};
    // Hang-up and error are let through as well, so that the read below can report the loss.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    s->notify->received(s, 0);
    if (s->scrollbackview)
        return; // the data waits in the port until the live screen is back
    const TransferBuffer& tb = s->transferbuffer;
    if (s->transferrequest && tb.start && tb.end > tb.read)
        return; // the transfer engine has not taken the last run yet
    // One read a call at most, so a busy line does not keep the main loop here.
    ssize_t n = read(fd, readbuf, kReadChunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) { // the port went away (a hung-up line reads as EIO or end of file)
        serial_lost(s, n < 0 ? errno : EIO);
        return;
    }
    countreceived(s, uint32_t(n));
    // Done before the bytes are handed on: 0xC1 arrives as 0x41.
    if (s->net.serial.stripbit7)
        for (ssize_t i = 0; i < n; i++)
            readbuf[i] &= 0x7F;
    if (!s->sessionstarted)
        s->sessionstarted = 1;
    if (s->transport.receive)
        s->transport.receive(s, readbuf, int32_t(n));
}

uint32_t Serial8Bits()
{
    SessionRecord* s = emdp;
    if (s && s->kind == kConnSerial) {
        const SerialBlock& b = s->net.serial;
        // An open port answers with what it really runs with, which may differ from what was
        // asked; a closed one answers with the setting.
        return (b.fd >= 0 && b.line.known ? b.line.databits : b.databits) == 3072 ? 1 : 0;
    }
    return 1;
}

void serial_encodeconf(const SerialBlock* b, uint8_t out[14])
{
    // The order is the record's layout and must match serial_decodeconf. localecho comes last, at
    // offset 12, so a 12-byte record lacks only that.
    const uint16_t w[7] = {b->portindex, b->speed, b->parity, b->stopbits, b->databits, b->hardhandshake, b->localecho};
    for (int i = 0; i < 7; i++)
        be_put16(out + 2 * i, w[i]);
}

int32_t serial_decodeconf(SerialBlock* b, const uint8_t* d, size_t n)
{
    ByteReader r = br_make(d, n);
    // A record that is too short leaves the block untouched. The values are stored unchecked; an
    // unknown speed code later runs as 9,600.
    if (!br_has(r, 12))
        return -1;
    b->portindex = br_u16(r);
    b->speed = br_u16(r);
    b->parity = br_u16(r);
    b->stopbits = br_u16(r);
    b->databits = br_u16(r);
    b->hardhandshake = br_u16(r);
    b->localecho = br_u16(r); // 0 in an older, 12-byte record
    return 0;
}

// Sets line codes only, leaving the port choice and any open descriptor alone; a port already open
// takes them up through setupport.
void serial_printerdefaults()
{
    printport.speed = 10;
    printport.parity = 0;
    printport.stopbits = 49152;
    printport.databits = 3072;
    printport.hardhandshake = 1;
}

void sercleanup() { }
