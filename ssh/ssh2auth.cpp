// SSH-2 user authentication: the service request, the "none" probe for the
// methods the server takes, keyboard-interactive rounds, passwords (saved or
// typed), password changes and the server's banner.
#include "config/above.h"
#include "config/passwords.h"
#include "core/session.h"
#include "crypto/des.h"
#include "ssh/ssh.h"
#include "ssh/ssh2packet.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshrand.h"
#include "ssh/sshsession.h"
#include "crypto/wipe.h"
#include "terminal/line25.h"

#include <algorithm>
#include <cstring>

// Authentication runs as a state machine resumed by do_ssh2_authconn, with its position kept in
// ssh->resume[kCoSsh2AuthConn]. The service request and a "none" request go first; the failure
// reply to the latter fills in the can... flags, and nextmethod picks keyboard-interactive or a
// password from them. Replies return through authmain or kbdintround until success hands the slot
// to ssh2_connection. The clear password stays in ssh->password between request and reply, because
// both a password change and storing a typed password need it. The savedused and typedpw flags
// record where it came from.
static StoredPassword* savedslot(SessionRecord* s)
{
    // The slot is a view onto the settings' own storage, so a write through this pointer changes
    // the session's settings directly.
    return reinterpret_cast<StoredPassword*>(s->settings.autologinpassword);
}

static bool enciphered(SessionRecord* s)
{
    return savedslot(s)->marker == kPasswordEnciphered;
}

// A working copy of the master key; false when there is none to be had.
bool ssh_masterkey(uint8_t key[16])
{
    Handle h;
    {
        SshDialogScope busy; // the passphrase may be asked for
        // The inner block ends the dialog scope as soon as the key handle is back, before the
        // handle is examined.
        h = querympw5();
    }
    // The copy below reads exactly 16 bytes, so a missing handle or a shorter key counts as having
    // no key.
    if (!h || gethandlesize(h) < 16)
        return false;
    // The copy has to stay between this call and charshift, since it takes the bytes in the state
    // charbackshift leaves them in.
    charbackshift(h);
    std::memcpy(key, hptr(h), 16);
    charshift(h);
    return true;
}

// The saved password in clear into `out` (256 bytes); false when there is none
// or it cannot be deciphered, so that the user is asked instead.
bool ssh_savedpassword(SessionRecord* s, char* out)
{
    StoredPassword* sp = savedslot(s);
    // Every false return leaves an empty string in the buffer, so a caller never sees an older
    // password there.
    out[0] = 0;
    if (sp->marker == 0)
        return false;
    if (sp->marker == kPasswordEnciphered) {
        uint8_t key[16];
        if (!ssh_masterkey(key))
            return false;
        // Deciphering happens in a local copy, so the slot in the settings stays enciphered and
        // can be read again.
        uint8_t text[sizeof sp->text];
        std::memcpy(text, sp->text, sizeof text);
        des3_decrypt_pubkey(key, text, sizeof text);
        smemclr(key, sizeof key);
        // The search stops one short of the field's size, so a field without a zero byte still
        // yields a bounded length.
        size_t n = strnlen(reinterpret_cast<const char*>(text), sizeof text - 1);
        std::memcpy(out, text, n);
        out[n] = 0;
        smemclr(text, sizeof text);
        return n > 0;
    }
    // Here the marker is neither zero nor kPasswordEnciphered and serves as an upper limit on the
    // length of clear text. In a field with room for it, a marker of 4 over "secret" gives "secr",
    // while a marker of 8 over "secret" and a zero byte gives all six letters.
    size_t n = strnlen(reinterpret_cast<const char*>(sp->text), std::min<size_t>(sp->marker, sizeof sp->text - 1));
    std::memcpy(out, sp->text, n);
    out[n] = 0;
    return n > 0;
}

// Asks for the user name and password together, offering the current name, and writes the name
// back to the settings only when the dialog is accepted. The password buffer must hold 256 bytes.
// On false it has been wiped and the connection is closing, so the caller must simply return.
bool ssh_askuserpassword(SessionRecord* s, char* password)
{
    char title[256], user[256];
    ssh_sessiontitle(title, sizeof title);
    std::snprintf(user, sizeof user, "%s", s->settings.username);
    int32_t answer;
    {
        SshDialogScope busy;
        answer = ssh_prompts.loginasked(title, user, password);
    }
    password[255] = 0;
    // The session may have begun closing while the dialog was up, so that is checked besides the
    // answer, and ssh_disconnect is called only if closing has not already started.
    if (answer != 0 || sshdp->closing) {
        smemclr(password, 256);
        if (!sshdp->closing)
            ssh_disconnect();
        return false;
    }
    std::snprintf(s->settings.username, sizeof s->settings.username, "%.*s", int(sizeof s->settings.username - 1),
                  user);
    return true;
}

