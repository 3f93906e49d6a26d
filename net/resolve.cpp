/*
 * Turns host text into a numeric address, a port and a filled sockaddr. resolve_name leads: it
 * splits the text at its separator, settles the port, then tries an empty host (the local
 * machine), a dotted number, a # address and at last a name lookup. The default port and the
 * stored canonical name go through emdp, so the right session has to be current during the call. A
 * host that is refused or not found raises an alert and gives -1, with numeric 0 for an unknown
 * name and all ones otherwise.
 */
#include "net/resolve.h"

#include "net/socket.h"
#include "core/session.h"
#include "platform/hex.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Kept in network byte order, since it is copied unchanged into numeric and from there into
// s_addr.
uint32_t localaddress = 0;

// SSH is tested first, so 22 wins even with usessl set; 23 also serves when no session is current.
uint32_t defaultport()
{
    if (emdp && emdp->kind == kConnSsh)
        return 22;
    if (emdp && emdp->usessl)
        return 992;
    return 23;
}

// The sockaddr is a copy, so this has to run again after numeric or port changes. Only the port is
// swapped to network order; numeric is in it already.
void fillsockaddr(HostAddress* a)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(a->port));
    sa.sin_addr.s_addr = a->numeric;
    static_assert(sizeof sa == sizeof a->sockaddr);
    std::memcpy(a->sockaddr, &sa, sizeof sa);
}

namespace {

struct HostSplit {
    size_t hostend = 0;           // the host part is text[0, hostend)
    const char* suffix = nullptr; // null when there is no separator
};

// Finds the separator: a blank or tab, a run of colons, or two dots in a row.
HostSplit splithost(const char* text)
{
    HostSplit r;
    size_t i = 0;
    for (; text[i]; i++) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            r.suffix = text + i + 1;
            break;
        }
        if (c == ':') {
            // The whole run is one separator: host::23 gives hostend 4 and the suffix 23.
            size_t j = i;
            while (text[j] == ':')
                j++;
            r.suffix = text + j;
            break;
        }
        if (c == '.' && text[i + 1] == '.') {
            r.suffix = text + i + 2;
            break;
        }
    }
    // Without a separator i stands at the terminator, so the whole text is the host.
    r.hostend = i;
    return r;
}

// One decimal number as "%d" reads it; a value past the 32-bit range is held
// at its end, so that a range check refuses it instead of seeing it wrapped.
bool readnumber(const char*& p, int32_t* out)
{
    char* end = nullptr;
    // strtoll does not clear errno on success, so an ERANGE left from an earlier call would be
    // taken for this one's.
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return false;
    if (v > INT32_MAX || (errno == ERANGE && v > 0))
        v = INT32_MAX;
    else if (v < INT32_MIN)
        v = INT32_MIN;
    *out = int32_t(v);
    p = end;
    return true;
}

// Reads "%d;%d" from a suffix; the count of values read.
int32_t readsuffix(const char* suffix, int32_t* port, int32_t* number)
{
    const char* p = suffix;
    int32_t first = 0, second = 0;
    if (!readnumber(p, &first))
        return 0;
    *port = first;
    // 23;5 gives port 23, number 5 and a count of 2; both 23; and 23x give a count of 1 and leave
    // number unwritten.
    if (*p != ';')
        return 1;
    p++;
    if (!readnumber(p, &second))
        return 1;
    *number = second;
    return 2;
}

// The port a suffix gives: the default for none or 0, -1 when out of range.
int32_t suffixport(const HostSplit& sp)
{
    // A suffix that does not start with a number counts as none: host:abc gets the default port,
    // while host:70000 gives -1.
    int32_t port = 0, number = 0;
    if (sp.suffix && readsuffix(sp.suffix, &port, &number) >= 1) {
        if (port < 0 || port > 65535)
            return -1;
        if (port != 0)
            return port;
    }
    return int32_t(defaultport());
}

bool alldigitsanddots(const char* text, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!(text[i] >= '0' && text[i] <= '9') && text[i] != '.')
            return false;
    return n > 0;
}

int32_t refuseaddress(HostAddress* a)
{
    a->numeric = 0xFFFFFFFFu;
    conn_alerted(conn_generalmessage(19));
    return -1;
}

} // namespace

// Splits without any lookup or range check. A host that does not fit is cut to hostsize - 1
// characters, and port and number are written only as far as the returned count says.
int32_t parse_hlasthost(const char* text, char* host, int32_t hostsize, int32_t* port, int32_t* number)
{
    if (!text || !host || hostsize <= 0)
        return 0;
    HostSplit sp = splithost(text);
    size_t n = sp.hostend < size_t(hostsize - 1) ? sp.hostend : size_t(hostsize - 1);
    std::memcpy(host, text, n);
    host[n] = 0;
    if (!sp.suffix)
        return 0;
    return readsuffix(sp.suffix, port, number);
}

