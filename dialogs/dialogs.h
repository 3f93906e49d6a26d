// Settings and query dialogs: what the rest of the program calls.
#pragma once
#include "platform/memory.h"
#include "platform/windows.h"
#include "terminal/match.h"

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <string>

struct SessionRecord;
struct SerialBlock;
struct TERec;

// What the dialogs tell the action queue and key translation above them,
// defined by actions/ (act_dialogcalls): a settings change picked a key
// mode (keymodechosen: 0 VT, 1 3270, 2 5250, 9 alternate, n RIZI set n - 2).
struct DialogActions {
    void (*keymodechosen)(int16_t mode);
};
extern DialogActions dialog_actions;

// Alerts.  The text (at most 255 characters shown) is copied; the caller's
// buffer is never changed.  -1 when nothing was shown.
int32_t error(const char* text);
int32_t stoperror(const char* text);
int32_t errorstr(const char* text1, const char* text2);
int32_t errornumber(const char* text, int32_t number);
// 1 OK, 2 Cancel, 0 do not show again; -1 when not shown.
int32_t errornorepeat(const char* text);
// Set while a modal alert shows; a second one only beeps.
extern uint16_t inerror;
// Set when a filter copied or cut dialog text to the scrap.
// Password mode of the filters: typed characters go to passworddest (a
// zero-terminated buffer of passwordcapacity + 1 bytes), the field shows bullets.
extern uint16_t alfilterpassword;
extern char* passworddest;
extern int16_t passwordcount, passwordpos, passwordcapacity;
// Set while the text shown in a field must not change (the cryptography notice).
extern uint16_t alfilter_nocut;
extern Rect okrect, errorokrect;
// Activates or deactivates every control of a window.
void windactivate(WindowPtr w, int16_t on);
// Writes a handle's bytes over a file's data fork; 0, or -1 when it cannot be opened.
int32_t savehandleinFSP(Handle h, const struct FileSpec* file);
struct FileDialogReply;
void MySFGetFile(int16_t position, const void* unused, int16_t typecount, const OSType* types, FileDialogReply* reply);
void MySFPutFile(int16_t position, const uint8_t* prompt, const uint8_t* name, FileDialogReply* reply);
int32_t queryexportwarning();

// Questions.
int32_t queryok(const char* prompt, WindowPtr w);
int32_t querytext(const char* prompt, char* answer, WindowPtr w, int16_t masked);
int32_t querynewpassword(const char* prompt, char* buffer);
// Whether the running macro goes on: 1 it does, 0 Stop was chosen (the caller
// stops it), -1 the question could not be shown.
int32_t querymacrocancel(const char* prompt, WindowPtr w);
int32_t querynewconf(int16_t ask);
int32_t queryconfchange(SessionRecord* s);
// Asks whether a changed text window's text is saved before it goes: -1
// cancelled, 0 nothing to save (not changed, or Don't Save: the changed mark
// goes), 1 Save chosen (the caller saves it, textwin's querytextsave).
int32_t queryeditchange(SessionRecord* s);
int32_t querycloseconn(SessionRecord* s);
int32_t queryabortconn(SessionRecord* s);
int32_t queryserclose(SessionRecord* s);
// Another session holds the serial port block b would open: it is asked
// whether it may close (queryserclose), then closed, and its port with it
// when a close macro kept the port open; the session current before stays
// current.  false when the holder keeps the port.
bool serialportfree(SerialBlock* b);
// Saves s's document as a file of type filetype: where it was saved before,
// or (ask, or a document never saved) where the save chooser is told, which
// starts in the Sessions folder for one never saved; saved under another
// name or in another folder, its window takes the new name.  0 saved, -1
// cancelled or not written.
int32_t saveconfig(SessionRecord* s, OSType filetype, int ask);

// SSH logins: the user name (256-byte buffer) alone or with the password
// (0 OK, 1 Cancel), the keyboard-interactive prompts (1 answered, 0 cancelled),
// and a new or changed host key (0 refuse, 1 accept once, 2 accept and
// remember, -1 when it cannot be asked).
struct PromptList;
int32_t queryusername(const char* prompt, char* name);
int32_t queryuserpassword(const char* prompt, char* user, char* password);
int32_t get_userpass_input(PromptList* prompts);
int32_t querynewkey(char* fingerprint);
int32_t querychangedkey(char* fingerprint);
// The one or the other by `changed` (0 new, 1 changed).
int32_t queryhostkey(int16_t changed, char* fingerprint);
// A script can answer these dialogs in place of the person (tests): each
// hook, when set, gives the dialog's answer and the dialog is not shown.
extern int32_t (*queryusername_script)(const char* prompt, char* name);
extern int32_t (*queryuserpassword_script)(const char* prompt, char* user, char* password);
extern int32_t (*querynewpassword_script)(const char* prompt, char* buffer);
extern int32_t (*get_userpass_input_script)(PromptList* prompts);
extern int32_t (*queryhostkey_script)(int16_t changed, const char* fingerprint);

