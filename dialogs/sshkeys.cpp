// The SSH-1 key dialogs: key management (show the session's key, load
// another, generate one, save it as a private and a public key file in the
// Security folder) and the key generator with its mouse noise and progress bar.
#include "config/passwords.h"
#include "config/settingsfile.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "dialogs/modal.h"
#include "platform/cursors.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/navigation.h"
#include "platform/qd.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshpubk.h"
#include "ssh/sshrand.h"
#include "ssh/sshrsa.h"
#include "crypto/wipe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int16_t kKeyManageTemplate = 4028;
constexpr int16_t kKeyGenTemplate = 4029;

// The items both dialogs have: OK is Generate in the generator.
enum : int16_t { kOK = 1, kCancel, kHelp };

// The key management dialog's items.
enum : int16_t {
    // These numbers must match the item order in the dialog template.
    kLoadKey = 5,
    kKeyFileLine,
    kGenerateKey,
    kSaveKey,
    kPublicKey = 10,
    kFingerprint = 12,
};

// The key generator's items.
enum : int16_t {
    kKeySize = 6,
    kKeyComment = 8,
    kInstruction,
    kProgressBar,
    kProgressFrame = 13,
};
constexpr int kSmallestKey = 256;
constexpr int kLargestKey = 4096;

// The key-management state for the life of the dialog.
struct KeyManageState {
    int32_t collecting;
    int32_t keypresent;
    // This count and noiseneeded are in 32-bit words; noisebytes is the size of the whole buffer
    // in bytes, kept for wiping it.
    int32_t noisecollected;
    int32_t noiseneeded;
    int32_t noisebytes;
    int32_t keybits;
    uint32_t* noise;
    // Owned by this record. Whoever replaces it calls freersakey on the old one first.
    RsaKey key;
    // Nonzero makes showpath add "(Encrypted)". It is set when a file is examined for loading and
    // again after a save.
    int32_t enciphered;
};
// Set only while sshkeymanage runs. The load, save and generate helpers use it without testing for
// null, so they may be called only from there.
KeyManageState* state = nullptr;

// The generator's progress: the dialog, two probabilistic phases and a linear one (16.16 fixed point).
struct KeyProgress {
    WindowPtr dialog;
    // For each phase: the factor applied per step, the fraction still to go (65536 is the whole),
    // and the steps already applied.
    uint32_t factor1, remaining1, steps1;
    uint32_t factor2, remaining2, steps2;
    uint32_t scale3;
    int32_t shown; // the bar, 0 to 100
    // Once set it stays set until sshrsakeygen resets prog, so each later check stops at once.
    bool cancelled;
};
// Global because the drawing procedure receives only a window and an item number and must find the
// percentage here.
KeyProgress prog{};

// Each probabilistic phase has 65536 units and the linear one 16384, 147456 in all. The first
// phase therefore ends by 44 percent and the second by 88.
constexpr uint32_t kTotalScale = 2 * 65536 + 16384;

void keyprogressbar_proc(WindowPtr d, int16_t item)
{
    Rect r;
    getdialogitem(d, item, nullptr, nullptr, &r);
    pushport(getwindowport(d));
    framerect(&r);
    Rect inner = {int16_t(r.top + 2), int16_t(r.left + 2), int16_t(r.bottom - 2), int16_t(r.right - 2)};
    qd_eraserect(&inner);
    Rect filled = inner;
    // Multiplying before dividing keeps the precision: 200 pixels at 45 percent fill 90.
    filled.right = int16_t(inner.left + (inner.right - inner.left) * std::clamp(prog.shown, 0, 100) / 100);
    if (filled.right > filled.left)
        paintrect(&filled);
    popport();
}

// Remembers the percentage even with no dialog, and draws only when there is one.
void setbar(int32_t percent)
{
    prog.shown = std::clamp(percent, 0, 100);
    if (prog.dialog) {
        drawdialogitem(prog.dialog, kProgressBar);
        flushportbuffer(getwindowport(prog.dialog));
    }
}

// One step of a probabilistic phase: the remaining fraction shrinks by the factor per step.
void phasestep(uint32_t& remaining, uint32_t& steps, uint32_t factor, int value)
{
    // Only the steps not yet counted are applied, so a repeated or lower value changes nothing.
    // With a factor of 49152, two steps take 65536 to 49152 and then 36864.
    while (steps < uint32_t(value)) {
        // The product is formed in 64 bits because 65536 times 65536 would not fit in 32.
        remaining = uint32_t((uint64_t(remaining) * factor) >> 16);
        steps++;
    }
}

