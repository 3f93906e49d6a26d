// The per-session SSH record and what the engine's files share: the abort that
// ends a session, raw output, the event log, and the guard around the
// engine's own dialogs.
//
// Every value that must outlive a wait for the next packet, or a dialog
// during which other sessions' engines run, lives here and nowhere else.
#pragma once
#include "ssh/bignum.h"
#include "crypto/sha1.h"
#include "ssh/sshkeys.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct SshCipherEntry;
struct SshMacEntry;
struct SshCompressionEntry;
struct SshHostKeyEntry;
struct SshKexEntry;
struct PromptList;
struct RsaKey;
struct tree234;

constexpr uint32_t kSshUserBufSize = 8192;
constexpr uint32_t kSshInBufStart = 35000;
constexpr uint32_t kSshOutBufStart = 8192;
// The largest packet (length field to padding) accepted from a server.
constexpr uint32_t kSsh2MaxPacket = 35000;
// The largest payload one packet may decompress to.
constexpr uint32_t kSsh2MaxPayload = 35000;
// The longest version line (with CR LF) and the most text taken before it.
constexpr uint32_t kSshVersionLineMax = 255;
// The characters of an SSH-1 version line that are kept ("SSH-" and 75).
constexpr uint32_t kSsh1VersionKept = 79;
constexpr uint32_t kSshPreludeMax = 65536;
// The most banner text shown for one connection.
constexpr uint32_t kSshBannerMax = 65536;
// Raw output that the send ring could not take yet; more means the peer stopped reading.
constexpr uint32_t kSshBacklogMax = 4u << 20;

enum SshState : int32_t {
    kSshBefore = 0,    // before the session
    kSshSettingUp = 1, // terminal being set up: size reports deferred
    kSshRunning = 2,
    kSshClosed = 3,
};

// The six resume points.
enum SshCoroutine : int {
    kCoSsh1Reader = 0,
    kCoSsh1Login,
    kCoSsh1Session,
    kCoSsh2Reader,
    kCoSsh2Transport,
    kCoSsh2AuthConn,
};

constexpr uint32_t kBugSsh1Ignore = 1;
constexpr uint32_t kBugSsh2Hmac = 2;

struct SshPacket {
    int32_t length = 0; // bytes in data (incoming: payload + 5)
    int32_t type = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0; // capacity
    int32_t pos = 0;   // incoming: read position; outgoing: start of the open string
};

struct Ssh2ReaderState {
    uint32_t len = 0; // packet-length field
    uint32_t pad = 0;
    uint32_t payload = 0;
    uint32_t total = 0; // len + 4
    uint32_t maclen = 0;
    uint32_t got = 0; // bytes collected
    uint32_t blocksize = 8;
    uint32_t incoming_sequence = 0;
};

struct Ssh1ReaderState {
    uint32_t len = 0; // the length field: type, payload and CRC
    uint32_t pad = 0;
    uint32_t biglen = 0;   // len + pad: what the cipher covers
    uint32_t got = 0;      // bytes of biglen collected
    uint32_t lenbytes = 0; // bytes of the length field collected
};

// The one session channel of an SSH-2 session.
struct Ssh2Channel {
    uint32_t remoteid = 0;
    uint32_t localid = 100;
    uint32_t received = 0;      // since the last window adjustment
    uint8_t* pending = nullptr; // typed, not yet sent
    uint32_t pendinglen = 0;
    uint32_t pendingsize = 0;
    uint32_t remwindow = 0;
    uint32_t remmaxpkt = 0;
    // Received while the session held its input: not yet handed on, nor
    // counted for the window, so the server's window bounds it.
    uint8_t* held = nullptr;
    uint32_t heldlen = 0;
    uint32_t heldsize = 0;
    uint16_t releasing = 0;
};

// Resume points of the authentication and connection coroutine.
enum Ssh2AuthConnPoint : int32_t {
    kAcStart = 0,
    kAcWaitAccept,
    kAcMain,
    kAcWaitKbdInt,
    kAcWaitKbdIntNext,
    kAcChannel, // authenticated: the channel opens from here on
    kChWaitOpen,
    kChWaitPty,
    kChWaitShell,
    kChRunning,
};

// Authentication methods in the record's last-method field.
enum Ssh2AuthMethod : int32_t {
    kAuthNone = 0,
    kAuthPassword = 4,
    kAuthKbdInt = 5,
    kAuthKbdIntRefused = 6,
};