// Session and settings dialogs.
int32_t namewindow(int16_t flag);
void updatepassword(uint8_t* slot);
void setwindconf();
void setvtconf();
void set3270conf();
void setcontrolconf();
void setprintconf();
void setzconf();
void setzproto();
// The Transfer and ZModem settings dialogs' handlers.
void setzconfupdate();
void setzconfsetitem(int16_t item);
void setzconfdispose(struct ModelessDialogRecord* r);
void setzprotoupdate();
void setzprotosetitem(int16_t item);
void setzprotodispose(struct ModelessDialogRecord* r);
// Lets the user choose the session's download folder and stores its path
// ('str ' 128); false when cancelled.
bool choosedownloadfolder(SessionRecord* s);
// Sets the XMODEM settings of the key session (CRC, block mode below 3, batch
// below 3, a timeout not negative), marking it changed only for real changes; 0.
int32_t XYModemSetup(int16_t crc, int16_t block, int16_t batch, int32_t timeout);
// The IND$FILE transfer dialog's window (transfer/transferdialogs.h), which
// the modeless filter serves apart: Tab into one of its names sets
// pc3270tabbed, read once by the dialog's item handler, and control keys beep.
extern WindowPtr pc3270dial;
extern int16_t pc3270tabbed;
void setscpconf();
void setindfileconf();
void setcolorconf();
void setibmkeyconf();
void setvtkeyconf();
void setglobalconf();
// The application's Preferences command: the settings dialog shown, else Global.
void openpreferences();
int32_t telnetconfig(const uint8_t* name);
int32_t sshconfig(const uint8_t* name);
void setvtconfupdate();
void set3270confupdate();
extern WindowPtr vtdial, ibm3270dial, olddial;
// 1 when the item is a field that takes digits only.
int32_t testdigit(WindowPtr dialog, int16_t item);
void setcolorconfupdate();
void setvtkeyconfupdate();
void setibmkeyconfupdate();
void versiondialog(const char* text);

// Palettes, find and help.
// The help folder (the menus set it when they find it).
extern int16_t helpvol;
extern int32_t helpdir;
// Opens the help document and has it searched for the topic (after the
// prefix of the modifiers held); -1 when the search was queued.
int32_t helpattopic(const char* prefix, const char* topic);
// The search text of help: `format` (with %s for the prefix and %s for the
// label) over the label, leading blanks skipped and cut at two blanks.
void helpsearchtext(const char* prefix, const uint8_t* text, const char* format, uint8_t* out, size_t cap);
extern WindowPtr countdial;
// Shows a help text ('TEXT' textid) beside w, or edits a text handle or a
// text file (centred over w); search is a text to show selected.  The item
// that closed it; 0 when the help text is missing, -1 when nothing could
// be shown.
int32_t helpdialog(const char* title, Handle text, const struct FileSpec* file, int16_t textid, WindowPtr w,
                   const char* search);
// The help record a dialog window's reference constant points at.
struct HelpRecord {
    const char* title;
    int16_t textid;
};
extern const HelpRecord namewindowhelp, sshconfighelp, sshkeymanagehelp, sshrsakeygenhelp, telnetconfighelp;
int32_t wantshelp(WindowPtr dialog, int16_t item);
WindowPtr myGetNewDialog(int16_t id, void* storage, WindowPtr behind);

// Splash and tips.
void copynotice();
void splashwindclose();
// A question that comes up closes a splash still showing: it would stand behind it.
void splashgiveway();
// A tip (length 0: one line at h, v) or a text window: shown for timeout
// ticks or until clicked; 120 leaves it up for fillwindclose (short mode,
// answers 0); 0 pages through the text with clicks.  -1 when no window.
int32_t fillwindow(int16_t id, const char* text, int32_t length, int16_t font, int16_t size, int32_t timeout, int16_t h,
                   int16_t v);
void fillwindclose();
extern WindowPtr helpwind;

extern WindowPtr FTdialog;

// Toolbox callbacks that uppinit hands over: modal filters (non-zero when the
// event was taken, with the item hit), user items and the help text's scroll action.
struct ControlRecord;
using ControlHandle = ControlRecord*;
struct EventRecord;
int32_t passwordfilter_proc(WindowPtr dialog, EventRecord* event, int16_t* item);
int32_t alfilter_proc(WindowPtr dialog, EventRecord* event, int16_t* item);
int32_t nmwindowfilter_proc(WindowPtr dialog, EventRecord* event, int16_t* item);
int32_t errorfilter_proc(WindowPtr dialog, EventRecord* event, int16_t* item);
void DrawKeyProgressBox_proc(WindowPtr dialog, int16_t item);
void DrawPopUp_proc(WindowPtr dialog, int16_t item);
void TEScrollAction_proc(ControlHandle control, int16_t part);