namespace {

constexpr uint32_t kMaxPrompts = 32;

// A password that worked takes the saved one's place, enciphered; only while
// the session keeps its password under the master passphrase.
void storepassword(SessionRecord* s, const char* password)
{
    if (!enciphered(s) || !password[0])
        return;
    // The key is fetched before the slot is touched; if it cannot be had, the old saved password
    // survives intact.
    uint8_t key[16];
    if (!ssh_masterkey(key))
        return;
    StoredPassword* sp = savedslot(s);
    auto* raw = reinterpret_cast<uint8_t*>(sp);
    // Random bytes fill the whole slot first, so what follows the password's terminator is noise,
    // not remains of the old contents. The marker, scheme and text are then written over it, and
    // the order cannot be reversed.
    for (size_t i = 0; i < sizeof *sp; i++)
        raw[i] = uint8_t(random_byte());
    size_t n = strnlen(password, sizeof sp->text - 1);
    sp->marker = kPasswordEnciphered;
    sp->scheme = kPasswordTripleDes;
    std::memcpy(sp->text, password, n);
    sp->text[n] = 0;
    des3_encrypt_pubkey(key, sp->text, sizeof sp->text);
    smemclr(key, sizeof key);
}

void wipepassword(SshSessionRecord* ssh)
{
    smemclr(ssh->password, sizeof ssh->password);
}

// Begins a request with the three fields common to every method: user, service and method name.
// The caller appends the method's own fields, if it has any, and sends the packet.
void startrequest(SessionRecord* s, const char* method)
{
    ssh2_pkt_init(SSH2_MSG_USERAUTH_REQUEST);
    ssh2_pkt_addstring(s->settings.username);
    ssh2_pkt_addstring("ssh-connection");
    ssh2_pkt_addstring(method);
}

void kbdintrequest(SessionRecord* s, SshSessionRecord* ssh)
{
    ssh->lastmethod = kAuthKbdInt;
    startrequest(s, "keyboard-interactive");
    // In the keyboard-interactive request these two strings are the language tag and the
    // submethods hint; both fields must be present even when unused.
    ssh2_pkt_addstring("");
    ssh2_pkt_addstring("");
    ssh2_pkt_send();
    ssh->resume[kCoSsh2AuthConn] = kAcWaitKbdInt;
}

// Tries the saved password once, provided a user name is set, and otherwise asks the user. Exactly
// one of savedused and typedpw is set when a request goes out: the first lets failure retire the
// saved password, the second lets success store the typed one.
void passwordattempt(SessionRecord* s, SshSessionRecord* ssh)
{
    wipepassword(ssh);
    ssh->savedused = 0;
    ssh->typedpw = 0;
    if (s->settings.username[0] && !ssh->ssh2_savedpwtried && ssh_savedpassword(s, ssh->password)) {
        ssh->savedused = 1;
    } else {
        wipepassword(ssh);
        if (!ssh_askuserpassword(s, ssh->password))
            return;
        ssh->typedpw = 1;
    }
    // The packet is begun only once the password is in hand, because a dialog or passphrase
    // request in between could let other packets be built.
    startrequest(s, "password");
    // False marks an ordinary attempt; changepassword sends true here, followed by the old and new
    // passwords.
    ssh2_pkt_addbool(false);
    ssh2_pkt_addstring(ssh->password);
    ssh2_pkt_send();
    ssh_log("Sent password");
    ssh->lastmethod = kAuthPassword;
    ssh->resume[kCoSsh2AuthConn] = kAcMain;
}

// Keyboard-interactive takes precedence over a password until the server has refused it as a
// method. Wrong answers in a round do not set kbdintrefused, so the user gets another round.
void nextmethod(SessionRecord* s, SshSessionRecord* ssh)
{
    if (ssh->cankbdint && !ssh->kbdintrefused) {
        kbdintrequest(s, ssh);
    } else if (ssh->canpassword) {
        passwordattempt(s, ssh);
    } else {
        ssh_log("The server offers no authentication method that Quorvel supports");
        ssh->resume[kCoSsh2AuthConn] = kAcMain;
    }
}

void banner(SessionRecord*, SshSessionRecord* ssh)
{
    ByteReader r = ssh2_pkt_reader();
    const uint8_t* text;
    uint32_t len;
    if (!ssh2_pkt_getstring(r, &text, &len))
        return;
    // The total accumulates over all banner messages, so many small ones meet the same limit as
    // one large one.
    ssh->bannerbytes += len;
    if (ssh->bannerbytes > kSshBannerMax) {
        bombout("Server sent more than %lu bytes of banner text", (unsigned long)kSshBannerMax);
        return;
    }
    ssh_showtext(text, len);
}

void failure(SessionRecord* s, SshSessionRecord* ssh)
{
    ByteReader r = ssh2_pkt_reader();
    const uint8_t* methods;
    uint32_t len;
    if (!ssh2_pkt_getstring(r, &methods, &len))
        return;
    bool partial = br_u8(r) != 0;
    // A saved password that was refused is not offered again on this connection.
    if (ssh->savedused)
        ssh->ssh2_savedpwtried = 1;
    ssh->savedused = 0;
    ssh->typedpw = 0;
    wipepassword(ssh);
    // The flags are rebuilt from each failure message, because the server may offer a different
    // list after every step.
    ssh->canpassword = uint16_t(ssh2_inlist(methods, len, "password"));
    ssh->cankbdint = uint16_t(ssh2_inlist(methods, len, "keyboard-interactive"));
    ssh->canpubkey = uint16_t(ssh2_inlist(methods, len, "publickey"));
    if (partial) {
        ssh_log("Further authentication required");
    } else if (ssh->lastmethod == kAuthNone) {
        // Only the reply to the "none" probe prints the list on the terminal; later failures carry
        // a list too but are just logged. The text is filtered first, as it comes from the server.
        char list[300];
        ssh_filtertext(methods, len, list, sizeof list);
        ssh_log("Obtained authentication methods from host: %s", list);
        ttystr(reinterpret_cast<const uint8_t*>("   "), 3);
        ttystr(reinterpret_cast<const uint8_t*>(list), std::strlen(list));
        ttystr(reinterpret_cast<const uint8_t*>("\r\n"), 2);
    } else if (ssh->lastmethod == kAuthPassword || ssh->lastmethod == kAuthKbdInt) {
        ssh_log("Authentication refused");
        ssh_log("Password access denied");
    }
    nextmethod(s, ssh);
}

void changepassword(SessionRecord* s, SshSessionRecord* ssh)
{
    ByteReader r = ssh2_pkt_reader();
    const uint8_t* text;
    uint32_t len;
    if (!ssh2_pkt_getstring(r, &text, &len))
        return;
    char prompt[256];
    ssh_filtertext(text, len, prompt, sizeof prompt);
    char newpw[256] = {0};
    int32_t answer;
    {
        SshDialogScope busy;
        answer = conf_dialogs.newpasswordasked(prompt, newpw);
    }
    newpw[sizeof newpw - 1] = 0;
    if (answer != 0) {
        smemclr(newpw, sizeof newpw);
        wipepassword(ssh);
        ssh_disconnect();
        return;
    }
    startrequest(s, "password");
    ssh2_pkt_addbool(true);
    // The password just tried is still in ssh->password and goes out as the old one, so it may be
    // overwritten only after this.
    ssh2_pkt_addstring(ssh->password);
    ssh2_pkt_addstring(newpw);
    ssh2_pkt_send();
    ssh_log("Sent password");
    ssh->lastmethod = kAuthPassword;
    // The new password is the one to keep when the change succeeds.
    std::memcpy(ssh->password, newpw, sizeof ssh->password);
    ssh->savedused = 0;
    ssh->typedpw = 1;
    smemclr(newpw, sizeof newpw);
}

void success(SessionRecord* s, SshSessionRecord* ssh)
{
    // Storing must come before the wipe, as it reads the same buffer. A password that came from
    // the slot is not written back.
    if (ssh->typedpw)
        storepassword(s, ssh->password);
    wipepassword(ssh);
    ssh->typedpw = 0;
    ssh->savedused = 0;
    // From this state on do_ssh2_authconn passes its calls straight to ssh2_connection; the call
    // below, without a packet, starts that layer.
    ssh->resume[kCoSsh2AuthConn] = kAcChannel;
    ssh2_connection(nullptr, 0, 0);
}

// The packet in hand, in the main loop of authentication.
void authmain(SessionRecord* s, SshSessionRecord* ssh)
{
    switch (ssh->pktin.type) {
    case SSH2_MSG_USERAUTH_BANNER:
        banner(s, ssh);
        return;
    case SSH2_MSG_USERAUTH_SUCCESS:
        success(s, ssh);
        return;
    case SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ:
        // Message number 60 is shared in SSH-2 by the password change request and the
        // keyboard-interactive information request, so the last method sent decides its meaning.
        if (ssh->lastmethod == kAuthPassword) {
            changepassword(s, ssh);
            return;
        }
        nextmethod(s, ssh);
        return;
    case SSH2_MSG_USERAUTH_FAILURE:
        failure(s, ssh);
        return;
    default:
        nextmethod(s, ssh);
        return;
    }
}

// Answers one information request: reads the prompts into a list, fills the answers from the saved
// password or the dialog, and sends them in prompt order. The list is also reachable as
// ssh->prompts, so each path that frees it must clear that pointer too.
void kbdintround(SessionRecord* s, SshSessionRecord* ssh)
{
    ByteReader r = ssh2_pkt_reader();
    const uint8_t *name, *instr, *lang;
    uint32_t namelen, instrlen, langlen;
    if (!ssh2_pkt_getstring(r, &name, &namelen) || !ssh2_pkt_getstring(r, &instr, &instrlen) ||
        !ssh2_pkt_getstring(r, &lang, &langlen))
        return;
    uint32_t count = br_u32(r);
    if (!br_ok(r)) {
        bombout("SSH2 host buffer length incorrect");
        return;
    }
    // A count of 32 passes and 33 ends the connection, before anything is allocated for the
    // prompts.
    if (count > kMaxPrompts) {
        bombout("Server sent %lu keyboard-interactive prompts; at most %lu are taken", (unsigned long)count,
                (unsigned long)kMaxPrompts);
        return;
    }
    PromptList* p = new_prompts();
    if (!p) {
        bombout("Out of memory");
        return;
    }
    ssh->prompts = p;
    char text[300];
    ssh_filtertext(name, namelen, text, sizeof text);
    p->name_reqd = text[0] != 0;
    p->name = text[0] ? dupprintf("SSH server: %s", text) : dupstr("SSH server authentication");
    ssh_filtertext(instr, instrlen, text, sizeof text);
    p->instr_reqd = text[0] != 0;
    p->instruction = dupprintf("Using keyboard-interactive authentication.%s%s", text[0] ? "\n" : "", text);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* ptext;
        uint32_t plen;
        if (!ssh2_pkt_getstring(r, &ptext, &plen)) {
            free_prompts(p);
            ssh->prompts = nullptr;
            return;
        }
        bool echo = br_u8(r) != 0;
        ssh_filtertext(ptext, plen, text, sizeof text);
        // Each prompt needs its own copy, because the text buffer is reused on the next pass.
        char* shown = dupstr(text[0] ? text : "<server failed to send prompt>: ");
        size_t before = p->n_prompts;
        if (shown)
            add_prompt(p, shown, echo, 256);
        // An unchanged count reveals a failure, whether the copy or the adding went wrong. It also
        // keeps i a valid index for the line below.
        if (p->n_prompts == before) {
            free_prompts(p);
            ssh->prompts = nullptr;
            bombout("Out of memory");
            return;
        }
        // Zeroed results make an untouched answer read as an empty string when the response is
        // built.
        std::memset(p->prompts[i]->result, 0, p->prompts[i]->result_size);
    }
    ssh->nprompts = uint32_t(p->n_prompts);

