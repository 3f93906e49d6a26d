// Bodies of dialog operations called before the dialogs exist.
#include "dialogs/dialogs.h"

#include <cstdio>

// ---- docs (passwords, URLs, AppleEvents, quit) ----
#include "config/settingsfile.h"
#include "core/session.h"
#include "dialogs/pending.h"

#include <cstring>

// The questions still pending here ask the hook that tests set (the real
// questions in alerts.cpp ask it too before they show anything).
static int32_t askhook(const char* dialog, const char* prompt, char* text, size_t cap, int32_t cancel)
{
    return dialoganswerhook ? dialoganswerhook(dialog, prompt ? prompt : "", text, cap) : cancel;
}

// ---- end docs ----

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "dialogs/dialogs.h"

// ---- end conn ----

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

// ---- dialogs (menus and dialogs) ----
uint8_t fstring[32768];
WindowPtr FTdialog;                      // pending: the transfer progress dialog
void setprintconf() {}                   // pending: Printing settings dialog
void set3270conf() {}                    // pending: 3270 settings dialog
void setzconf() {}                       // pending: Transfer settings dialog
void setzproto() {}                      // pending: ZModem settings dialog
void setscpconf() {}                     // pending: SCP settings dialog
void setindfileconf() {}                 // pending: IND$FILE settings dialog
// ---- end dialogs ----
