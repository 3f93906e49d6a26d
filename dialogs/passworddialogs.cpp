// The password and user-name dialogs: the user name alone, the user name
// with a password, a new password typed twice, the answers to a server's
// keyboard-interactive prompts, and the session dialog's password field.
// A typed password never reaches a field: the field shows a bullet for each
// character while the characters go to the caller's buffer.
#include "dialogs/dialogs.h"

#include "config/passwords.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/modal.h"
#include "dialogs/answerhook.h"
#include "dialogs/items.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/qd.h"
#include "platform/resources.h"
#include "platform/textedit.h"
#include "ssh/sshhelpers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

int32_t (*queryusername_script)(const char*, char*) = nullptr;
int32_t (*queryuserpassword_script)(const char*, char*, char*) = nullptr;
int32_t (*querynewpassword_script)(const char*, char*) = nullptr;
int32_t (*get_userpass_input_script)(PromptList*) = nullptr;

char pwstore[256];
int16_t pwcount, pwpos;
uint16_t passwordchanged;
int16_t passwordtype;

namespace {

// The items of the user name, log in and new password dialogs.
enum : int16_t {
    kOK = 1,
    kCancel,
    kPrompt,
    kUserField = 5,
    kNewPasswordField = 5,
    kPasswordField = 7,
    kAgainField = 7,
    kUseMasterKey = 8,
};

// The prompts dialog's own items above the prompts.
enum : int16_t { kPromptsSession = 1, kPromptsInstruction, kPromptsTitle, kPromptsUser = 6 };

// The session dialog's password row.
enum : int16_t { kSessionPassword = 17, kSessionPasswordLabel = 44, kSessionMacroPassword = 45 };

// The password fields of the dialog that is up: the field item and the
// buffer its characters go to.  The password mode follows the focus.
struct PasswordField {
    int16_t item;
    char* buffer;
    int16_t capacity;
};

struct PasswordFields {
    std::vector<PasswordField> fields;
    int16_t focus = -1; // the field the mode was last set for
};
PasswordFields pwfields;

// The password globals and the fields of the dialog under this one, put back on return.
struct PasswordModeScope {
    SavedPasswordMode saved;
    PasswordFields outer;
    PasswordModeScope() : outer(pwfields) { pwfields = PasswordFields{}; }
    ~PasswordModeScope() { pwfields = outer; }
};

void addfield(int16_t item, char* buffer, size_t size)
{
    pwfields.fields.push_back({item, buffer, int16_t(std::min<size_t>(size - 1, 255))});
}

// Turns the password mode on for a password field with the focus, off elsewhere.
void followfocus(WindowPtr d)
{
    int16_t focus = getdialogkeyboardfocus(d);
    if (focus == pwfields.focus)
        return;
    pwfields.focus = focus;
    alfilterpassword = 0;
    passworddest = nullptr;
    passwordcount = passwordpos = 0;
    for (const PasswordField& f : pwfields.fields)
        if (f.item == focus) {
            TEHandle te = getdialogitemte(d, focus);
            alfilterpassword = 1;
            passworddest = f.buffer;
            passwordcapacity = f.capacity;
            // The field shows one bullet for each character of the buffer.
            passwordcount = int16_t(strnlen(f.buffer, size_t(f.capacity)));
            passwordpos = int16_t(te ? std::clamp<int32_t>(te->selstart, 0, passwordcount) : passwordcount);
        }
}

int32_t fieldsfilter(WindowPtr d, EventRecord* ev, int16_t* item)
{
    followfocus(d);
    return passwordfilter_proc(d, ev, item);
}

void copyitem(WindowPtr d, int16_t item, char* out, size_t size)
{
    Str255 t;
    getdialogitemtext(d, item, t);
    size_t n = std::min<size_t>(t[0], size - 1);
    std::memcpy(out, t + 1, n);
    out[n] = 0;
}

void promptsessionname(char* out, size_t size)
{
    out[0] = 0;
    SessionRecord* s = emdp;
    if (s && s->name && gethandlesize(s->name) > 0) {
        const uint8_t* p = hptr(s->name);
        size_t n = std::min<size_t>({p[0], gethandlesize(s->name) - 1, size - 1});
        std::memcpy(out, p + 1, n);
        out[n] = 0;
    }
}

// Appends an item list below the dialog's items and grows the window to take it.
bool appendlist(WindowPtr d, int16_t id, int16_t* bottom)
{
    Handle h = getresource(fourcc("DITL"), id);
    std::vector<DialogItemTemplate> items;
    if (!h || !decodeditl(h->bytes.data(), h->bytes.size(), &items) || items.empty())
        return false;
    if (countditems(d) + int(items.size()) > kMaxDialogItems)
        return false;
    int16_t height = 0;
    for (DialogItemTemplate& t : items) {
        height = std::max(height, t.bounds.bottom);
        t.bounds.top = int16_t(t.bounds.top + *bottom);
        t.bounds.bottom = int16_t(t.bounds.bottom + *bottom);
    }
    appenddialogitems(d, items);
    *bottom = int16_t(*bottom + height);
    Rect r;
    getportbounds(getwindowport(d), &r);
    sizewindow(d, int16_t(r.right - r.left), *bottom, true);
    return true;
}

} // namespace