// While noise is gathered or a key made, the dialog keeps answering: its
// Cancel button, Escape or Ctrl+. stop the work (a large key takes minutes).
bool keygencancelled()
{
    WindowPtr d = prog.dialog;
    if (!d)
        return false;
    if (prog.cancelled)
        return true;
    EventRecord ev;
    // At most 32 events are handled per call, so a flood of them cannot hold up the work, and a
    // wait of 0 returns at once when none is pending. High-level events are masked out.
    for (int n = 0; n < 32 && waitnextevent(uint16_t(everyEvent & ~eventmaskbit(kHighLevelEvent)), &ev, 0); n++) {
        int16_t it = 0;
        WindowPtr hit = nullptr;
        if (stdfilterproc(d, &ev, &it) || (dialogselect(&ev, &hit, &it) && hit == d)) {
            // Item 2 is kCancel. Hits on other items are dropped while the work runs.
            if (it == 2) {
                prog.cancelled = true;
                return true;
            }
        }
    }
    return false;
}

// The callback given to rsa_generate. Phases -1 to -3 only set the scales, and each must come
// before the reports of phase 1 to 3 that use it. The other calls move the bar, poll for Cancel
// and return 1 once the user has cancelled.
int progress_update(void* param, int phase, int value)
{
    auto* p = static_cast<KeyProgress*>(param);
    uint32_t position = 3;
    switch (phase) {
    case -1:
        // A negative value gives a factor below one, so what remains shrinks with each step.
        p->factor1 = uint32_t(65536 + value);
        p->remaining1 = 65536;
        p->steps1 = 0;
        return 0;
    case -2:
        p->factor2 = uint32_t(65536 + value);
        p->remaining2 = 65536;
        p->steps2 = 0;
        return 0;
    case -3:
        // With 100 steps the scale is 163, and the last step reaches 16300 of the 16384 units. A
        // count of zero or less takes the whole range, which avoids dividing by zero.
        p->scale3 = value > 0 ? uint32_t(16384 / value) : 16384;
        return 0;
    case 1:
        phasestep(p->remaining1, p->steps1, p->factor1, value);
        position = 65536 - p->remaining1;
        break;
    case 2:
        phasestep(p->remaining2, p->steps2, p->factor2, value);
        // Starts at 65536, where the first phase ends, and approaches 131072 as the remainder
        // shrinks.
        position = 131072 - p->remaining2;
        break;
    case 3:
        position = uint32_t(value) * p->scale3 + 131072;
        break;
    default:
        break;
    }
    // Half of the first phase, 32768 units, shows as 22 percent.
    setbar(int32_t(uint64_t(position) * 100 / kTotalScale));
    setcursorshape(kCursorArrow);
    return keygencancelled() ? 1 : 0;
}

