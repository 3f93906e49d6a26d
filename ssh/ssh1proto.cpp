// SSH protocol 1.5: the server's public keys and the known-hosts check, the
// session key enciphered under both keys, the user's authentication (RSA key
// file, TIS or CryptoCard challenge, password), then the pty, compression and
// shell or command, and the terminal's traffic.  Two coroutines, login and
// session, each with its resume point in the session's record.
#include "config/above.h"
#include "core/connect.h"
#include "core/session.h"
#include "ssh/knownhosts.h"
#include "crypto/md5.h"
#include "ssh/ssh.h"
#include "ssh/ssh1packet.h"
#include "ssh/sshciphers.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshpubk.h"
#include "ssh/sshrand.h"
#include "ssh/sshrsa.h"
#include "ssh/sshsession.h"
#include "ssh/sshzlib.h"
#include "crypto/wipe.h"
#include "terminal/line25.h"
#include "terminal/termtype.h"
#include "terminal/chrome.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Where the login coroutine waits.
enum : int32_t {
    kL1Start = 0, // for the public keys
    kL1WaitCrypt, // the session key sent
    kL1WaitUser,  // the user name sent
    // The two challenge waits also take a refusal, which moves on to the next method.
    kL1WaitTis,
    kL1WaitCcard,
    kL1WaitRsaChallenge,
    kL1WaitRsaResult,
    kL1WaitPassword,
    // From here on ssh_protocol_ssh1 gives packets to session instead of login.
    kL1Done,
};
// Where the session coroutine waits.
enum : int32_t { kS1Start = 0, kS1WaitPty, kS1WaitCompression, kS1Running };

// The cipher and authentication numbers of SSH-1.
constexpr int kCipherDes = 2, kCipher3Des = 3, kCipherBlowfish = 6;
// These are bit numbers in the server's authentication mask, not message types.
constexpr int kAuthTis = 5, kAuthCcard = 16;
// The largest RSA key taken from a server: larger ones would make the
// encipherment crawl.
constexpr int kMaxServerKeyBits = 8192;
constexpr uint32_t kStdinChunk = 512;

// Indexed by bit number, 0 to 16, as shownegotiation walks the mask; numbers without a name here
// have empty entries.
const char* const authnames[17] = {"", ".rhosts", "RSA", "Password", ".rhosts + RSA", "TIS", "", "", "", "", "", "",
                                   "", "",        "",    "",         "CryptoCard"};
const char* const ciphernames[7] = {"None", "IDEA", "DES", "3DES", "RC4", "TSS", "Blowfish"};