// Splits the text itself, so it takes the suffix along with the address. It raises no alert; on -1
// numeric is all ones and resolve_name does the alerting.
int32_t getdmch(const char* text, HostAddress* a)
{
    a->port = 0;
    a->numeric = localaddress;
    HostSplit sp = splithost(text);
    // Up to four numbers of 0 to 255 separated by single dots.
    uint32_t parts[4];
    int count = 0;
    size_t i = 0;
    while (i < sp.hostend && count < 4) {
        if (text[i] < '0' || text[i] > '9')
            break;
        uint32_t v = 0;
        while (i < sp.hostend && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + uint32_t(text[i] - '0');
            // Testing after each digit keeps v at 2559 or less, so a long run of digits cannot
            // wrap round into range.
            if (v > 255) {
                a->numeric = 0xFFFFFFFFu;
                return -1;
            }
            i++;
        }
        parts[count++] = v;
        // Just one dot is taken after a number, and it may be the last character: 1.2. reads as
        // 1.2.
        if (i < sp.hostend && text[i] == '.')
            i++;
    }
    if (count == 0 || i < sp.hostend) { // a fifth number, or stray characters
        a->numeric = 0xFFFFFFFFu;
        return -1;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, &localaddress, 4);
    for (int k = 0; k < count; k++)
        bytes[4 - count + k] = uint8_t(parts[k]);
    std::memcpy(&a->numeric, bytes, 4);
    int32_t port = suffixport(sp);
    if (port < 0) {
        a->numeric = 0xFFFFFFFFu;
        return -1;
    }
    a->port = uint32_t(port);
    return 0;
}

// Returns the address in network order, 0 when the lookup says there is no such name or address,
// and all ones for other failures; resolve_name picks its message by that difference. The call
// blocks until getaddrinfo answers.
uint32_t mtdnresolve(HostAddress* a, const char* name)
{
    if (macip_init() != 0)
        return 0xFFFFFFFFu;
    // Dropped before the lookup, so that a failed one does not leave the previous host's name on
    // the session.
    if (emdp && emdp->net.resolvedname) {
        disposehandle(emdp->net.resolvedname);
        emdp->net.resolvedname = nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0 || !res) {
        if (res)
            freeaddrinfo(res);
        if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL || rc == EAI_ADDRFAMILY)
            return 0;
        return 0xFFFFFFFFu;
    }
    // The cast holds because the hints ask for AF_INET alone. Only the first address of the list
    // is used.
    uint32_t addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    a->numeric = addr;
    fillsockaddr(a);
    if (emdp && res->ai_canonname) {
        size_t n = std::strlen(res->ai_canonname);
        if (n > 255)
            n = 255;
        Handle h = newhandle(n + 1);
        if (h) {
            std::memcpy(hptr(h), res->ai_canonname, n);
            emdp->net.resolvedname = h;
        }
    }
    // The canonical name belongs to this list, so it is freed only after the copy.
    freeaddrinfo(res);
    return addr;
}

int32_t resolve_name(const char* text, SessionRecord* s)
{
    if (!s)
        return -1;
    // The call below reaches the session through emdp, for its default port and its resolvedname,
    // so s has to be current first.
    SessionScope in(s);
    return resolve_name(text, &s->net.target);
}

// Each pointer is cleared with its handle, as mtdnresolve disposes of any resolvedname that is not
// null.
void freehostname(SessionRecord* s)
{
    if (!s)
        return;
    disposehandle(s->net.resolvedname);
    s->net.resolvedname = nullptr;
    disposehandle(s->net.serial.portname);
    s->net.serial.portname = nullptr;
    disposehandle(s->net.serial.modemstring);
    s->net.serial.modemstring = nullptr;
}

int32_t resolve_name(const char* text, HostAddress* a)
{
    a->port = defaultport();
    // The length is checked before the copy into the fixed buffer, which holds kMaxHostSpec
    // characters and the terminator.
    if (!text || std::strlen(text) > size_t(kMaxHostSpec))
        return refuseaddress(a);
    char buf[kMaxHostSpec + 1];
    std::strcpy(buf, text);
    HostSplit sp = splithost(buf);
    // Settled before the host is looked at, so a bad port is refused without waiting for a name
    // lookup.
    int32_t port = suffixport(sp);
    if (port < 0)
        return refuseaddress(a);

    if (sp.hostend == 0) { // the local machine
        if (macip_init() != 0)
            return refuseaddress(a);
        a->numeric = localaddress;
        a->port = uint32_t(port);
        fillsockaddr(a);
        return 0;
    }
    // Such text is never looked up as a name: a plain 12 is a partial address, completed from the
    // local one.
    if (alldigitsanddots(buf, sp.hostend)) {
        if (getdmch(buf, a) != 0)
            return refuseaddress(a);
        fillsockaddr(a);
        return 0;
    }
    if (buf[0] == '#') {
        // "#" and exactly eight hexadecimal digits, no suffix.
        if (sp.suffix || sp.hostend != 9)
            return refuseaddress(a);
        uint8_t bytes[4];
        // Digits are taken in pairs from buf[1] on, high half first: #0A000001 gives the bytes 10,
        // 0, 0, 1.
        for (int k = 0; k < 4; k++) {
            int32_t hi = hexdigit(buf[1 + 2 * k]), lo = hexdigit(buf[2 + 2 * k]);
            if (hi < 0 || lo < 0)
                return refuseaddress(a);
            bytes[k] = uint8_t(hi << 4 | lo);
        }
        std::memcpy(&a->numeric, bytes, 4);
        a->port = defaultport();
        fillsockaddr(a);
        return 0;
    }
    // Cuts the separator and suffix off the name; the port has been read from them already.
    buf[sp.hostend] = 0;
    uint32_t addr = mtdnresolve(a, buf);
    if (addr == 0) {
        a->numeric = 0;
        conn_alerted(conn_generalmessage(411));
        return -1;
    }
    if (addr == 0xFFFFFFFFu) {
        a->numeric = 0xFFFFFFFFu;
        conn_alerted(conn_generalmessage(412));
        return -1;
    }
    // mtdnresolve filled the sockaddr with the default port, so it is filled again once the port
    // from the suffix is in place.
    a->port = uint32_t(port);
    fillsockaddr(a);
    return 0;
}