// ---- The user name ----

int32_t queryusername(const char* prompt, char* name)
{
    if (queryusername_script)
        return queryusername_script(prompt, name);
    if (chkbackground() == 1)
        return 1;
    Modal m;
    if (!modalbegin(m, 4036, &okrect))
        return 1;
    PasswordModeScope mode;
    alfilterpassword = 0;
    setitem(m.d, kPrompt, prompt);
    setdialogcancelitem(m.d, kCancel);
    setdialogitemlimit(m.d, kUserField, 255);
    if (name[0])
        setitem(m.d, kUserField, name);
    selectdialogitemtext(m.d, kUserField, 0, 255);
    int16_t item = modalloop(fieldsfilter, {kOK, kCancel});
    if (item == kOK)
        copyitem(m.d, kUserField, name, 256);
    modalend(m);
    return item == kOK ? 0 : 1;
}

// ---- The user name and password ----

int32_t queryuserpassword(const char* prompt, char* user, char* password)
{
    wipe(password, strnlen(password, 256));
    if (queryuserpassword_script)
        return queryuserpassword_script(prompt, user, password);
    if (chkbackground() == 1)
        return 1;
    Modal m;
    // No dialog means no password was typed: that is a cancel, never an empty password sent.
    if (!modalbegin(m, 4024, &okrect))
        return 1;
    PasswordModeScope mode;
    setitem(m.d, kPrompt, prompt);
    setdialogcancelitem(m.d, kCancel);
    setdialogitemlimit(m.d, kUserField, 255);
    setdialogitemlimit(m.d, kPasswordField, 255);
    addfield(kPasswordField, password, 256);
    if (user[0]) {
        setitem(m.d, kUserField, user);
        selectdialogitemtext(m.d, kPasswordField, 0, 0);
    } else {
        selectdialogitemtext(m.d, kUserField, 0, 0);
    }
    int16_t item = modalloop(fieldsfilter, {kOK, kCancel});
    if (item == kOK)
        copyitem(m.d, kUserField, user, 256);
    else
        wipe(password, 256);
    modalend(m);
    return item == kOK ? 0 : 1;
}

// ---- A new password, typed twice ----

int32_t querynewpassword(const char* prompt, char* result)
{
    result[0] = 0;
    if (querynewpassword_script)
        return querynewpassword_script(prompt, result);
    if (dialoganswerhook)
        return dialoganswerhook("querynewpassword", prompt ? prompt : "", result, 256);
    if (chkbackground() == 1)
        return -1;
    Modal m;
    if (!modalbegin(m, 4030, &okrect))
        return -1;
    PasswordModeScope mode;
    char first[256] = {0}, again[256] = {0};
    setitem(m.d, kPrompt, prompt);
    setdialogcancelitem(m.d, kCancel);
    setdialogitemlimit(m.d, kNewPasswordField, 255);
    setdialogitemlimit(m.d, kAgainField, 255);
    if (!usempw5)
        offditem(m.d, kUseMasterKey);
    addfield(kNewPasswordField, first, sizeof first);
    addfield(kAgainField, again, sizeof again);
    selectdialogitemtext(m.d, kNewPasswordField, 0, 0);
    int16_t item;
    for (;;) {
        item = modalloop(fieldsfilter, {kOK, kCancel, kUseMasterKey});
        if (item == kUseMasterKey && !usempw5)
            continue;
        if (item != kOK)
            break;
        if (std::strcmp(first, again) == 0) {
            std::memcpy(result, first, sizeof first);
            break;
        }
        error("The two passwords do not match");
    }
    wipe(first, sizeof first);
    wipe(again, sizeof again);
    modalend(m);
    return item == kOK ? 0 : item == kUseMasterKey ? 1 : -1;
}

