// The SSH-2 transport: algorithm negotiation, the Diffie-Hellman exchange in
// group 1, the host key's check, the session keys, and the dispatch of every
// later packet to authentication and the channel.
#include "ssh/ssh2kex.h"

#include "core/connect.h"
#include "core/session.h"
#include "ssh/knownhosts.h"
#include "ssh/ssh.h"
#include "ssh/ssh2packet.h"
#include "ssh/sshciphers.h"
#include "ssh/sshdh.h"
#include "ssh/sshdss.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshmac.h"
#include "ssh/sshmatch.h"
#include "ssh/sshrand.h"
#include "ssh/sshsession.h"
#include "ssh/sshzlib.h"
#include "crypto/wipe.h"
#include "net/socket.h"
#include "terminal/line25.h"
#include "terminal/chrome.h"

#include <algorithm>
#include <cstring>
#include <string>

// Agrees algorithms and keys with the server, checks its host key, and then passes later packets
// and typed input on to authentication and the channel. ssh_protocol_ssh2 drives it all, keeping
// its step in a resume slot between calls. The running hash exhash starts from the version strings
// and takes our KEXINIT, then the server's; the reply completes it into the exchange hash that the
// server signs. Picks wait in the _tobe fields until newkeys puts them in force. A re-exchange
// runs the same steps but keeps the first exchange's preferences, session id and host key.
void ssh2_hashstring(SHA_State* h, const void* data, size_t len)
{
    // The length goes in front, high byte first, as in a packet: 300 becomes 00 00 01 2C.
    uint8_t lenbytes[4] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
    SHA_Bytes(h, lenbytes, 4);
    SHA_Bytes(h, data, len);
}

void ssh2_hashmp(SHA_State* h, ConstBignum b)
{
    int len = 0;
    uint8_t* p = ssh2_mpint_fmt(b, &len);
    if (!p)
        return;
    ssh2_hashstring(h, p, size_t(len));
    // The shared secret K passes through here, so its formatted copy is wiped before it is freed.
    smemclr(p, size_t(len));
    safefree(p);
}

// Completes the hash with K_S, e, f and K, in the order the protocol fixes; any other order would
// make the server's signature fail. start must already hold the version strings and both KEXINIT
// payloads. It is copied, so the caller's running hash stays as it was.
void ssh2_exchangehash(const SHA_State* start, const uint8_t* ks, size_t kslen, ConstBignum e, ConstBignum f,
                       ConstBignum k, uint8_t out[20])
{
    SHA_State h = *start;
    ssh2_hashstring(&h, ks, kslen);
    ssh2_hashmp(&h, e);
    ssh2_hashmp(&h, f);
    ssh2_hashmp(&h, k);
    SHA_Final(&h, out);
    smemclr(&h, sizeof h);
}

// Derives 40 bytes from two SHA-1 digests: the first over K, H, the letter and the session id, the
// second over K, H and the first digest. One digest is too short for a 24-byte 3DES key, which
// takes its last 4 bytes from the second half.
void ssh2_mkkey(ConstBignum k, const uint8_t h[20], const uint8_t sessid[20], char letter, uint8_t out[40])
{
    SHA_State s;
    SHA_Init(&s);
    ssh2_hashmp(&s, k);
    SHA_Bytes(&s, h, 20);
    SHA_Bytes(&s, &letter, 1);
    SHA_Bytes(&s, sessid, 20);
    SHA_Final(&s, out);
    SHA_Init(&s);
    ssh2_hashmp(&s, k);
    SHA_Bytes(&s, h, 20);
    SHA_Bytes(&s, out, 20);
    SHA_Final(&s, out + 20);
    smemclr(&s, sizeof s);
}

