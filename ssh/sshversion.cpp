// The version exchange: text the server sends before its version line, the
// version line itself, the server quirks it reveals, and the choice of the
// protocol whose packet reader takes the rest of the stream.
#include "core/session.h"
#include "ssh/ssh.h"
#include "ssh/ssh1packet.h"
#include "ssh/sshsession.h"
#include "net/socks.h"
#include "terminal/line25.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What follows the claimed version in our SSH-1 version line.
const char vers1suffix[] = "-Quorvel-X\n";

struct VersionNumber {
    long major = 0;
    long minor = 0;
};

// Major digits up to the first non-digit, then the minor after one ".".
VersionNumber readversion(const std::string& text)
{
    VersionNumber v;
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v.major < 100000)
        v.major = v.major * 10 + (text[i++] - '0');
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        i++;
    if (i < text.size() && text[i] == '.')
        i++;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v.minor < 100000)
        v.minor = v.minor * 10 + (text[i++] - '0');
    return v;
}

bool atleast(const VersionNumber& v, const VersionNumber& threshold)
{
    if (v.major != threshold.major)
        return v.major > threshold.major;
    return v.minor >= threshold.minor;
}

void hashstring(SHA_State* h, const void* data, size_t len)
{
    uint8_t lenbytes[4] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
    SHA_Bytes(h, lenbytes, 4);
    SHA_Bytes(h, data, len);
}

void detectbugs(SshSessionRecord* ssh, const std::string& software)
{
    static const char* const ignorebug[] = {"1.2.18", "1.2.19", "1.2.20", "1.2.21", "1.2.22"};
    static const char* const hmacbug[] = {"2.1.0", "2.0.", "2.2.0", "2.3.0", "2.1 "};
    for (const char* v : ignorebug)
        if (software == v) {
            ssh->remote_bugs |= kBugSsh1Ignore;
            ssh_log("We believe remote version has SSH1 ignore bug");
        }
    for (const char* v : hmacbug)
        if (software.compare(0, std::strlen(v), v) == 0) {
            ssh->remote_bugs |= kBugSsh2Hmac;
            ssh_log("We believe remote version has SSH2 HMAC bug");
            break;
        }
}

// The protocol version of a version line: between "SSH-" and the next "-".
std::string protocolof(const std::string& line)
{
    std::string body = line.substr(4);
    return body.substr(0, body.find_first_of("-\r\n"));
}

// Whether a server of this protocol version gets SSH-2.
bool choosessh2(const SessionRecord* s, const std::string& protocol)
{
    VersionNumber threshold = s->settings.sshprotocol == 1 ? VersionNumber{2, 0} : VersionNumber{1, 99};
    return atleast(readversion(protocol), threshold);
}

// A whole "SSH-" line, with its LF (an SSH-1 line may have been cut).
void versionline(SessionRecord* s, SshSessionRecord* ssh)
{
    std::string line(reinterpret_cast<const char*>(ssh->vline), ssh->vlinelen);
    // What the exchange hash covers: the line up to its first CR or LF.
    std::string hashed = line.substr(0, line.find_first_of("\r\n"));
    std::string protocol = protocolof(hashed);
    const bool ssh2 = choosessh2(s, protocol);
    if (!ssh2 && hashed.size() > kSsh1VersionKept)
        hashed.resize(kSsh1VersionKept);
    std::string body = hashed.substr(4);
    size_t dash = body.find('-');
    std::string software = dash == std::string::npos ? std::string() : body.substr(dash + 1);

    ssh->rd2.incoming_sequence = 0;
    char shown[kSshVersionLineMax + 1];
    ssh_filtertext(reinterpret_cast<const uint8_t*>(hashed.data()), hashed.size(), shown, sizeof shown);
    ssh_log("Host SSH version:  %s", shown);
    detectbugs(ssh, software);

    if (!ssh2) {
        // SSH-1: we claim the server's version when it is below 1.5.
        std::string claimed = atleast(readversion(protocol), VersionNumber{1, 5}) ? std::string("1.5") : protocol;
        char shownclaim[24];
        ssh_filtertext(reinterpret_cast<const uint8_t*>(claimed.data()), claimed.size(), shownclaim, sizeof shownclaim);
        std::string mine = std::string("SSH-") + shownclaim + vers1suffix;
        ssh_log("We claim version:  %s", mine.c_str());
        ssh_log("Using SSH protocol version 1");
        if (ssh_sendall(reinterpret_cast<const uint8_t*>(mine.data()), int32_t(mine.size())) != 0)
            return;
        ssh->ssh1_agentfwd = 0;
        ssh->handler = ssh_protocol_ssh1;
        ssh->reader = s_rdpkt_ssh1;
        ssh->version = 1;
        return;
    }

    SHA_Init(&ssh->versionhash);
    hashstring(&ssh->versionhash, vers2string, std::strlen(vers2string));
    hashstring(&ssh->versionhash, hashed.data(), hashed.size());
    ssh_log("We claim version:  %s", vers2string);
    ssh_log("Using SSH protocol version 2");
    std::string mine = std::string(vers2string) + "\n";
    if (ssh_sendall(reinterpret_cast<const uint8_t*>(mine.data()), int32_t(mine.size())) != 0)
        return;
    ssh->handler = ssh_protocol_ssh2;
    ssh->reader = s_rdpkt_ssh2;
    ssh->version = 2;
}

