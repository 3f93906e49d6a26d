// Bodies of dialog operations called before the dialogs exist.
#include "dialogs/dialogs.h"

#include <cstdio>

// --- config ---
void errornumber(char* text, int32_t number) // pending: errornumber
{
    std::fprintf(stderr, "Quorvel: %s:  %d\n", text, int(number));
}
void setconfchanged(SessionRecord*, int16_t) {} // pending: setconfchanged
// --- end config ---

// ---- docs (passwords, URLs, AppleEvents, quit) ----
#include "config/settingsfile.h"
#include "core/session.h"
#include "dialogs/pending.h"

#include <cstring>

DialogAnswerHook dialoganswerhook = nullptr;

static int32_t askhook(const char* dialog, const char* prompt, char* text, size_t cap, int32_t cancel)
{
    return dialoganswerhook ? dialoganswerhook(dialog, prompt ? prompt : "", text, cap) : cancel;
}

static const char* sessiontitle(SessionRecord* s, char* buf, size_t cap)
{
    ptocstr(s && s->name ? hptr(s->name) : nullptr, buf, cap);
    return buf;
}

int32_t queryok(const char* prompt, WindowPtr) // pending: queryok
{
    return askhook("queryok", prompt, nullptr, 0, 0);
}
int32_t querytext(const char* prompt, char* answer, WindowPtr, int16_t) // pending: querytext
{
    return askhook("querytext", prompt, answer, 256, 1);
}
int32_t querycloseconn(SessionRecord* s) // pending: querycloseconn
{
    if (!s || !s->connected || s->fromurl)
        return 0;
    if (s->settings.requirehostclose) {
        char text[] = "This session is configured so that you must log out from the host to close the session";
        error(text);
        return 1;
    }
    char title[256];
    return askhook("querycloseconn", sessiontitle(s, title, sizeof title), nullptr, 0, 0);
}
int32_t queryconfchange(SessionRecord* s) // pending: queryconfchange
{
    if (!s || s->fromurl || !s->unsaved || s->kind == 4 || s->kind == 5)
        return 0;
    char title[256];
    return askhook("queryconfchange", sessiontitle(s, title, sizeof title), nullptr, 0, -1);
}
int32_t queryeditchange(SessionRecord* s) // pending: queryeditchange
{
    if (!s || s->fromurl || !s->settings.editchanged)
        return 0;
    char title[256];
    return askhook("queryeditchange", sessiontitle(s, title, sizeof title), nullptr, 0, -1);
}
// ---- end docs ----

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "dialogs/dialogs.h"

int32_t queryclosewind(SessionRecord*) { return 0; }   // pending: ask whether to close the window
int32_t queryserclose(SessionRecord*) { return 0; }    // pending: ask to take a serial port
void versiondialog(const char*) {}                     // pending: new-version dialog
// ---- end conn ----

// ---- keys (key translation and the action machinery) ----
// ---- end keys ----

// ---- ssh2 (the SSH-2 engine) ----
// pending: the password, user-name and host-key dialogs.  Until they are
// built a script answers them; without one they answer as a dialog whose
// template is missing would (Cancel, or the key refused).
int32_t (*queryusername_script)(const char*, char*) = nullptr;
int32_t (*queryuserpassword_script)(const char*, char*, char*) = nullptr;
int32_t (*querynewpassword_script)(const char*, char*) = nullptr;
int32_t (*get_userpass_input_script)(PromptList*) = nullptr;
int32_t (*queryhostkey_script)(int16_t, const char*) = nullptr;

int32_t queryusername(const char* prompt, char* name) // pending: user-name dialog
{
    return queryusername_script ? queryusername_script(prompt, name) : 1;
}
int32_t queryuserpassword(const char* prompt, char* user, char* password) // pending: password dialog
{
    password[0] = 0;
    return queryuserpassword_script ? queryuserpassword_script(prompt, user, password) : 1;
}
int32_t querynewpassword(const char* prompt, char* buffer) // pending: new-password dialog
{
    buffer[0] = 0;
    return querynewpassword_script ? querynewpassword_script(prompt, buffer)
                                   : askhook("querynewpassword", prompt, buffer, 256, -1);
}
int32_t get_userpass_input(PromptList* prompts) // pending: keyboard-interactive dialog
{
    return get_userpass_input_script ? get_userpass_input_script(prompts) : 0;
}
int32_t querynewkey(char* fingerprint) // pending: new host-key question
{
    return queryhostkey_script ? queryhostkey_script(0, fingerprint) : -1;
}
int32_t querychangedkey(char* fingerprint) // pending: changed host-key question
{
    return queryhostkey_script ? queryhostkey_script(1, fingerprint) : -1;
}
// ---- end ssh2 ----


// ---- scroll (selection and scrollback) ----
WindowPtr countdial, finddial, fkeydial; // pending: the count, find and function-key palettes
// ---- end scroll ----
// ---- dialogs (menus and dialogs) ----
uint8_t fstring[32768];
// ---- end dialogs ----