// A row of the session dialog's pop-up menus (the serial-port pop-up is filled by buildserialmenu).
struct PopupDesc;

// ---- The modal pattern, for the option and new-version dialogs ----
// What a modal dialog saves, shows and puts back: modalbegin makes template
// id the front dialog (false when it is missing), with item 1 the default
// (its rectangle in *ring when asked); modalend disposes of it and restores
// the port, `modaldialog` and the window whose controls it deactivated.
struct Modal {
    uint16_t savedmodal = 0;
    GrafPtr savedport = nullptr;
    WindowPtr savedportwindow = nullptr;
    WindowPtr remembered = nullptr;
    WindowPtr d = nullptr;
};
bool modalbegin(Modal& m, int16_t id, Rect* ring);
void modalend(Modal& m);
// Where a modal loop hands an event that is not its dialog's (another window's
// update, the switch to the background, an AppleEvent): the event loop's
// dispatch, which puts itself here before the program starts.
extern uint32_t (*dialogpassevent)(EventRecord* ev, int16_t doupdate);
// Runs the loop until one of the ending items is hit (or the dialog went away: < 0).
int16_t modalloop(int32_t (*filter)(WindowPtr, EventRecord*, int16_t*), std::initializer_list<int16_t> ending);

// ---- Telnet and SSH options, splash and new version ----
// The working copies of the session dialog that the telnet options edit at once.
extern uint8_t oauthenticate, oencrypt;
extern uint16_t oforceconn;
// telnetconfig and sshconfig: 0 after OK, -1 after Cancel or when nothing
// could be shown; the name (length-prefixed, may be null) shows in item 5.
// The key file chooser of the SSH options: 1 with the chosen file's name in
// keyfile, 0 when cancelled, -1 (after an alert) for a file outside the
// Security folder or a name that does not fit.
int32_t sshkeyfilechoose(char* keyfile, size_t cap);
// The key-management dialog: 0 after OK, 1 after Cancel.
int32_t sshkeymanage();
int32_t splashwindow(int32_t ticks);
extern WindowPtr splashwind, versiondial;
void versiondupdate();
int32_t versiondsetitem(int16_t item);
// The release text as the new-version dialog shows it: at most 4 KiB, no control bytes but CR and tab.
size_t versiontextclean(const char* text, char* out, size_t cap);

// ---- setdlga (the settings dialogs) ----
// While windactivate holds a control of an inactive window, a dialog that
// activates or deactivates it changes what the control gets back instead:
// 1 when the control was held.
int32_t windheldhilite(ControlHandle c, int16_t hilite);

// ---- Password, host-key and Kerberos login dialogs ----
// The session dialog's password field (item 17; 44 its kind, 45 the macro
// password switch): the clear text being edited, its count and insertion
// point, whether it was edited, and which slot it shows (0 the automatic
// login, 1 the macro password).
extern char pwstore[256];
extern int16_t pwcount, pwpos;
extern uint16_t passwordchanged;
extern int16_t passwordtype;
// Chooses the slot of s the field edits (the automatic-login slot for SSH,
// or telnet with authentication, when type is 0; else the macro slot) and
// shows its password as bullets.
void updatepasswordfield(WindowPtr dialog, SessionRecord* s, uint8_t** slot, int16_t kind, int16_t authenticate,
                         int16_t type);
// The same over two slots of the caller's own (a dialog's working copies,
// so that Cancel keeps nothing).
void updatepasswordfield(WindowPtr dialog, uint8_t* autologinslot, uint8_t* macroslot, uint8_t** slot, int16_t kind,
                         int16_t authenticate, int16_t type);
// Empties pwstore (the session dialog calls it when it closes).
void clearpasswordstore();
// The Kerberos V5 login: the principal and the password (each at most 99
// characters; password gets size bytes), forwardable and the lifetime in
// minutes (null: no lifetime field).  1 OK, 2 Cancel, -1 when it cannot be shown.
int32_t kerberoslogindialog(char* name, char* password, size_t size, int32_t* forwardable, int32_t* lifetime);
int32_t TwoItemFilter(WindowPtr dialog, EventRecord* event, int16_t* item);
extern const HelpRecord k5loginhelp;

// What config's conf_dialogs slot holds (app/tables.cpp fills it).
struct ConfigDialogs;
extern const ConfigDialogs dialog_confcalls;

// What the SSH engines' ssh_prompts slot holds (app/tables.cpp fills it).
struct SshPrompts;
extern const SshPrompts dialog_sshprompts;