namespace {

// The first exchange passes through these in order. A re-exchange goes from kKexRunning straight
// to kKexWaitReply, since both KEXINIT packets are dealt with in one call.
enum : int32_t { kKexStart = 0, kKexWaitInit, kKexWaitReply, kKexWaitNewkeys, kKexRunning };

// Our entries' names in order, each once: the preferred entry is also in the table.
template <class Entry>
std::string namelist(const Entry* const* entries, int n)
{
    std::string list;
    for (int i = 0; i < n; i++) {
        bool seen = false;
        // Only earlier entries are compared, so the first mention keeps its place: A, B, A gives
        // "A,B", and a preferred entry stays in front.
        for (int j = 0; j < i; j++)
            seen = seen || std::strcmp(entries[j]->name, entries[i]->name) == 0;
        if (!seen)
            list += std::string(list.empty() ? "" : ",") + entries[i]->name;
    }
    return list;
}

void addnames(const std::string& names)
{
    ssh2_pkt_addstring(names.c_str());
}

// A server's name-list as text, cut at a name to at most `room` characters.
std::string offered(const uint8_t* list, uint32_t len, size_t room)
{
    char text[1024];
    ssh_filtertext(list, std::min<uint32_t>(len, sizeof text - 1), text, sizeof text);
    std::string names = text;
    if (names.size() <= room)
        return names.empty() ? "nothing" : names;
    // Three characters are set aside for the dots. With room for 10, "aes,blowfish" is searched
    // back from position 7, the comma is found at 3, and the result is "aes...". If no comma lies
    // in reach, only the dots remain.
    size_t cut = names.rfind(',', room > 3 ? room - 3 : 0);
    return names.substr(0, cut == std::string::npos ? 0 : cut) + "...";
}

// Tells the user, before the connection ends, what the server offered of an
// algorithm and what this program speaks (one or two kinds, in one alert).
void refuseoffer(const char* what, const uint8_t* list, uint32_t len, const std::string& ours,
                 const char* what2 = nullptr, const uint8_t* list2 = nullptr, uint32_t len2 = 0,
                 const std::string& ours2 = "")
{
    // The alert holds five lines: the question, two of the server's names, ours.
    std::string head = std::string("The server offers no ") + what + " that Quorvel speaks.";
    // One list may take 88 characters; when two share the line, the first gets 52 and the second
    // 28.
    std::string theirs = "\rServer: " + offered(list, len, what2 ? 52 : 88);
    if (what2)
        theirs += std::string("; ") + what2 + "s " + offered(list2, len2, 28);
    std::string mine = "\rQuorvel: " + ours;
    if (what2)
        mine += " with " + ours2;
    std::string text = head + theirs + mine;
    SshDialogScope busy;
    conn_alerted(text.c_str());
}

void printoptions(const char* title, const uint8_t* list, uint32_t len)
{
    SessionRecord* s = emdp;
    if (!s->settings.showprotocolevents)
        return;
    ttystr(reinterpret_cast<const uint8_t*>(title), std::strlen(title));
    uint32_t i = 0;
    // The bound includes len, so that an empty list still prints one blank entry. For "a,b" the
    // starts are 0 and 2; the next, 4, is past the length of 3 and ends the loop.
    while (i <= len) {
        uint32_t j = i;
        while (j < len && list[j] != ',')
            j++;
        ttystr(reinterpret_cast<const uint8_t*>("\r\n\t\t\t"), 5);
        ssh_showtext(list + i, j - i);
        i = j + 1;
    }
    ttystr(reinterpret_cast<const uint8_t*>("\r\n"), 2);
}

// The session's choices, made once at the first exchange.
void choosepreferences(SessionRecord* s, SshSessionRecord* ssh)
{
    // Reached only from kKexStart, so a re-exchange keeps these choices. The flag stays set until
    // the first NEWKEYS has been handled, and it decides what is logged, whether the user is asked
    // about the host key, and when the session id is set.
    ssh->first_kex = 1;
    switch (s->settings.ssh1cipher) {
    case 1:
        ssh->preferred_cipher = &ssh_blowfish_ssh2;
        break;
    case 2:
        ssh_log("Single DES not supported in SSH2; using 3DES");
        ssh->preferred_cipher = &ssh_3des_ssh2;
        break;
    default:
        ssh->preferred_cipher = &ssh_3des_ssh2;
        break;
    }
    ssh->preferred_comp = &ssh_comp_none;
    if (s->settings.sshcompression) {
        // zlib is preferred only if both directions can be set up; if either fails, what was
        // allocated is released and no compression stays the preference.
        if (zlib_compress_init() == 0 && zlib_decompress_init() == 0) {
            ssh->preferred_comp = &ssh_zlib;
        } else {
            ssh_log("zlib compression disabled; not enough memory");
            zlib_freemem();
        }
    }
    // The chosen table is kept in the record, so that sendkexinit offers and serverkexinit picks
    // from the same list.
    bool buggy = (ssh->remote_bugs & kBugSsh2Hmac) != 0;
    ssh->maclist = buggy ? buggymacs : macs;
    ssh->nmacs = kMacsOffered;
}

// Builds our offer, starts the exchange hash with it and sends it. This must come before
// serverkexinit, even when the server's KEXINIT arrived first, because the hash takes the client's
// payload before the server's.
void sendkexinit(SshSessionRecord* ssh)
{
    ssh2_pkt_init(SSH2_MSG_KEXINIT);
    // The cookie: 16 random bytes that make each exchange hash differ even when the offers are the
    // same.
    for (int i = 0; i < 16; i++)
        ssh2_pkt_addbyte(uint8_t(random_byte()));
    addnames(kex_algs[0]->name);
    addnames(hostkey_algs[0]->name);
    // The preferred cipher leads, because the order of our list decides the outcome. serverkexinit
    // builds the same order, and the two must stay alike or the sides would settle on different
    // ciphers.
    const SshCipherEntry* cipherorder[3] = {ssh->preferred_cipher, ciphers[0], ciphers[1]};
    addnames(namelist(cipherorder, 3));
    addnames(namelist(cipherorder, 3));
    addnames(namelist(ssh->maclist, ssh->nmacs));
    addnames(namelist(ssh->maclist, ssh->nmacs));
    const SshCompressionEntry* comporder[3] = {ssh->preferred_comp, compressions[0], compressions[1]};
    addnames(namelist(comporder, 3));
    addnames(namelist(comporder, 3));
    // The two language lists, one for each direction, are left empty.
    addnames("");
    addnames("");
    // No guessed key exchange packet follows this one; the zero after it is the reserved field.
    ssh2_pkt_addbool(false);
    ssh2_pkt_adduint32(0);

    // Each exchange starts afresh from the saved version strings. The hash covers only the
    // payload, so the 4-byte packet length and the padding length byte are skipped: 5 bytes in
    // all.
    ssh->exhash = ssh->versionhash;
    ssh2_hashstring(&ssh->exhash, ssh->pktout.data + 5, size_t(ssh->pktout.length - 5));
    // Set before the send. While it is set, ssh2_chan_trysend holds channel data back, as none may
    // be sent between KEXINIT and NEWKEYS.
    ssh->kexrunning = 1;
    ssh2_pkt_send();
}

template <class Entry>
const Entry* pick(const Entry* const* ours, int n, const uint8_t* list, uint32_t len)
{
    // The client's order decides, as the protocol requires: if we list A, B and the server lists
    // B, A, the pick is A.
    for (int i = 0; i < n; i++)
        if (ours[i] && ssh2_inlist(list, len, ours[i]->name))
            return ours[i];
    return nullptr;
}

// The server's KEXINIT in hand: hashed, read, and our algorithms chosen. False once the session ended.
bool serverkexinit(SessionRecord* s, SshSessionRecord* ssh)
{
    uint32_t plen = 0;
    const uint8_t* payload = ssh2_pkt_payload(&plen);
    if (!payload || plen == 0) {
        bombout("SSH2 host buffer length SHA underrun");
        return false;
    }
    // The whole payload is hashed, message type included, before any of it is parsed; the server
    // hashed the same bytes.
    ssh2_hashstring(&ssh->exhash, payload, plen);
    if (ssh->pktin.type != SSH2_MSG_KEXINIT) {
        bombout("expected key exchange packet from server");
        return false;
    }
    if (ssh->first_kex)
        ssh_log("Received key exchange packet");
    // Cleared first, so that after an early return no pick from a previous exchange is left
    // standing.
    ssh->kex = nullptr;
    ssh->hostkey = nullptr;
    ssh->cscipher_tobe = ssh->sccipher_tobe = nullptr;
    ssh->csmac_tobe = ssh->scmac_tobe = nullptr;
    ssh->cscomp_tobe = ssh->sccomp_tobe = nullptr;
    if (s->settings.showprotocolevents)
        ttystr(reinterpret_cast<const uint8_t*>("Host offers options...\r\n"), 24);

    ByteReader r = ssh2_pkt_reader();
    // Skips the server's cookie, which matters only to the hash.
    if (!br_span(r, 16)) {
        bombout("SSH2 host buffer length incorrect");
        return false;
    }
    // In packet order: key exchange, host key, then ciphers, MACs and compression, each as a pair
    // with client to server first.
    const uint8_t* lists[8];
    uint32_t lens[8];
    for (int i = 0; i < 8; i++)
        if (!ssh2_pkt_getstring(r, &lists[i], &lens[i]))
            return false;

    const SshCipherEntry* cipherorder[3] = {ssh->preferred_cipher, ciphers[0], ciphers[1]};
    const SshCompressionEntry* comporder[3] = {ssh->preferred_comp, compressions[0], compressions[1]};

    ssh->kex = pick(kex_algs, 1, lists[0], lens[0]);
    printoptions("       Key Exchange:  ", lists[0], lens[0]);
    ssh->hostkey = pick(hostkey_algs, 1, lists[1], lens[1]);
    printoptions("      Authorization:  ", lists[1], lens[1]);
    // Each direction is picked separately, so the two may end up with different algorithms. Only
    // the client-to-server lists are printed.
    ssh->cscipher_tobe = pick(cipherorder, 3, lists[2], lens[2]);
    printoptions("            Ciphers:  ", lists[2], lens[2]);
    ssh->sccipher_tobe = pick(cipherorder, 3, lists[3], lens[3]);
    ssh->csmac_tobe = pick(ssh->maclist, ssh->nmacs, lists[4], lens[4]);
    printoptions("                MAC:  ", lists[4], lens[4]);
    ssh->scmac_tobe = pick(ssh->maclist, ssh->nmacs, lists[5], lens[5]);
    ssh->cscomp_tobe = pick(comporder, 3, lists[6], lens[6]);
    printoptions("        Compression:  ", lists[6], lens[6]);
    ssh->sccomp_tobe = pick(comporder, 3, lists[7], lens[7]);

    // The alert names the first kind found missing, before the session ends.
    if (!ssh->kex || ssh->kex != &ssh_diffiehellman || ssh->hostkey != &ssh_dss)
        refuseoffer("key exchange", lists[0], lens[0], namelist(kex_algs, 1), "host key", lists[1], lens[1],
                    namelist(hostkey_algs, 1));
    else if (!ssh->cscipher_tobe || !ssh->sccipher_tobe)
        refuseoffer("cipher", lists[ssh->cscipher_tobe ? 3 : 2], lens[ssh->cscipher_tobe ? 3 : 2],
                    namelist(cipherorder, 3));
    else if (!ssh->csmac_tobe || !ssh->scmac_tobe)
        refuseoffer("MAC", lists[ssh->csmac_tobe ? 5 : 4], lens[ssh->csmac_tobe ? 5 : 4],
                    namelist(ssh->maclist, ssh->nmacs));
    else if (!ssh->cscomp_tobe || !ssh->sccomp_tobe)
        refuseoffer("compression", lists[ssh->cscomp_tobe ? 7 : 6], lens[ssh->cscomp_tobe ? 7 : 6],
                    namelist(comporder, 3));
    if (!ssh->kex || ssh->kex != &ssh_diffiehellman || ssh->hostkey != &ssh_dss)
        bombout("SSH2:  no supported key exchange method");
    if (!ssh->hostkey)
        bombout("SSH2: no supported host key type");
    if (!ssh->cscipher_tobe)
        bombout("SSH2: Quorvel supports no host ciphers");
    if (!ssh->sccipher_tobe)
        bombout("SSH2: host supports no Quorvel ciphers");
    if (!ssh->csmac_tobe)
        bombout("SSH2: host supports no Quorvel MACs");
    if (!ssh->scmac_tobe)
        bombout("SSH2: Quorvel supports no host MACs");
    if (!ssh->cscomp_tobe)
        bombout("SSH2: host supports no Quorvel compression");
    if (!ssh->sccomp_tobe)
        bombout("SSH2: Quorvel supports no host compression");
    // The result comes from the closing flag and not from the picks, so a session that ended for
    // some other reason, such as while the alert was up, stops the exchange as well.
    return !ssh->closing;
}

void sendkexdhinit(SshSessionRecord* ssh)
{
    if (ssh->first_kex)
        ssh_log("Generating Key");
    if (ssh->dh_e)
        freebn(ssh->dh_e);
    // Creates the secret x together with e. Both stay in the record: x is needed to compute K from
    // the reply, and e goes into the exchange hash.
    ssh->dh_e = dh_create_e(&ssh->dh_x);
    if (!ssh->dh_e) {
        bombout("Out of memory");
        return;
    }
    ssh2_pkt_init(SSH2_MSG_KEXDH_INIT);
    ssh2_pkt_addmp(ssh->dh_e);
    ssh2_pkt_send();
    if (ssh->first_kex)
        ssh_log("Sent Key");
}

// Run once the keys are derived, when x and K have no further use. Each pointer is set to null,
// because the next exchange frees whatever it finds in these fields.
void freesecrets(SshSessionRecord* ssh)
{
    for (Bignum* b : {&ssh->dh_x, &ssh->dh_e, &ssh->dh_f, &ssh->dh_K})
        if (*b) {
            freebn(*b);
            *b = nullptr;
        }
}

void freehostkeyblob(SshSessionRecord* ssh)
{
    if (ssh->hostkeyblob) {
        smemclr(ssh->hostkeyblob, ssh->hostkeybloblen);
        safefree(ssh->hostkeyblob);
    }
    ssh->hostkeyblob = nullptr;
    ssh->hostkeybloblen = 0;
}

// KEXDH_REPLY in hand: the shared secret, H, the server's proof and the user's
// word on its key.  False once the session ended.
bool kexdhreply(SshSessionRecord* ssh)
{
    if (ssh->pktin.type != SSH2_MSG_KEXDH_REPLY) {
        bombout("expected key exchange packet from server");
        return false;
    }
    // The reply holds the host key blob, the server's value f and the signature, read in that
    // order.
    ByteReader r = ssh2_pkt_reader();
    const uint8_t *ks, *sig;
    uint32_t kslen, siglen;
    if (!ssh2_pkt_getstring(r, &ks, &kslen))
        return false;
    if (ssh->dh_f)
        freebn(ssh->dh_f);
    ssh->dh_f = ssh2_pkt_getmp(r);
    if (!ssh->dh_f || !ssh2_pkt_getstring(r, &sig, &siglen))
        return false;
    if (ssh->first_kex)
        ssh_log("Processing key reply packet");
    if (ssh->dh_K)
        freebn(ssh->dh_K);
    ssh->dh_K = dh_find_K(ssh->dh_x, ssh->dh_f);
    if (!ssh->dh_K) {
        bombout("Server's Diffie-Hellman value is out of range");
        return false;
    }
    // Must come before the signature check, because this hash is what the server signed. It also
    // serves the key derivation in newkeys.
    ssh2_exchangehash(&ssh->exhash, ks, kslen, ssh->dh_e, ssh->dh_f, ssh->dh_K, ssh->exchange_hash);

    if (ssh->first_kex)
        ssh_log("Verifying key reply");
    ssh->hkey = ssh->hostkey->newkey(ks, int(kslen));
    if (!ssh->hkey) {
        bombout("Server's host key is not a valid DSS key");
        return false;
    }
    // A good signature shows that the server holds the private key and saw the same offers and
    // Diffie-Hellman values as we did. Only after it passes is the key compared or shown to the
    // user.
    if (!ssh->hostkey->verifysig(ssh->hkey, sig, int(siglen), ssh->exchange_hash, 20)) {
        ssh->hostkey->freekey(ssh->hkey);
        ssh->hkey = nullptr;
        bombout("Server failed host key check");
        return false;
    }
    if (!ssh->first_kex) {
        ssh->hostkey->freekey(ssh->hkey);
        ssh->hkey = nullptr;
        // The key accepted for this connection goes on without a question; RFC 4253 allows no other.
        if (!ssh->hostkeyblob || kslen != ssh->hostkeybloblen || std::memcmp(ks, ssh->hostkeyblob, kslen) != 0) {
            bombout("The host presented a different host key at a key re-exchange");
            return false;
        }
        return !ssh->closing;
    }
    // The fingerprint is made from the parsed key, so it has to be taken before the key is freed.
    // From here on only the raw blob is used.
    char* fingerprint = ssh->hostkey->fingerprint(ssh->hkey);
    ssh->hostkey->freekey(ssh->hkey);
    ssh->hkey = nullptr;
    // 4096 base64 characters hold 3072 bytes of key; a longer blob makes b64_ntop fail and ends
    // the session.
    constexpr size_t b64max = 4096;
    char* b64 = static_cast<char*>(safemalloc(b64max + 1, 1));
    // Kept for the re-exchanges, which must show this key again.
    freehostkeyblob(ssh);
    // At least one byte is requested, since an allocation of zero bytes may return null and would
    // pass for a lack of memory.
    ssh->hostkeyblob = static_cast<uint8_t*>(safemalloc(kslen ? kslen : 1, 1));
    if (!fingerprint || !b64 || !ssh->hostkeyblob) {
        if (fingerprint)
            safefree(fingerprint);
        if (b64)
            safefree(b64);
        bombout("Out of memory");
        return false;
    }
    std::memcpy(ssh->hostkeyblob, ks, kslen);
    ssh->hostkeybloblen = kslen;
    if (b64_ntop(ks, kslen, b64, b64max + 1) < 0) {
        safefree(fingerprint);
        safefree(b64);
        bombout("Server's host key is too long");
        return false;
    }
    // The user's decision: a nonzero result means the key was not accepted.
    int32_t refused = verify_ssh_host_key(ssh->hostkey->name, b64, 0, fingerprint);
    ssh_log("Host key fingerprint: %s", fingerprint);
    safefree(fingerprint);
    safefree(b64);
    if (refused) {
        // Nothing more of this exchange is taken: the connection ends here.
        ssh->resume[kCoSsh2Transport] = kKexStart;
        ssh_disconnect();
        return false;
    }
    return !ssh->closing;
}

bool usezlib(const SshCompressionEntry* c)
{
    return c == &ssh_zlib;
}

// NEWKEYS in hand: ours goes out, the agreed algorithms take over, keys derived.
bool newkeys(SessionRecord* s, SshSessionRecord* ssh)
{
    if (ssh->pktin.type != SSH2_MSG_NEWKEYS) {
        bombout("expected new-keys packet from server");
        return false;
    }
    // Our NEWKEYS must still go out under the old algorithms, so it is sent before any of the
    // fields below change. Everything after it uses the new ones.
    ssh2_pkt_init(SSH2_MSG_NEWKEYS);
    ssh2_pkt_send();
    if (ssh->closing)
        return false;

    // A server that agrees zlib when we did not prefer it still gets working streams.
    if ((usezlib(ssh->cscomp_tobe) && !sshkeys->zcomp && zlib_compress_init() != 0) ||
        (usezlib(ssh->sccomp_tobe) && !sshkeys->zdecomp && zlib_decompress_init() != 0)) {
        bombout("Out of memory");
        return false;
    }
    ssh->cscipher = ssh->cscipher_tobe;
    ssh->sccipher = ssh->sccipher_tobe;
    ssh->csmac = ssh->csmac_tobe;
    ssh->scmac = ssh->scmac_tobe;
    ssh->cscomp = ssh->cscomp_tobe;
    ssh->sccomp = ssh->sccomp_tobe;

    // The zlib memory is released only when neither direction uses it; with zlib one way and none
    // the other, it stays.
    if (s->settings.sshcompression && (sshkeys->zcomp || sshkeys->zdecomp) && !usezlib(ssh->cscomp) &&
        !usezlib(ssh->sccomp)) {
        if (ssh->first_kex)
            ssh_log("Host won't compress");
        zlib_freemem();
    }

    // The first exchange hash becomes the session id for the life of the connection. It must be
    // set before the derivations below, which all take it in; a re-exchange has a new exchange
    // hash but keeps this id.
    if (ssh->first_kex)
        std::memcpy(ssh->session_id, ssh->exchange_hash, 20);
    // The protocol gives each letter one use: A and B are the initial vectors, C and D the cipher
    // keys, E and F the MAC keys, the first of each pair for client to server. Swapping two
    // letters would leave the sides with different keys.
    uint8_t key[40];
    ssh2_mkkey(ssh->dh_K, ssh->exchange_hash, ssh->session_id, 'C', key);
    ssh->cscipher->cskey(key);
    ssh2_mkkey(ssh->dh_K, ssh->exchange_hash, ssh->session_id, 'D', key);
    ssh->sccipher->sckey(key);
    ssh2_mkkey(ssh->dh_K, ssh->exchange_hash, ssh->session_id, 'A', key);
    ssh->cscipher->csiv(key);
    ssh2_mkkey(ssh->dh_K, ssh->exchange_hash, ssh->session_id, 'B', key);
    ssh->sccipher->sciv(key);
    ssh2_mkkey(ssh->dh_K, ssh->exchange_hash, ssh->session_id, 'E', key);
    ssh->csmac->setcskey(key);
    ssh2_mkkey(ssh->dh_K, ssh->exchange_hash, ssh->session_id, 'F', key);
    ssh->scmac->setsckey(key);
    // Wiped after its last use, as the one buffer held each key in turn.
    smemclr(key, sizeof key);
    freesecrets(ssh);

    if (s->termwindow)
        showencryptflag();
    return true;
}

void receiveddisconnect(SshSessionRecord* ssh)
{
    ByteReader r = ssh2_pkt_reader();
    br_u32(r);
    // The stated length is limited to what the packet still holds, so a message that claims 500
    // bytes with 40 left is shown as those 40.
    uint32_t n = br_u32(r);
    size_t have = br_left(r);
    const uint8_t* text = br_span(r, n < have ? n : have);
    char why[200];
    ssh_filtertext(text ? text : reinterpret_cast<const uint8_t*>(""), text ? (n < have ? n : have) : 0, why,
                   sizeof why);
    if (why[0])
        ssh_log("Received disconnect message: %s", why);
    else
        ssh_log("Received disconnect message");
    ssh->state = kSshClosed;
    ssh_closenow(why[0] ? why : "The server disconnected");
}

} // namespace