    // A lone prompt is taken as the password prompt and answered without a dialog. With two or
    // more prompts the user is asked; with none, both branches are skipped and a response with a
    // count of zero still goes out, as the protocol requires.
    if (p->n_prompts == 1 && s->settings.sshautologin && enciphered(s) && !ssh->ssh2_savedpwtried) {
        p->prompts[0]->usesaved = 1;
    } else if (p->n_prompts > 0) {
        int32_t answered;
        {
            SshDialogScope busy;
            answered = ssh_prompts.responsesasked(p);
        }
        if (!answered) {
            free_prompts(p);
            ssh->prompts = nullptr;
            ssh_disconnect();
            return;
        }
    }

    // The saved password is had before the packet is begun: asking for the
    // master passphrase runs other work that may send packets of its own.
    bool wantsaved = false;
    for (size_t i = 0; i < p->n_prompts; i++)
        wantsaved = wantsaved || p->prompts[i]->usesaved;
    char saved[256] = {0};
    // The order of the operands matters: the master passphrase may be asked for only if some
    // prompt wants the saved password.
    bool havesaved = wantsaved && ssh_savedpassword(s, saved);

    ssh2_pkt_init(SSH2_MSG_USERAUTH_INFO_RESPONSE);
    ssh2_pkt_adduint32(uint32_t(p->n_prompts));
    for (size_t i = 0; i < p->n_prompts; i++) {
        Prompt* pr = p->prompts[i];
        // Never the enciphered bytes: without the clear text the typed answer goes.
        if (pr->usesaved && havesaved) {
            ssh2_pkt_addstring(saved);
            // If the server refuses this answer, failure sees the flag and sets ssh2_savedpwtried,
            // so the next round goes to the user instead of repeating the same password.
            ssh->savedused = 1;
        } else {
            ssh2_pkt_addstring_start();
            ssh2_pkt_addstring_data(pr->result, strnlen(pr->result, pr->result_size));
        }
        ssh_log("Sent Keyboard Interactive User Authorization response");
    }
    smemclr(saved, sizeof saved);
    ssh2_pkt_send();
    free_prompts(p);
    ssh->prompts = nullptr;
    // A separate state from kAcWaitKbdInt, since a failure after an answered round concerns the
    // answers and does not rule out the method.
    ssh->resume[kCoSsh2AuthConn] = kAcWaitKbdIntNext;
}

} // namespace