// ---- The keyboard-interactive prompts ----

namespace {

constexpr int16_t kPromptFirst = 7; // item of prompt k: 7 + 6k text, 8 + 6k answer, 9 + 6k check box
constexpr int16_t kPromptItems = 6;

struct PromptDialog {
    PromptList* prompts = nullptr;
    size_t shown = 0; // prompts that got their items
    int16_t ok = 0, cancel = 0;
};
PromptDialog promptdialog;

int16_t answeritem(size_t k)
{
    return int16_t(kPromptFirst + 1 + kPromptItems * int(k));
}

// The prompt whose item this is (text, answer or check box), or -1.
int32_t promptof(int16_t item, int16_t offset)
{
    int32_t i = item - kPromptFirst - offset;
    if (i < 0 || i % kPromptItems || size_t(i / kPromptItems) >= promptdialog.shown)
        return -1;
    return i / kPromptItems;
}

int32_t promptsfilter(WindowPtr d, EventRecord* ev, int16_t* item)
{
    followfocus(d);
    bool key = ev->what == keyDown || ev->what == autoKey;
    uint8_t c = uint8_t(ev->message & charCodeMask);
    bool moves = c == '\t' || c == '\r' || c == 3 || (c >= kTELeftArrow && c <= kTEDownArrow);
    if (key && !(ev->modifiers & cmdKey) && !moves) {
        // An answer typed by hand replaces the saved password.
        int32_t k = promptof(getdialogkeyboardfocus(d), 1);
        if (k >= 0 && promptdialog.prompts->prompts[k]->usesaved) {
            promptdialog.prompts->prompts[k]->usesaved = 0;
            SetCheck(d, int16_t(answeritem(size_t(k)) + 1), 0);
        }
    }
    int32_t taken = passwordfilter_proc(d, ev, item);
    // Return and Enter answer with OK, Command-period with Cancel, whatever the items.
    if (taken && *item == kOK)
        *item = promptdialog.ok;
    else if (taken && *item == kCancel)
        *item = promptdialog.cancel;
    return taken;
}

} // namespace

int32_t get_userpass_input(PromptList* p)
{
    for (size_t i = 0; i < p->n_prompts; i++)
        wipe(p->prompts[i]->result, p->prompts[i]->result_size);
    if (get_userpass_input_script)
        return get_userpass_input_script(p);
    if (chkbackground() == 1)
        return 0;
    Modal m;
    // No dialog, no answers: the login is cancelled rather than answered with nothing.
    if (!modalbegin(m, 4033, &okrect))
        return 0;
    PasswordModeScope mode;
    PromptDialog outer = promptdialog;
    promptdialog = PromptDialog{p};
    SessionRecord* s = emdp;
    char text[256];
    promptsessionname(text, sizeof text);
    setitem(m.d, kPromptsSession, text);
    setitem(m.d, kPromptsUser, s ? s->settings.username : "");
    setitem(m.d, kPromptsTitle, p->name ? p->name : "");
    if (p->instruction)
        setitem(m.d, kPromptsInstruction, p->instruction);
    Rect r;
    getportbounds(getwindowport(m.d), &r);
    int16_t bottom = int16_t(r.bottom - r.top);
    for (size_t k = 0; k < p->n_prompts; k++) {
        if (!appendlist(m.d, 4034, &bottom))
            break;
        Prompt* pr = p->prompts[k];
        setitem(m.d, int16_t(answeritem(k) - 1), pr->prompt ? pr->prompt : "");
        setdialogitemlimit(m.d, answeritem(k), int32_t(std::min<size_t>(pr->result_size - 1, 255)));
        if (!pr->echo)
            addfield(answeritem(k), pr->result, pr->result_size);
        promptdialog.shown = k + 1;
    }
    bool saved = s && s->settings.sshautologin && s->settings.autologinpassword[0] == kPasswordEnciphered;
    for (size_t k = 0; k < promptdialog.shown; k++)
        if (!saved || k > 0)
            hidedialogitem(m.d, int16_t(answeritem(k) + 1)); // only the first prompt can take the saved password
    if (promptdialog.shown && saved) {
        p->prompts[0]->usesaved = 1;
        SetCheck(m.d, int16_t(answeritem(0) + 1), 1);
    }
    alfilter_nocut = 0;
    int16_t buttons = int16_t(countditems(m.d) + 1);
    if (!appendlist(m.d, 4035, &bottom)) {
        promptdialog = outer;
        modalend(m);
        return 0;
    }
    promptdialog.ok = buttons;
    promptdialog.cancel = int16_t(buttons + 1);
    setdefaultbutton(m.d, buttons);
    setdialogdefaultitem(m.d, buttons);
    setdialogcancelitem(m.d, promptdialog.cancel);
    getdialogitem(m.d, buttons, nullptr, nullptr, &okrect);
    if (promptdialog.shown)
        selectdialogitemtext(m.d, answeritem(0), 0, 0);
    int16_t item = 0;
    for (;;) {
        runmodaldialog(promptsfilter, &item);
        if (item < 0 || item == promptdialog.ok || item == promptdialog.cancel)
            break;
        int32_t k = promptof(item, 2);
        if (k >= 0) {
            Prompt* pr = p->prompts[k];
            pr->usesaved = !pr->usesaved;
            SetCheck(m.d, item, int16_t(pr->usesaved));
        }
    }
    int32_t answered = item == promptdialog.ok ? 1 : 0;
    if (answered) {
        for (size_t k = 0; k < p->n_prompts; k++) {
            Prompt* pr = p->prompts[k];
            if (k >= promptdialog.shown) {
                pr->result_len = 0;
                continue;
            }
            if (pr->echo)
                copyitem(m.d, answeritem(k), pr->result, pr->result_size);
            pr->result_len = strnlen(pr->result, pr->result_size);
        }
    } else {
        for (size_t i = 0; i < p->n_prompts; i++)
            wipe(p->prompts[i]->result, p->prompts[i]->result_size);
    }
    promptdialog = outer;
    modalend(m);
    return answered;
}