// The item's text arrives as a Pascal string, length byte first, so 256 bytes hold the longest
// one.
std::string itemtext(WindowPtr d, int16_t item)
{
    uint8_t t[256];
    getdialogitemtext(d, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// The key in its public line (Monaco 9, selected) and its fingerprint.
void setupbigedit(WindowPtr d, RsaKey* key)
{
    TEHandle te = getdialogitemte(d, kPublicKey);
    if (key && key->modulus && key->exponent) {
        char* e = bignum_decimal(key->exponent);
        // Both decimal strings are the caller's to free, which happens once the line is built.
        char* n = bignum_decimal(key->modulus);
        std::string line = std::to_string(ssh1_bignum_bitcount(key->modulus)) + " " + (e ? e : "") + " " +
            (n ? n : "") + " " + (key->comment ? key->comment : "");
        safefree(e);
        safefree(n);
        if (te) {
            tesetstyle(4, 9, 0, te);
            tesettext(line.data(), int32_t(line.size()), te);
            tesetselect(0, 32000, te);
        }
        char fingerprint[256];
        char* comment = key->comment;
        // The comment is taken out so that the fingerprint is made without it, and put back
        // afterwards because the key still owns it.
        key->comment = nullptr;
        rsa_fingerprint(fingerprint, sizeof fingerprint, key);
        key->comment = comment;
        setitem(d, kFingerprint, fingerprint);
    } else {
        if (te)
            tesettext("", 0, te);
        setitem(d, kFingerprint, "");
    }
    drawdialogitem(d, kPublicKey);
    drawdialogitem(d, kFingerprint);
}

void showpath(WindowPtr d, const std::string& path)
{
    std::string line = path + " " + (state->enciphered ? "(Encrypted)" : "");
    setitem(d, kKeyFileLine, line.c_str());
}

// Returns 1 when a key was loaded and 0 otherwise. The file is read into a local key, so a failed
// or cancelled load leaves the key in state as it was.
int32_t sshkeydload(WindowPtr d, const char* path)
{
    char* comment = nullptr;
    state->enciphered = rsakey_encrypted(path, &comment);
    RsaKey key{};
    int32_t result;
    if (state->enciphered) {
        result = loadrsakey(path, &key, nullptr);
        char prompt[300];
        std::snprintf(prompt, sizeof prompt, "Enter passphrase for key %s", comment ? comment : "");
        // A result of -1 asks for the passphrase again, for as long as the user keeps answering.
        // The phrase is wiped on both ways out of each round.
        while (result == -1) {
            char phrase[256] = {0};
            if (querytext(prompt, phrase, nullptr, 1) != 0) {
                smemclr(phrase, sizeof phrase);
                // Neither zero nor positive, so the code below reports no error for a cancelled
                // prompt.
                result = -2;
                break;
            }
            phrase[255] = 0;
            result = loadrsakey(path, &key, phrase);
            smemclr(phrase, sizeof phrase);
        }
    } else {
        result = loadrsakey(path, &key, "");
    }
    safefree(comment);
    if (result == 0) {
        freersakey(&state->key);
        // The structure is copied and its numbers now belong to state, so the local key must not
        // be freed on this path.
        state->key = key;
        state->keypresent = 1;
        setupbigedit(d, &state->key);
        return 1;
    }
    freersakey(&key);
    if (result > 0)
        error("Couldn't load private key");
    return 0;
}

// Mouse positions and tick counts, as many words as the key has bits, into the pool.
void collectnoise(WindowPtr d)
{
    // Rounded down to an even number because each movement stores two words; an odd count would
    // let the last pair run past the buffer. A 1025-bit key needs 1024 words, which is 512
    // movements and 4096 bytes.
    state->noiseneeded = state->keybits & ~1;
    state->noisebytes = state->noiseneeded * 4;
    state->noise = static_cast<uint32_t*>(safemalloc(size_t(state->noiseneeded), 4));
    if (!state->noise)
        return;
    state->noisecollected = 0;
    state->collecting = 1;
    Point last;
    getmouse(&last);
    while (state->noisecollected < state->noiseneeded) {
        Point now;
        getmouse(&now);
        // Only a change of position counts. A mouse at rest adds nothing, and the loop goes on
        // until enough has come in or the user cancels.
        if (now.h != last.h || now.v != last.v) {
            last = now;
            // The vertical position fills the high half and the horizontal the low half: v 2 and h
            // 3 give 0x00020003. The casts to 16 bits keep a negative coordinate from spilling
            // into the other half.
            state->noise[state->noisecollected++] = (uint32_t(uint16_t(now.v)) << 16) | uint16_t(now.h);
            state->noise[state->noisecollected++] = tickcount();
            setbar(state->noisecollected * 100 / state->noiseneeded);
        }
        // The window keeps its picture while the mouse is moved over it.
        pumpinput();
        if (keygencancelled())
            break;
    }
    // After a cancel, the part gathered so far still goes into the pool.
    random_add_heavynoise(state->noise, state->noisecollected * 4);
    // The whole buffer is wiped before it is freed, so the noise does not linger in memory.
    smemclr(state->noise, size_t(state->noisebytes));
    safefree(state->noise);
    state->noise = nullptr;
    state->collecting = 0;
    (void)d;
}

// Returns 1 when the user cancelled or the dialog could not open, and 0 when the generator ran to
// its end. Since 0 does not promise a key, the caller must also check keypresent.
int32_t sshrsakeygen()
{
    Modal m;
    if (!modalbegin(m, kKeyGenTemplate, nullptr))
        return 1;
    WindowPtr d = m.d;
    setwrefcon(d, const_cast<HelpRecord*>(&sshrsakeygenhelp));
    setdialogcancelitem(d, kCancel);
    // Clears the cancelled mark of an earlier run, which would otherwise stop this one at once.
    prog = KeyProgress{};
    prog.dialog = d;
    state->keybits = 1024;
    char text[64];
    std::snprintf(text, sizeof text, "%ld", long(state->keybits));
    setitem(d, kKeySize, text);
    setdialogitemdigits(d, kKeySize, true);
    std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "rsa-key-%Y%m%d", std::localtime(&now));
    setitem(d, kKeyComment, text);
    selectdialogitemtext(d, kKeyComment, 0, 255);
    setitem(d, kInstruction, "Select Key Size (> 256), enter comment, \r\r   and press Generate to make a new RSA key");
    setdialoguseritem(d, kProgressBar, keyprogressbar_proc);
    setdialoguseritem(d, kProgressFrame, DrawUserFrame_proc);
    drawdialog(d);

    int16_t item = 0;
    int32_t result = 1;
    for (;;) {
        runmodaldialog(alfilter_proc, &item);
        if (item > kCancel && wantshelp(d, item))
            continue;
        if (item == kHelp) {
            helpdialog(sshrsakeygenhelp.title, nullptr, nullptr, sshrsakeygenhelp.textid, d, nullptr);
            continue;
        }
        // A click in the size or comment field is only editing.
        if (item != kOK && item != kCancel)
            continue;
        if (item != kOK)
            break;
        // An empty field reads as 0 and is refused below as too small.
        long bits = std::strtol(itemtext(d, kKeySize).c_str(), nullptr, 10);
        if (bits < kSmallestKey) {
            error("Quorvel will not generate a key smaller than 256 bits");
            continue;
        }
        if (bits > kLargestKey) {
            error("Quorvel will not generate a key larger than 4096 bits");
            continue;
        }
        state->keybits = int32_t(bits);
        // OK and Help are turned off while the work runs; Cancel stays on, because keygencancelled
        // watches for it.
        offditem(d, kOK);
        offditem(d, kHelp);
        // From here the previous key is gone, so a cancel after this point leaves no key at all,
        // while one before it keeps the old key.
        freersakey(&state->key);
        std::string comment = itemtext(d, kKeyComment);
        if (!comment.empty())
            state->key.comment = dupstr(comment.c_str());
        state->keypresent = 0;
        setitem(d, kInstruction, "Please generate some randomness by moving the mouse");
        drawdialogitem(d, kInstruction);
        collectnoise(d);
        if (prog.cancelled)
            break;
        setitem(d, kInstruction, "Please wait while a key is generated...");
        drawdialogitem(d, kInstruction);
        // Gathering the noise has filled the bar, so it starts again for the key itself.
        setbar(0);
        if (rsa_generate(&state->key, state->keybits, progress_update, &prog)) {
            // The size is measured from the modulus actually made, and the bytes are rounded up:
            // 1023 bits take 128 bytes, 1025 take 129.
            state->key.bits = ssh1_bignum_bitcount(state->key.modulus);
            state->key.bytes = (state->key.bits + 7) / 8;
            state->keypresent = 1;
        } else {
            // Frees whatever a failed or cancelled run left in the key, including the comment set
            // above.
            freersakey(&state->key);
        }
        result = prog.cancelled ? 1 : 0;
        break;
    }
    // Cleared before the dialog closes, so setbar and keygencancelled cannot reach a window that
    // is gone.
    prog.dialog = nullptr;
    modalend(m);
    return result;
}

// The caller's path changes only after the private key file has been written; each earlier return
// leaves it alone.
void savekey(WindowPtr d, std::string& path)
{
    char name[256];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    if (querytext("Save private key as:", name, nullptr, 0) != 0)
        return;
    name[255] = 0;
    // The full path serves only to see whether the file can be named and already exists; the save
    // functions get the name as typed.
    std::string full = rsakey_path(name);
    if (full.empty()) {
        error("Unable to save key file");
        return;
    }
    FileSpec spec;
    if (fsspecfrompath(full, &spec) == noErr && fsspecexists(spec)) {
        char question[1100];
        std::snprintf(question, sizeof question, "Overwrite existing file %.*s?", 1024, name);
        if (queryok(question, nullptr) != 1)
            return;
    }
    char phrase[256] = {0};
    int32_t answer = querynewpassword(newphraseprompt, phrase);
    phrase[255] = 0;
    if (answer < 0) {
        smemclr(phrase, sizeof phrase);
        return;
    }
    if (answer == 0 && !phrase[0] &&
        queryok("Are you sure you want to save this key without a passphrase to protect it?", nullptr) != 1)
        return;
    // An empty phrase is passed as null.
    int32_t saved = saversakey(name, &state->key, phrase[0] && answer == 0 ? phrase : nullptr);
    smemclr(phrase, sizeof phrase);
    if (saved < 0) {
        error("Unable to save key file");
        return;
    }
    // The result of a successful save also tells whether the file is encrypted, and showpath reads
    // it from here.
    state->enciphered = saved;
    // A failure here is only reported. The private key is already on disk, so the path is still
    // updated.
    if (saversapublickey(name, &state->key) < 1)
        error("Unable to save public key file");
    path = name;
    showpath(d, path);
}

} // namespace