struct SshSessionRecord {
    uint16_t version = 0;
    uint16_t size_needed = 0;
    uint16_t ssh1_pubkeytried = 0;
    uint16_t ssh1_pwpkttype = 0;
    int32_t (*reader)(const uint8_t** data, size_t* len) = nullptr;
    void (*handler)(const uint8_t* data, int32_t length, int32_t ispkt) = nullptr;
    int32_t resume[6] = {0, 0, 0, 0, 0, 0};
    uint16_t ssh1_savedpwtried = 0;
    uint16_t ssh2_savedpwtried = 0;

    uint8_t userbuf[kSshUserBufSize] = {0};
    uint32_t userlen = 0;

    SshPacket pktin;
    SshPacket pktout;
    Ssh2ReaderState rd2;
    Ssh1ReaderState rd1;

    SHA_State exhash{};      // the exchange hash being built
    SHA_State versionhash{}; // the two version strings, the start of every exchange hash

    int32_t state = kSshBefore;
    uint16_t closing = 0; // an abort has closed the connection

    // Version exchange: the line being read, whether it is a continued text
    // line, and the text taken before the version line.
    uint8_t vline[kSshVersionLineMax + 1] = {0};
    uint32_t vlinelen = 0;
    uint16_t vlinetext = 0;
    uint16_t vlinecut = 0; // an SSH-1 version line cut: the rest up to its LF is skipped
    uint32_t preludebytes = 0;

    // Active algorithms (null: none yet).
    const SshCipherEntry* cscipher = nullptr;
    const SshCipherEntry* sccipher = nullptr;
    const SshMacEntry* csmac = nullptr;
    const SshMacEntry* scmac = nullptr;
    const SshCompressionEntry* cscomp = nullptr;
    const SshCompressionEntry* sccomp = nullptr;
    const SshKexEntry* kex = nullptr;
    const SshHostKeyEntry* hostkey = nullptr;

    Ssh2Channel* mainchan = nullptr;

    // Authentication and connection.
    uint32_t outgoing_sequence = 0;
    int32_t lastmethod = kAuthNone;
    uint16_t kbdintrefused = 0;
    uint16_t pktinhand = 0;
    uint16_t canpassword = 0;
    uint16_t cankbdint = 0;
    uint16_t canpubkey = 0;
    PromptList* prompts = nullptr;
    uint32_t nprompts = 0;
    uint16_t savedused = 0; // the attempt in flight used the saved password
    uint16_t typedpw = 0;   // the password in flight was typed in the dialog
    uint32_t bannerbytes = 0;
    // The password of the attempt in flight, wiped at its SUCCESS or FAILURE.
    char password[256] = {0};

    // Key exchange.
    const SshCipherEntry* preferred_cipher = nullptr;
    const SshCompressionEntry* preferred_comp = nullptr;
    const SshMacEntry* const* maclist = nullptr;
    int32_t nmacs = 0;
    const SshCipherEntry* cscipher_tobe = nullptr;
    const SshCipherEntry* sccipher_tobe = nullptr;
    const SshMacEntry* csmac_tobe = nullptr;
    const SshMacEntry* scmac_tobe = nullptr;
    const SshCompressionEntry* cscomp_tobe = nullptr;
    const SshCompressionEntry* sccomp_tobe = nullptr;
    uint8_t exchange_hash[20] = {0};
    uint8_t session_id[20] = {0};
    Bignum dh_x = nullptr;
    Bignum dh_e = nullptr;
    Bignum dh_f = nullptr;
    Bignum dh_K = nullptr;
    void* hkey = nullptr;
    uint16_t first_kex = 0;
    uint16_t kexrunning = 0; // an exchange is in progress: only transport messages go out
    // The host key blob accepted at the first exchange: a re-exchange must show the same.
    uint8_t* hostkeyblob = nullptr;
    uint32_t hostkeybloblen = 0;

    // While ssh_gotdata runs: its read position and count in the chunk.  The
    // chunk lies in the receive buffer all sessions share, so a dialog moves
    // its unread rest into `inheld` before other sessions read again.
    const uint8_t** inpos = nullptr;
    size_t* inleft = nullptr;
    uint8_t* inheld = nullptr;
    size_t inheldsize = 0;
    // Bytes that arrived while the engine was still inside this session's
    // dialog (its busy mark cleared meanwhile): taken in order once it returns.
    uint8_t* deferred = nullptr;
    size_t deferredlen = 0;

    // Raw output the send ring could not take yet.
    uint8_t* backlog = nullptr;
    uint32_t backloglen = 0;
    uint32_t backlogsize = 0;