void do_ssh2_authconn(const uint8_t* data, int32_t length, int32_t ispkt)
{
    SessionRecord* s = emdp;
    SshSessionRecord* ssh = sshdp;
    // A reference to the slot itself, so state changes made by the handlers and those made here
    // act on the same value.
    int32_t& st = ssh->resume[kCoSsh2AuthConn];
    if (ssh->closing)
        return;
    // This relies on the order of the state constants: kAcChannel and everything above it belong
    // to the connection layer.
    if (st >= kAcChannel) {
        ssh2_connection(data, length, ispkt);
        return;
    }
    if (!ispkt && st != kAcStart)
        return; // nothing can be typed before the channel exists

    switch (st) {
    case kAcStart:
        ssh2_pkt_init(SSH2_MSG_SERVICE_REQUEST);
        ssh2_pkt_addstring("ssh-userauth");
        ssh2_pkt_send();
        st = kAcWaitAccept;
        return;
    case kAcWaitAccept: {
        if (ssh->pktin.type != SSH2_MSG_SERVICE_ACCEPT) {
            bombout("Server refused user authentication protocol");
            return;
        }
        // Every authentication request carries the user name, so it must be known before the
        // probe. No password buffer is passed, as none is needed yet.
        if (!s->settings.username[0]) {
            char title[256], user[256] = {0};
            ssh_sessiontitle(title, sizeof title);
            int32_t answer;
            {
                SshDialogScope busy;
                answer = ssh_prompts.loginasked(title, user, nullptr);
            }
            user[sizeof user - 1] = 0;
            if (answer != 0) {
                ssh_disconnect();
                return;
            }
            std::snprintf(s->settings.username, sizeof s->settings.username, "%.*s",
                          int(sizeof s->settings.username - 1), user);
        }
        startrequest(s, "none");
        ssh2_pkt_send();
        // Lets failure recognise the reply as the answer to the probe and not as a refused
        // password.
        ssh->lastmethod = kAuthNone;
        ssh->kbdintrefused = 0;
        st = kAcMain;
        return;
    }
    case kAcMain:
        authmain(s, ssh);
        return;
    case kAcWaitKbdInt:
        if (ssh->pktin.type == SSH2_MSG_USERAUTH_INFO_REQUEST) {
            kbdintround(s, ssh);
            return;
        }
        if (ssh->pktin.type == SSH2_MSG_USERAUTH_FAILURE)
            ssh_log("Keyboard-interactive authentication refused");
        // Changed before authmain runs, so that failure does not also log a denied password for a
        // method that never got as far as asking.
        ssh->lastmethod = kAuthKbdIntRefused;
        ssh->kbdintrefused = 1;
        // The state is set before authmain because the handlers below it choose the next one, such
        // as kAcWaitKbdInt or kAcChannel; setting it afterwards would overwrite their choice.
        st = kAcMain;
        authmain(s, ssh);
        return;
    case kAcWaitKbdIntNext:
        if (ssh->pktin.type == SSH2_MSG_USERAUTH_INFO_REQUEST) {
            kbdintround(s, ssh);
            return;
        }
        // No further round is requested, so the packet goes to the main loop; kbdintrefused is
        // left alone and the method stays available.
        st = kAcMain;
        authmain(s, ssh);
        return;
    default:
        bombout("internal error: authentication state %d", int(st));
        return;
    }
}