// Entry point for both kinds of event. With ispkt set, the packet is read from ssh->pktin and data
// is not used; otherwise data is typed input. The step is held through a reference into the resume
// slots, so it survives between calls.
void ssh_protocol_ssh2(const uint8_t* data, int32_t length, int32_t ispkt)
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    int32_t& st = ssh->resume[kCoSsh2Transport];
    if (ssh->closing)
        return;

    // Handled ahead of the steps below, since the server may disconnect at any point of an
    // exchange.
    if (ispkt && ssh->pktin.type == SSH2_MSG_DISCONNECT) {
        receiveddisconnect(ssh);
        return;
    }
    if (!ispkt) {
        // Keys typed while keys are exchanged wait in the channel for the new keys.
        if (st == kKexRunning)
            do_ssh2_authconn(data, length, 0);
        else
            ssh2_chan_queue(data, length);
        return;
    }

    switch (st) {
    case kKexStart:
        // Our own KEXINIT goes out only when the first packet arrives; the fall through then
        // treats that same packet as the server's KEXINIT.
        choosepreferences(s, ssh);
        sendkexinit(ssh);
        st = kKexWaitInit;
        [[fallthrough]];
    case kKexWaitInit:
        if (!serverkexinit(s, ssh))
            return;
        sendkexdhinit(ssh);
        st = kKexWaitReply;
        return;
    case kKexWaitReply:
        if (!kexdhreply(ssh))
            return;
        st = kKexWaitNewkeys;
        return;
    case kKexWaitNewkeys: {
        if (!newkeys(s, ssh))
            return;
        // Read before it is cleared, as it decides below between starting authentication and
        // resuming a running session.
        bool first = ssh->first_kex != 0;
        ssh->first_kex = 0;
        // Must be cleared before ssh2_chan_trysend, which would otherwise send nothing and leave
        // the input typed during the exchange waiting.
        ssh->kexrunning = 0;
        st = kKexRunning;
        if (first) {
            do_ssh2_authconn(nullptr, 0, 0);
        } else {
            // After a re-exchange, input queued meanwhile goes out first, and then a size change
            // that was put off.
            ssh2_chan_trysend();
            if (ssh->size_needed && ssh->state == kSshRunning) {
                ssh->size_needed = 0;
                ssh_size();
            }
        }
        return;
    }
    case kKexRunning:
        if (ssh->pktin.type == SSH2_MSG_KEXINIT) {
            // The server asks for new keys. Its KEXINIT stays in pktin while ours is hashed and
            // sent, and serverkexinit then reads it.
            sendkexinit(ssh);
            if (!serverkexinit(s, ssh))
                return;
            sendkexdhinit(ssh);
            st = kKexWaitReply;
            return;
        }
        // Any other packet belongs to authentication or the channel, which read it from pktin
        // themselves.
        do_ssh2_authconn(nullptr, 0, 1);
        return;
    default:
        bombout("internal error: transport state %d", int(st));
        return;
    }
}