    // SSH-1 (the cipher is the one for both directions).
    const SshCipherEntry* cipher1 = nullptr;
    uint16_t ssh1_compressing = 0;
    uint16_t ssh1_agentfwd = 0;
    uint32_t ssh1_ciphermask = 0; // bit n: the server takes SSH-1 cipher n
    uint32_t ssh1_authmask = 0;   // bit n: the server takes SSH-1 authentication n
    uint8_t ssh1_cookie[8] = {0};
    uint8_t ssh1_sessionid[16] = {0};
    uint8_t ssh1_sesskey[32] = {0};
    RsaKey* ssh1_hostkey = nullptr; // the server's two keys while the session key is made
    RsaKey* ssh1_serverkey = nullptr;
    RsaKey* ssh1_userkey = nullptr; // the key file's key during RSA authentication
    char ssh1_prompt[200] = {0};    // the challenge of TIS or CryptoCard
    tree234* ssh1_channels = nullptr;

    SshKeyState keys{};
    uint32_t remote_bugs = 0;
};

extern const char vers2string[]; // "SSH-2.0-Quorvel-X"

// Ends the current session for a protocol failure: logs "Session aborted: %s"
// and, the first time, closes the connection with the reason kept for its
// end report.  A second failure only logs.
void bombout(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void fatalbox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// One event-log line (printf form).
void ssh_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Raw bytes to the connection: the count queued, or -1 when not connected.
int32_t ssh_send(const uint8_t* data, int32_t count);
// Sends all bytes or aborts with "Lost connection while sending"; 0 or -1.
int32_t ssh_sendall(const uint8_t* data, int32_t count);
// Says goodbye ("User cancelled session") and closes at once.
void ssh_disconnect();
// Sends what is queued and closes the connection without a failure report.
// `why` (or null) is the end report's reason.
void ssh_closenow(const char* why);

// Text from a host made safe to show: printable bytes, tab, and line ends as CR LF.
void ssh_showtext(const uint8_t* text, size_t len);
// The same filtering into a zero-terminated buffer of `size` bytes (for log lines).
void ssh_filtertext(const uint8_t* text, size_t len, char* out, size_t size);

// The title the engine's dialogs carry: the session's name, else its host.
void ssh_sessiontitle(char* out, size_t size);

// Brackets one of the engine's dialogs: the session is busy meanwhile, so the
// passes that keep other sessions going do not re-enter it; afterwards the
// session is current again.
struct SshDialogScope {
    SessionRecord* session;
    uint16_t savedio;
    SshDialogScope();
    ~SshDialogScope();
    SshDialogScope(const SshDialogScope&) = delete;
    SshDialogScope& operator=(const SshDialogScope&) = delete;
};

// The session's saved password in clear into `out` (256 bytes); false when
// there is none or it cannot be deciphered (the user is asked instead).
bool ssh_savedpassword(SessionRecord* s, char* out);
// Asks for the user name and password (into `password`, 256 bytes); false after
// Cancel, when the session has been told goodbye.
bool ssh_askuserpassword(SessionRecord* s, char* password);
// A working copy of the master key (asked for when needed); false when there is none.
bool ssh_masterkey(uint8_t key[16]);

// The engine's protocol handlers and their entry points in each file.
void ssh_protocol_ssh2(const uint8_t* data, int32_t length, int32_t ispkt);
int32_t s_rdpkt_ssh2(const uint8_t** data, size_t* datalen);
// Grows a packet buffer to at least `need` bytes; false (after aborting) when it cannot.
bool ssh_pktgrow(SshPacket& p, uint64_t need);
// Copies bytes of the chunk into the packet until `want` bytes (counted in `got`) are held; true when they are.
bool ssh_pktcollect(SshPacket& p, uint32_t& got, const uint8_t** data, size_t* datalen, uint32_t want);
// Releases what the SSH-1 engine keeps in the record (keys, challenge, channels).
void ssh1_freestate(SshSessionRecord* rec);
// What the pty requests of both protocols give: the terminal type's name and the screen's size.
const char* ssh_termname(SessionRecord* s);
uint32_t ssh_screenrows(SessionRecord* s);
uint32_t ssh_screencols();
void ssh_versionexchange(const uint8_t** data, size_t* datalen);
// The channel: queue keyboard output, send what the window allows.
void ssh2_chan_queue(const uint8_t* data, int32_t length);
void ssh2_chan_trysend();
void ssh2_chan_free(Ssh2Channel* c);
// Hands on what the channel held back once the session takes data again.
void ssh2_chan_release();
void ssh2_sendsize();
// The connection half of the coroutine, once authentication has succeeded.
void ssh2_connection(const uint8_t* data, int32_t length, int32_t ispkt);

// Tests and the fuzz target: raw output goes here instead of the socket.
extern void (*ssh_rawsendhook)(const uint8_t* data, size_t len);