void ttytext(const char* text)
{
    ttystr(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void wipepassword(SshSessionRecord* ssh)
{
    smemclr(ssh->password, sizeof ssh->password);
}

// Takes the pointer by reference and clears it, so freeing the same field again does nothing.
void freekey(RsaKey*& key)
{
    if (key) {
        freersakey(key);
        delete key;
        key = nullptr;
    }
}

// Feeds the modulus as key->bytes bytes with no length in front, the form the session id is built
// from.
void md5modulus(MD5Context* md5, const RsaKey* key)
{
    std::vector<uint8_t> bytes(size_t(key->bytes));
    bignum_to_bytes(key->modulus, bytes.data(), key->bytes);
    MD5Update(md5, bytes.data(), bytes.size());
    smemclr(bytes.data(), bytes.size());
}

// A server's key fit to encipher with: an odd modulus of a sane size and an exponent above 1.
bool usablekey(const RsaKey* key)
{
    // An RSA modulus is a product of odd primes, so bit 0 must be set. An exponent of 1 would
    // leave the session key as it was, unenciphered.
    int bits = ssh1_bignum_bitcount(key->modulus);
    return bits >= 64 && bits <= kMaxServerKeyBits && bignum_bit(key->modulus, 0) &&
        ssh1_bignum_bitcount(key->exponent) >= 2;
}

void shownegotiation(SessionRecord* s, SshSessionRecord* ssh)
{
    if (!s->settings.showprotocolevents)
        return;
    ttytext("Host offers options...\r\n      Authorization:  ");
    for (int i = 0; i <= 16; i++)
        if (ssh->ssh1_authmask & (1u << i)) {
            ttytext("\r\n\t\t\t");
            ttytext(authnames[i]);
        }
    ttytext("\r\n            Ciphers:  ");
    for (int i = 0; i <= 6; i++)
        if (ssh->ssh1_ciphermask & (1u << i)) {
            ttytext("\r\n\t\t\t");
            ttytext(ciphernames[i]);
        }
    ttytext("\r\n");
}

// The server's message, filtered, into the log and the end report.
void disconnected(SshSessionRecord* ssh, bool quoted)
{
    ByteReader r = ssh1_pkt_reader();
    uint32_t len = br_u32(r);
    size_t have = br_left(r);
    // Keeps the text below 256 bytes, so it fits msg, and within what the packet really holds.
    size_t n = len % 256 < have ? len % 256 : have;
    const uint8_t* text = br_ok(r) ? br_span(r, n) : nullptr;
    char msg[300];
    ssh_filtertext(text ? text : reinterpret_cast<const uint8_t*>(""), text ? n : 0, msg, sizeof msg);
    ssh_log(quoted ? "\r\rDisconnected:  \"%s\"" : "\r\rDisconnected:  %s", msg);
    char why[340];
    std::snprintf(why, sizeof why, "Server disconnected: %s", msg);
    // Set before closing, so that send_packet sends nothing more to a server that has gone.
    ssh->state = kSshClosed;
    ssh_closenow(why);
}

// ---- the session key

void publickeys(SessionRecord* s, SshSessionRecord* ssh)
{
    // Runs the whole key exchange for one packet: parses both keys, derives the session id, has
    // the host key accepted, sends the session key and switches the cipher on. An early return
    // leaves the resume point at kL1Start; keys already allocated stay in the record for
    // ssh1_freestate.
    if (ssh->pktin.type != SSH1_SMSG_PUBLIC_KEY) {
        bombout("Public key packet not received");
        return;
    }
    ssh_log("Received public keys");
    ByteReader r = ssh1_pkt_reader();
    // The cookie goes into the session id and is sent back with the session key.
    if (!br_bytes(r, ssh->ssh1_cookie, 8)) {
        bombout("Public key packet too short");
        return;
    }
    ssh->ssh1_serverkey = new (std::nothrow) RsaKey{};
    ssh->ssh1_hostkey = new (std::nothrow) RsaKey{};
    if (!ssh->ssh1_serverkey || !ssh->ssh1_hostkey) {
        bombout("Out of memory");
        return;
    }
    // The order matters: the server key comes before the host key in the packet.
    for (RsaKey* key : {ssh->ssh1_serverkey, ssh->ssh1_hostkey}) {
        // A span of zero bytes gives the current position without consuming anything; makekey then
        // reports how many bytes the key took, and the reader skips them.
        const uint8_t* at = br_span(r, 0);
        int n = makekey(at, int(br_left(r)), key, nullptr, RSA_SSH1_ORDER);
        if (n < 0) {
            bombout("Public key packet holds a key that runs past its end");
            return;
        }
        br_skip(r, size_t(n));
        if (!usablekey(key)) {
            bombout("Server sent an RSA key that cannot be used (%d bits)", ssh1_bignum_bitcount(key->modulus));
            return;
        }
    }
    (void)br_u32(r); // protocol flags
    ssh->ssh1_ciphermask = br_u32(r);
    ssh->ssh1_authmask = br_u32(r);
    // One test covers the three words above, since a failed read leaves the reader marked as
    // failed.
    if (!br_ok(r)) {
        bombout("Public key packet too short");
        return;
    }
    char fingerprint[100];
    rsa_fingerprint(fingerprint, sizeof fingerprint, ssh->ssh1_hostkey);
    ssh_log("Host key fingerprint: %s", fingerprint);
    shownegotiation(s, ssh);

    // The session id is the MD5 of the host modulus, the server modulus and the cookie, in that
    // order. The server computes the same value, so neither the order nor the byte form may
    // change.
    MD5Context md5;
    MD5Init(&md5);
    md5modulus(&md5, ssh->ssh1_hostkey);
    md5modulus(&md5, ssh->ssh1_serverkey);
    MD5Update(&md5, ssh->ssh1_cookie, 8);
    MD5Final(ssh->ssh1_sessionid, &md5);
    for (uint8_t& b : ssh->ssh1_sesskey)
        b = uint8_t(random_byte());

    // Nothing secret goes out before the host key is accepted.
    char* e = bignum_decimal(ssh->ssh1_hostkey->exponent);
    char* n = bignum_decimal(ssh->ssh1_hostkey->modulus);
    // Starts as refused, so a key that cannot be turned into decimal text is not accepted.
    int32_t refused = 1;
    if (e && n)
        refused = verify_ssh_host_key(e, n, ssh1_bignum_bitcount(ssh->ssh1_hostkey->modulus), fingerprint);
    safefree(e);
    safefree(n);
    // The session may have been closed while the question was on the screen.
    if (ssh->closing)
        return;
    if (refused) {
        ssh_disconnect();
        return;
    }

    // The smaller modulus enciphers first, so that its result fits under the larger one in the
    // second pass.
    RsaKey* first = ssh->ssh1_hostkey;
    RsaKey* second = ssh->ssh1_serverkey;
    if (ssh1_bignum_bitcount(second->modulus) < ssh1_bignum_bitcount(first->modulus))
        std::swap(first, second);
    // Large enough for the bigger modulus, and for the 32 key bytes even when both moduli are
    // shorter than that.
    std::vector<uint8_t> buf(size_t(second->bytes > first->bytes ? second->bytes : first->bytes) + 32);
    std::memcpy(buf.data(), ssh->ssh1_sesskey, 32);
    // Only the copy that is sent is mixed with the session id; ssh1_sesskey keeps the plain key
    // for the cipher below.
    for (int i = 0; i < 16; i++)
        buf[size_t(i)] ^= ssh->ssh1_sessionid[i];
    // The second pass enciphers the whole output of the first, first->bytes long. A modulus too
    // short for its input makes rsaencrypt fail.
    if (!rsaencrypt(buf.data(), 32, first) || !rsaencrypt(buf.data(), first->bytes, second)) {
        smemclr(buf.data(), buf.size());
        bombout("SSH-1 public key encryptions failed due to bad formatting");
        return;
    }
    // Saved now, because the keys are freed before the message is built.
    int len = second->bytes;
    ssh_log("Encrypted session key");
    freekey(ssh->ssh1_hostkey);
    freekey(ssh->ssh1_serverkey);

    // Setting 1 is Blowfish, 2 is DES, and any other value is 3DES.
    int want = s->settings.ssh1cipher == 1 ? kCipherBlowfish : s->settings.ssh1cipher == 2 ? kCipherDes : kCipher3Des;
    if (!(ssh->ssh1_ciphermask & (1u << want))) {
        ssh_log("Selected sshdp->cipher not supported, falling back to 3DES");
        want = kCipher3Des;
    }
    if (want == kCipher3Des)
        ssh_log("Using 3DES encryption");
    // The enciphered key goes out as an SSH-1 number, a 16-bit count of bits and then the bytes:
    // 128 bytes are 1024 bits, sent as 4 and 0. The last field holds the protocol flags, none set.
    send_packet(SSH1_CMSG_SESSION_KEY, PKT_CHAR, want, PKT_DATA, ssh->ssh1_cookie, 8, PKT_CHAR, (len * 8) >> 8,
                PKT_CHAR, (len * 8) & 0xFF, PKT_DATA, buf.data(), len, PKT_INT, 0u, PKT_END);
    smemclr(buf.data(), buf.size());
    if (ssh->closing)
        return;
    ssh_log("Trying to enable encryption...");
    // Set only after the message above has gone, as the server can read enciphered packets only
    // once it has the key. From here send_packet enciphers and the reader deciphers, starting with
    // the server's reply.
    ssh->cipher1 = want == kCipherBlowfish ? &ssh_blowfish_ssh1 : want == kCipherDes ? &ssh_des : &ssh_3des;
    ssh->cipher1->sesskey(ssh->ssh1_sesskey);
    ssh->resume[kCoSsh1Login] = kL1WaitCrypt;
}

// ---- the user name

bool rsaconfigured(SessionRecord* s)
{
    return s->settings.sshrsakey && s->settings.keyfilepath[0];
}

void sendusername(SessionRecord* s, SshSessionRecord* ssh)
{
    wipepassword(ssh);
    // A configured key file is enough without a password; otherwise a saved password is loaded
    // into ssh->password. If neither is there, the user is asked for name and password together.
    bool have = s->settings.username[0] && (rsaconfigured(s) || ssh_savedpassword(s, ssh->password));
    if (ssh->closing)
        return;
    if (!have) {
        wipepassword(ssh);
        if (!ssh_askuserpassword(s, ssh->password))
            return;
    }
    // The server answers SUCCESS when the name alone is enough and FAILURE when it wants
    // authentication.
    send_packet(SSH1_CMSG_USER, PKT_STR, s->settings.username, PKT_END);
    ssh_log("Sent username");
    ssh->resume[kCoSsh1Login] = kL1WaitUser;
}

// ---- authentication rounds, each begun with a FAILURE in hand

void respond(SessionRecord* s, SshSessionRecord* ssh);

// Second step of a round: with CryptoCard switched off or not offered, it falls through to the
// method authround stored in ssh1_pwpkttype.
void trycryptocard(SessionRecord* s, SshSessionRecord* ssh)
{
    if (s->settings.ssh1tis && (ssh->ssh1_authmask & (1u << kAuthCcard))) {
        ssh_log("Requested CryptoCard authentication");
        send_packet(SSH1_CMSG_AUTH_CCARD, PKT_END);
        ssh->resume[kCoSsh1Login] = kL1WaitCcard;
        return;
    }
    respond(s, ssh);
}

// Starts a round after each refusal. It first stores the fallback, the RSA key if it is configured
// and untried, else the password, and then asks for TIS, then CryptoCard, when the settings and
// the server's mask allow. A challenge replaces the fallback; a refusal leads to it through
// respond.
void authround(SessionRecord* s, SshSessionRecord* ssh)
{
    ssh->ssh1_pwpkttype = SSH1_CMSG_AUTH_PASSWORD;
    if (rsaconfigured(s) && !ssh->ssh1_pubkeytried)
        ssh->ssh1_pwpkttype = SSH1_CMSG_AUTH_RSA;
    if (s->settings.ssh1tis && (ssh->ssh1_authmask & (1u << kAuthTis))) {
        ssh_log("Requested TIS authentication");
        send_packet(SSH1_CMSG_AUTH_TIS, PKT_END);
        ssh->resume[kCoSsh1Login] = kL1WaitTis;
        return;
    }
    trycryptocard(s, ssh);
}

// A TIS or CryptoCard challenge: kept as the prompt of the response.
bool challenge(SshSessionRecord* ssh, const char* suffix)
{
    ByteReader r = ssh1_pkt_reader();
    const uint8_t* text;
    uint32_t len;
    if (!ssh1_pkt_getstring(r, &text, &len))
        return false;
    // The suffix's length is held back from the room for the text, so that strcat stays inside
    // ssh1_prompt.
    size_t room = sizeof ssh->ssh1_prompt - std::strlen(suffix);
    ssh_filtertext(text, len, ssh->ssh1_prompt, room);
    std::strcat(ssh->ssh1_prompt, suffix);
    return true;
}

// The answer to a challenge, typed by the user after seeing it.
void challengeresponse(SshSessionRecord* ssh)
{
    char answer[256] = {0};
    int32_t result;
    {
        SshDialogScope busy;
        // An empty challenge still gets a prompt. The result is 0 when the user confirms the
        // answer.
        result = conf_dialogs.textasked(ssh->ssh1_prompt[0] ? ssh->ssh1_prompt : "Response:", answer, nullptr, 1);
    }
    answer[sizeof answer - 1] = 0;
    if (ssh->closing) {
        smemclr(answer, sizeof answer);
        return;
    }
    if (result != 0) {
        smemclr(answer, sizeof answer);
        ssh_disconnect();
        return;
    }
    // The type was set by login to the TIS or the CryptoCard response, whichever challenge came
    // in.
    send_packet(ssh->ssh1_pwpkttype, PKT_STR, answer, PKT_END);
    smemclr(answer, sizeof answer);
    ssh_log("Sent password");
    ssh->resume[kCoSsh1Login] = kL1WaitPassword;
}

void rsaauth(SessionRecord* s, SshSessionRecord* ssh)
{
    const char* file = s->settings.keyfilepath;
    // Marked before the file is read: if loading fails, authround then chooses the password and
    // does not come back here for ever.
    ssh->ssh1_pubkeytried = 1;
    freekey(ssh->ssh1_userkey);
    ssh->ssh1_userkey = new (std::nothrow) RsaKey{};
    if (!ssh->ssh1_userkey) {
        bombout("Out of memory");
        return;
    }
    char* comment = nullptr;
    int32_t loaded;
    if (rsakey_encrypted(file, &comment)) {
        char prompt[300];
        std::snprintf(prompt, sizeof prompt, "Enter passphrase for key %s", comment ? comment : "");
        {
            SshDialogScope busy; // the master passphrase may be asked for
            // Tried first without a passphrase; -1 means that one is needed or was wrong, and
            // starts the loop below.
            loaded = loadrsakey(file, ssh->ssh1_userkey, nullptr);
        }
        // Asks until the key loads, the user cancels, the session closes, or loading fails for
        // another reason than the passphrase. Each phrase is wiped before the next is asked for.
        while (loaded == -1 && !ssh->closing) {
            char phrase[256] = {0};
            int32_t answer;
            {
                SshDialogScope busy;
                answer = conf_dialogs.textasked(prompt, phrase, nullptr, 1);
            }
            phrase[sizeof phrase - 1] = 0;
            if (answer != 0 || ssh->closing) {
                smemclr(phrase, sizeof phrase);
                break;
            }
            loaded = loadrsakey(file, ssh->ssh1_userkey, phrase);
            smemclr(phrase, sizeof phrase);
            if (loaded == -1)
                ssh_log("Wrong passphrase.");
        }
    } else {
        loaded = loadrsakey(file, ssh->ssh1_userkey, "");
    }
    safefree(comment);
    if (ssh->closing)
        return;
    // An unreadable key or a cancelled prompt does not end the login; a new round goes on with the
    // other methods.
    if (loaded != 0) {
        char shown[100];
        ssh_filtertext(reinterpret_cast<const uint8_t*>(file), std::strlen(file), shown, sizeof shown);
        ssh_log("Couldn't load public key from file: %s", shown);
        freekey(ssh->ssh1_userkey);
        authround(s, ssh);
        return;
    }
    // Only the modulus is sent, which lets the server look the key up; the private part is used in
    // rsachallenge.
    send_packet(SSH1_CMSG_AUTH_RSA, PKT_BIGNUM, ConstBignum(ssh->ssh1_userkey->modulus), PKT_END);
    ssh_log("Sent RSA Key");
    ssh->resume[kCoSsh1Login] = kL1WaitRsaChallenge;
}

void rsachallenge(SessionRecord* s, SshSessionRecord* ssh)
{
    // The server does not know the key, so another round begins, now without RSA.
    if (ssh->pktin.type == SSH1_SMSG_FAILURE) {
        ssh_log("Server refused our public key.");
        freekey(ssh->ssh1_userkey);
        authround(s, ssh);
        return;
    }
    if (ssh->pktin.type != SSH1_SMSG_AUTH_RSA_CHALLENGE) {
        bombout("Bizarre response to offer of public key");
        return;
    }
    RsaKey* key = ssh->ssh1_userkey;
    ByteReader r = ssh1_pkt_reader();
    Bignum chal = nullptr;
    if (!key || ssh1_read_bignum(br_span(r, 0), int(br_left(r)), &chal) < 0) {
        bombout("RSA challenge runs past the end of its packet");
        return;
    }
    // RSA works on values below the modulus; a larger one cannot be a ciphertext for this key.
    if (bignum_cmp(chal, key->modulus) >= 0) {
        freebn(chal);
        bombout("RSA challenge is not below the key's modulus");
        return;
    }
    ssh_log("Decrypting RSA challenge");
    Bignum plain = rsadecrypt(chal, key);
    freebn(chal);
    uint8_t buf[32 + 16];
    bignum_to_bytes(plain, buf, 32);
    freebn(plain);
    // The reply is the MD5 of 48 bytes, the 32 deciphered ones and the 16-byte session id. This
    // proves possession of the key for this connection only.
    std::memcpy(buf + 32, ssh->ssh1_sessionid, 16);
    uint8_t response[16];
    MD5Context md5;
    MD5Init(&md5);
    MD5Update(&md5, buf, sizeof buf);
    MD5Final(response, &md5);
    smemclr(buf, sizeof buf);
    smemclr(&md5, sizeof md5);
    // The key is used for one challenge; ssh1_pubkeytried keeps later rounds from loading it
    // again.
    freekey(ssh->ssh1_userkey);
    send_packet(SSH1_CMSG_AUTH_RSA_RESPONSE, PKT_DATA, response, 16, PKT_END);
    smemclr(response, sizeof response);
    ssh_log("Sent RSA challenge response");
    ssh->resume[kCoSsh1Login] = kL1WaitRsaResult;
}

void passwordauth(SshSessionRecord* ssh)
{
    // A refused password, or none given yet: asked for.
    if (ssh->ssh1_savedpwtried || !ssh->password[0]) {
        // Clears the old password first, so that the dialog starts with an empty field.
        wipepassword(ssh);
        int32_t answer;
        {
            SshDialogScope busy;
            answer = conf_dialogs.textasked(ssh->ssh1_savedpwtried ? "Re-enter password" : "Password", ssh->password,
                                            nullptr, 1);
        }
        ssh->password[sizeof ssh->password - 1] = 0;
        if (ssh->closing) {
            wipepassword(ssh);
            return;
        }
        if (answer != 0) {
            wipepassword(ssh);
            ssh_disconnect();
            return;
        }
    }
    send_packet(SSH1_CMSG_AUTH_PASSWORD, PKT_STR, ssh->password, PKT_END);
    // The password is kept no longer than it takes to send it, so a refusal means asking the user
    // again.
    wipepassword(ssh);
    ssh_log("Sent password");
    ssh->resume[kCoSsh1Login] = kL1WaitPassword;
}

void respond(SessionRecord* s, SshSessionRecord* ssh)
{
    // Sends the answer for the method in ssh1_pwpkttype; the callers must have set it, through
    // authround or after a challenge.
    switch (ssh->ssh1_pwpkttype) {
    case SSH1_CMSG_AUTH_RSA:
        rsaauth(s, ssh);
        return;
    case SSH1_CMSG_AUTH_TIS_RESPONSE:
    case SSH1_CMSG_AUTH_CCARD_RESPONSE:
        challengeresponse(ssh);
        return;
    default:
        passwordauth(ssh);
        return;
    }
}

void startsession(SessionRecord* s, SshSessionRecord* ssh);

// The only place login ends: secrets are dropped first, then the session coroutine gets its first
// step at once, without waiting for a packet.
void authenticated(SessionRecord* s, SshSessionRecord* ssh)
{
    wipepassword(ssh);
    freekey(ssh->ssh1_userkey);
    ssh_log("Authentication successful");
    ssh->resume[kCoSsh1Login] = kL1Done;
    startsession(s, ssh);
}

// Handles one packet for each call. The resume point tells what was sent last, so the packet in
// hand is the reply to it; the handlers set the next point after sending.
void login(SessionRecord* s, SshSessionRecord* ssh)
{
    int32_t& st = ssh->resume[kCoSsh1Login];
    int type = ssh->pktin.type;
    switch (st) {
    case kL1Start:
        publickeys(s, ssh);
        return;
    case kL1WaitCrypt:
        if (type != SSH1_SMSG_SUCCESS) {
            bombout("Encryption not successfully enabled");
            return;
        }
        ssh_log("Successfully started encryption");
        showencryptflag();
        // Cleared for the first password, so that passwordauth may use the one given with the user
        // name before asking again.
        ssh->ssh1_savedpwtried = 0;
        sendusername(s, ssh);
        return;
    case kL1WaitUser:
        if (type == SSH1_SMSG_FAILURE)
            authround(s, ssh);
        else if (type == SSH1_SMSG_SUCCESS)
            authenticated(s, ssh);
        else
            bombout("Strange packet received, type %d", type);
        return;
    case kL1WaitTis:
        if (type == SSH1_SMSG_AUTH_TIS_CHALLENGE) {
            ssh_log("Received TIS challenge");
            if (!challenge(ssh, ""))
                return;
            ssh->ssh1_pwpkttype = SSH1_CMSG_AUTH_TIS_RESPONSE;
            respond(s, ssh);
            return;
        }
        ssh_log("TIS authentication declined");
        // A plain refusal goes on to CryptoCard; any other message goes straight to the fallback
        // method.
        if (type == SSH1_SMSG_FAILURE)
            trycryptocard(s, ssh);
        else
            respond(s, ssh);
        return;
    case kL1WaitCcard:
        if (type == SSH1_SMSG_AUTH_CCARD_CHALLENGE) {
            ssh_log("Received CryptoCard challenge");
            if (!challenge(ssh, "\r\nResponse : "))
                return;
            ssh->ssh1_pwpkttype = SSH1_CMSG_AUTH_CCARD_RESPONSE;
        } else {
            ssh_log("CryptoCard authentication declined");
        }
        // After a refusal ssh1_pwpkttype still holds the fallback from authround, so one call
        // serves both cases.
        respond(s, ssh);
        return;
    case kL1WaitRsaChallenge:
        rsachallenge(s, ssh);
        return;
    case kL1WaitRsaResult:
        if (type == SSH1_SMSG_FAILURE)
            authround(s, ssh);
        else if (type == SSH1_SMSG_SUCCESS)
            authenticated(s, ssh);
        else
            bombout("Bizarre response to RSA authentication response");
        return;
    case kL1WaitPassword:
        if (type == SSH1_SMSG_FAILURE) {
            // A refused TIS or CryptoCard answer does not count against the password, which may
            // not have been sent yet.
            if (ssh->ssh1_pwpkttype == SSH1_CMSG_AUTH_PASSWORD)
                ssh->ssh1_savedpwtried = 1;
            authround(s, ssh);
        } else if (type == SSH1_SMSG_SUCCESS) {
            authenticated(s, ssh);
        } else {
            bombout("Strange packet received, type %d", type);
        }
        return;
    default:
        bombout("internal error: SSH-1 login state %d", int(st));
        return;
    }
}

// ---- the session

void execute(SessionRecord* s, SshSessionRecord* ssh)
{
    if (s->settings.sshremotecommand && s->settings.sshcommand[0]) {
        // The setting may fill its array with no terminator, so the copy is one byte longer and
        // ends itself.
        char command[sizeof s->settings.sshcommand + 1];
        size_t n = strnlen(s->settings.sshcommand, sizeof s->settings.sshcommand);
        std::memcpy(command, s->settings.sshcommand, n);
        command[n] = 0;
        send_packet(SSH1_CMSG_EXEC_CMD, PKT_STR, command, PKT_END);
    } else {
        send_packet(SSH1_CMSG_EXEC_SHELL, PKT_END);
    }
    if (ssh->closing)
        return;
    ssh_log("Started session");
    termclear(s);
    // Keyboard data is accepted from this point, since ssh_protocol_ssh1 tests this state.
    ssh->state = kSshRunning;
    ssh->resume[kCoSsh1Session] = kS1Running;
    if (!ssh->ssh1_channels)
        ssh->ssh1_channels = newtree234(ssh_channelcmp);
    // A size change noted before the session ran is passed on now, once.
    if (ssh->size_needed) {
        ssh->size_needed = 0;
        ssh_size();
    }
}

void askcompression(SessionRecord* s, SshSessionRecord* ssh)
{
    if (s->settings.sshcompression) {
        // Both directions must be ready before the server is asked; if either fails, all is
        // released and the session starts uncompressed.
        if (zlib_compress_init() == 0 && zlib_decompress_init() == 0) {
            send_packet(SSH1_CMSG_REQUEST_COMPRESSION, PKT_INT, 6u, PKT_END);
            ssh->resume[kCoSsh1Session] = kS1WaitCompression;
            return;
        }
        ssh_log("zlib compression disabled; not enough memory");
        zlib_freemem();
    }
    execute(s, ssh);
}

void startsession(SessionRecord* s, SshSessionRecord* ssh)
{
    if (ssh->closing)
        return;
    if (!s->settings.sshnopty) {
        // Terminal type, rows and columns, then width and height in pixels as 0, and a zero byte
        // that ends an empty list of terminal modes.
        send_packet(SSH1_CMSG_REQUEST_PTY, PKT_STR, ssh_termname(s), PKT_INT, ssh_screenrows(s), PKT_INT,
                    ssh_screencols(), PKT_INT, 0u, PKT_INT, 0u, PKT_CHAR, 0, PKT_END);
        ssh->state = kSshSettingUp;
        ssh->resume[kCoSsh1Session] = kS1WaitPty;
        return;
    }
    askcompression(s, ssh);
}

void running(SshSessionRecord* ssh)
{
    ByteReader r = ssh1_pkt_reader();
    int type = ssh->pktin.type;
    switch (type) {
    case SSH1_SMSG_STDOUT_DATA:
    case SSH1_SMSG_STDERR_DATA: {
        const uint8_t* data;
        uint32_t len;
        // Output and error text take the same path to the terminal. An empty string is not passed
        // on, and a malformed one has already ended the session.
        if (ssh1_pkt_getstring(r, &data, &len) && len)
            core_connect.datareceived(const_cast<uint8_t*>(data), int32_t(len));
        return;
    }
    case SSH1_SMSG_AGENT_OPEN: {
        uint32_t channel = br_u32(r);
        if (!br_ok(r)) {
            bombout("Agent-open packet too short");
            return;
        }
        // Agent channels are refused with the number the server gave, so it knows which request
        // failed.
        send_packet(SSH1_MSG_CHANNEL_OPEN_FAILURE, PKT_INT, channel, PKT_END);
        return;
    }
    case SSH1_MSG_CHANNEL_DATA:
    case SSH1_MSG_CHANNEL_CLOSE:
    case SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION: {
        uint32_t number = br_u32(r);
        // No channel is ever opened, so none is found.
        if (br_ok(r) && ssh->ssh1_channels)
            (void)find234(ssh->ssh1_channels, &number, ssh_channelfind);
        return;
    }
    case SSH1_SMSG_EXITSTATUS:
        // The exit status itself is not used; the server waits for this confirmation before it
        // closes.
        send_packet(SSH1_CMSG_EXIT_CONFIRMATION, PKT_END);
        return;
    // Late replies that need no action; without these cases they would end the session as strange
    // packets.
    case SSH1_SMSG_SUCCESS:
    case SSH1_SMSG_FAILURE:
    case SSH1_MSG_CHANNEL_OPEN_CONFIRMATION:
    case SSH1_MSG_CHANNEL_OPEN_FAILURE:
        return;
    default:
        bombout("Strange packet received, type %d", type);
        return;
    }
}

// Counterpart of login for the time after authentication: each reply starts the next step, pty,
// then compression, then shell or command.
void session(SessionRecord* s, SshSessionRecord* ssh)
{
    int type = ssh->pktin.type;
    switch (ssh->resume[kCoSsh1Session]) {
    case kS1WaitPty:
        if (type == SSH1_SMSG_SUCCESS) {
            ssh_log("Allocated pty");
        } else if (type == SSH1_SMSG_FAILURE) {
            // Not fatal: the session goes on without a pty.
            ssh_log("Server refused to allocate pty");
        } else {
            bombout("Protocol confusion: SSH1_CMSG_REQUEST_PTY");
            return;
        }
        askcompression(s, ssh);
        return;
    case kS1WaitCompression:
        if (type == SSH1_SMSG_SUCCESS) {
            ssh_log("Started compression");
            // Set only once the server agrees. It switches both send_packet and the reader, so the
            // request and this reply are still uncompressed, and the next packet each way is
            // compressed.
            ssh->ssh1_compressing = 1;
        } else if (type == SSH1_SMSG_FAILURE) {
            ssh_log("Server refused to compress");
            zlib_freemem();
        } else {
            bombout("Protocol confusion: SSH1_CMSG_REQUEST_COMPRESSION");
            return;
        }
        execute(s, ssh);
        return;
    case kS1Running:
        running(ssh);
        return;
    default:
        bombout("Strange packet received, type %d", type);
        return;
    }
}

void sendinput(SshSessionRecord* ssh, const uint8_t* data, int32_t length)
{
    // Cuts long input into messages of at most 512 bytes: 1300 bytes go as 512, 512 and 276.
    // Sending stops as soon as a failure closes the session.
    while (length > 0 && !ssh->closing) {
        uint32_t n = uint32_t(length) < kStdinChunk ? uint32_t(length) : kStdinChunk;
        send_packet(SSH1_CMSG_STDIN_DATA, PKT_INT, n, PKT_DATA, data, int(n), PKT_END);
        data += n;
        length -= int32_t(n);
    }
}

} // namespace

// Releases what a login or session left behind, wherever it stopped. The pointers are cleared, so
// a second call finds nothing to free.
void ssh1_freestate(SshSessionRecord* rec)
{
    freekey(rec->ssh1_hostkey);
    freekey(rec->ssh1_serverkey);
    freekey(rec->ssh1_userkey);
    if (rec->ssh1_channels) {
        freetree234(rec->ssh1_channels);
        rec->ssh1_channels = nullptr;
    }
    smemclr(rec->ssh1_sesskey, sizeof rec->ssh1_sesskey);
    smemclr(rec->ssh1_prompt, sizeof rec->ssh1_prompt);
}

void ssh_protocol_ssh1(const uint8_t* data, int32_t length, int32_t ispkt)
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    if (!s || !ssh || ssh->closing)
        return;
    if (!ispkt) {
        // The put-byte slot takes keys only once the session runs; until then they wait with the caller.
        if (ssh->state == kSshRunning)
            sendinput(ssh, data, length);
        return;
    }
    // Taken before either coroutine, because a disconnect can arrive in any state. The message is
    // logged in quotes only after login is done.
    if (ssh->pktin.type == SSH1_MSG_DISCONNECT) {
        disconnected(ssh, ssh->resume[kCoSsh1Login] == kL1Done);
        return;
    }
    if (ssh->resume[kCoSsh1Login] != kL1Done)
        login(s, ssh);
    else
        session(s, ssh);
}