// A line that is not the version line: shown on the screen, filtered.
void textline(SshSessionRecord* ssh, bool ended)
{
    uint32_t n = ssh->vlinelen;
    while (n > 0 && (ssh->vline[n - 1] == '\n' || ssh->vline[n - 1] == '\r'))
        n--;
    ssh_showtext(ssh->vline, n);
    if (ended)
        ttystr(reinterpret_cast<const uint8_t*>("\r\n"), 2);
    ssh->preludebytes += ssh->vlinelen;
    ssh->vlinetext = ended ? 0 : 1; // the rest of a long line is text as well
    ssh->vlinelen = 0;
    if (ssh->preludebytes > kSshPreludeMax)
        bombout("Server sent more than %lu bytes of text before its version line", (unsigned long)kSshPreludeMax);
}

} // namespace

void ssh_versionexchange(const uint8_t** data, size_t* datalen)
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;

    // The proxy's reply comes first; the bytes after it are the server's.
    while (s->net.socksstate != 0 && *datalen > 0) {
        uint8_t c = **data;
        (*data)++;
        (*datalen)--;
        if (socksnegoprocess(c) < 0) {
            ssh_closenow("The SOCKS proxy refused the connection");
            return;
        }
    }

    while (*datalen > 0 && !ssh->reader && !ssh->closing) {
        uint8_t c = **data;
        (*data)++;
        (*datalen)--;
        if (ssh->vlinelen < kSshVersionLineMax && !ssh->vlinecut)
            ssh->vline[ssh->vlinelen++] = c;
        bool ended = c == '\n';
        if (!ended && ssh->vlinecut && ++ssh->preludebytes > kSshPreludeMax) {
            bombout("Server's version line is longer than %lu bytes", (unsigned long)kSshPreludeMax);
            return;
        }
        if (!ended && (ssh->vlinecut || ssh->vlinelen < kSshVersionLineMax))
            continue;
        bool isversion = !ssh->vlinetext && ssh->vlinelen >= 4 && std::memcmp(ssh->vline, "SSH-", 4) == 0;
        if (!isversion) {
            textline(ssh, ended);
            continue;
        }
        if (!ended) {
            // 255 bytes is SSH-2's limit; an SSH-1 line is cut and read on to its LF.
            std::string start(reinterpret_cast<const char*>(ssh->vline), ssh->vlinelen);
            if (choosessh2(s, protocolof(start))) {
                bombout("Server's version line is longer than %lu bytes", (unsigned long)kSshVersionLineMax);
                return;
            }
            ssh->vlinelen = kSsh1VersionKept;
            ssh->vlinecut = 1;
            continue;
        }
        versionline(s, ssh);
        ssh->vlinelen = 0;
        ssh->vlinecut = 0;
    }
}