// ---- The session dialog's password field ----

void updatepasswordfield(WindowPtr dialog, SessionRecord* s, uint8_t** slot, int16_t kind, int16_t authenticate,
                         int16_t type)
{
    updatepasswordfield(dialog, s->settings.autologinpassword, s->settings.macropassword, slot, kind, authenticate,
                        type);
}

void updatepasswordfield(WindowPtr dialog, uint8_t* autologinslot, uint8_t* macroslot, uint8_t** slot, int16_t kind,
                         int16_t authenticate, int16_t type)
{
    bool autologin = kind == kConnSsh || (kind == kConnTelnet && authenticate);
    const uint8_t auto_[] = {6, '(', 'A', 'u', 't', 'o', ')'};
    const uint8_t macro[] = {7, '(', 'M', 'a', 'c', 'r', 'o', ')'};
    if (autologin && type == 0) {
        *slot = autologinslot;
        setdialogitemtext(dialog, kSessionPasswordLabel, auto_);
        SetCheck(dialog, kSessionMacroPassword, 0);
        passwordtype = 0;
    } else {
        *slot = macroslot;
        setdialogitemtext(dialog, kSessionPasswordLabel, macro);
        SetCheck(dialog, kSessionMacroPassword, 1);
        passwordtype = 1;
    }
    pwcount = pwpos = 0;
    wipe(pwstore, sizeof pwstore);
    setdialogitemlimit(dialog, kSessionPassword, int32_t(kMaxStoredPassword));
    // A password held in clear in memory shows too, so that OK never drops it.
    if (getpasswordslot(*slot, pwstore, sizeof pwstore) != 1) {
        wipe(pwstore, sizeof pwstore);
        setitem(dialog, kSessionPassword, "");
        return;
    }
    pwcount = int16_t(strnlen(pwstore, kMaxStoredPassword));
    pwstore[pwcount] = 0;
    std::string bullets = std::string(size_t(pwcount), char(kTEBullet));
    setitem(dialog, kSessionPassword, bullets.c_str());
}

void updatepassword(uint8_t* slot)
{
    pwcount = std::clamp<int16_t>(pwcount, 0, int16_t(kMaxStoredPassword));
    pwstore[pwcount] = 0;
    if (setpasswordslot(slot, pwstore) != 0) {
        error("The password could not be stored");
        return;
    }
    passwordchanged = 0;
}

void clearpasswordstore()
{
    wipe(pwstore, sizeof pwstore);
    pwcount = pwpos = 0;
    passwordchanged = 0;
}

// The SSH login: the user name alone when no password is asked for.
static int32_t sshlogin(const char* prompt, char* user, char* password)
{
    return password ? queryuserpassword(prompt, user, password) : queryusername(prompt, user);
}

const SshPrompts dialog_sshprompts = {
    .loginasked = sshlogin,
    .responsesasked = get_userpass_input,
    .hostkeyunknown = queryhostkey,
};