// Owns state for the life of the dialog. Returns 0 after OK and 1 after Cancel, or -1 when there
// is no memory for the state.
int32_t sshkeymanage()
{
    state = static_cast<KeyManageState*>(safemalloc(1, sizeof(KeyManageState)));
    if (!state)
        return -1;
    // The key's pointers must be null before the first load, since sshkeydload frees the old key
    // before storing the new one.
    std::memset(state, 0, sizeof *state);
    Modal m;
    if (!modalbegin(m, kKeyManageTemplate, nullptr)) {
        safefree(state);
        state = nullptr;
        return 0;
    }
    WindowPtr d = m.d;
    setwrefcon(d, const_cast<HelpRecord*>(&sshkeymanagehelp));
    setdialogcancelitem(d, kCancel);
    std::string path = "identity";
    if (!invalidconn(emdp) && emdp->settings.keyfilepath[0]) {
        // strnlen keeps the read inside the settings field even if it has no closing zero.
        path.assign(emdp->settings.keyfilepath, strnlen(emdp->settings.keyfilepath, sizeof emdp->settings.keyfilepath));
        sshkeydload(d, path.c_str());
    }
    showpath(d, path);
    if (!state->keypresent)
        offditem(d, kSaveKey);
    drawdialog(d);

    int16_t item = 0;
    for (;;) {
        runmodaldialog(alfilter_proc, &item);
        if (item > kCancel && wantshelp(d, item))
            continue;
        // OK and Cancel both just leave the loop. Loading, generating and saving have already
        // taken effect, so Cancel undoes none of them.
        if (item <= kCancel)
            break;
        switch (item) {
        case kHelp:
            helpdialog(sshkeymanagehelp.title, nullptr, nullptr, sshkeymanagehelp.textid, d, nullptr);
            break;
        case kLoadKey: {
            FileDialogReply reply;
            reply.vref = securevol;
            reply.parid = securedir;
            if (querygetfile(&reply, -1, nullptr) == 1 && reply.good) {
                std::string chosen(reinterpret_cast<const char*>(reply.name + 1), reply.name[0]);
                // A file in the Security folder is known by its bare name; one from elsewhere
                // needs its full path.
                if (reply.vref != securevol || reply.parid != securedir) {
                    FileSpec spec;
                    spec.vref = reply.vref;
                    spec.parid = reply.parid;
                    std::memcpy(spec.name, reply.name, sizeof spec.name);
                    chosen = pathfromfsspec(spec);
                }
                // A file that is no key says so there; a cancelled passphrase says nothing.
                if (sshkeydload(d, chosen.c_str())) {
                    path = chosen;
                    onditem(d, kSaveKey);
                    showpath(d, path);
                }
            }
            break;
        }
        case kGenerateKey:
            if (sshrsakeygen() != 0 || !state->keypresent) {
                setitem(d, kKeyFileLine, "No Key present in dialog for save");
                if (!state->keypresent)
                    offditem(d, kSaveKey);
            } else {
                setitem(d, kKeyFileLine, "New Key, not yet saved");
                onditem(d, kSaveKey);
            }
            // Runs after either outcome, so the public line and fingerprint match the key now
            // held, or are emptied when there is none.
            setupbigedit(d, state->keypresent ? &state->key : nullptr);
            break;
        case kSaveKey:
            if (state->keypresent)
                savekey(d, path);
            break;
        default:
            break;
        }
    }
    // The key's numbers are freed before the record that points to them.
    freersakey(&state->key);
    safefree(state);
    state = nullptr;
    modalend(m);
    return item == kOK ? 0 : 1;
}
