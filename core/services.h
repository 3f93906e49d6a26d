// What the core calls in the other subsystems.
//
// Each block names the subsystem that owns the operation; as a subsystem's own
// header lands, its block here gives way to an include of that header.
#pragma once
#include "platform/events.h"
#include "platform/qd.h"
#include "platform/memory.h"
#include "platform/windows.h"

#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "ssh/ssh.h"
#include "terminal/line25.h"
#include "terminal/screen.h"
#include "textwin/textwin.h"
#include "tn3270/tn3270.h"
#include "transfer/transfer.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// Platform: the cursor and the system beep.
void showcursor();
void systembeep();
// The window's port becomes the current port.
void setportwindow(WindowPtr w);

// Terminal windows (painting, screen model, scrollback, status line, window service).
// The painter's table of codes it skips (a 3270 session's null code).
extern uint8_t skiparr[256];
uint32_t scrollbacklines(SessionRecord* s);
int32_t scrollclear();
void emgotoline(uint32_t line);
void emalert();
void scrollalert();
int32_t makewind(SessionRecord* s);
int32_t scrinit();
void screen_service();
uint32_t printspoollength(SessionRecord* s);
void InstallDragHandlers(int16_t remove);

// Keyboard, actions and macros.
#include "actions/actions.h"
int32_t ibmmode(int16_t on);

// Connections (socket stream, addresses, transports): the connection code's own headers.
#include "core/connect.h"
#include "core/resolve.h"
#include "core/serial.h"
#include "core/shell.h"
#include "core/socket.h"
#include "core/ssl.h"
#include "core/versioncheck.h"

// Event dispatch and window activation.
extern EventRecord myEvent;
int32_t user_act(int16_t pollonly);
uint32_t eventinit();
void InstallEventHandlers();
// Deactivates the key window before w (or, without w, a dialog) comes to the
// front; -1 when the front window is no live session's.
int32_t emwdeactivate(WindowPtr w);
void emwdisable();
WindowPtr gettopDCwind();
int32_t activatewind(WindowPtr w, int16_t modifiers);
// Closes a session's connection, its windows and its record.
void closesessionwindow(SessionRecord* s);
uint32_t mfswitch(EventRecord* ev);
void postdatanotify();
void clrautokeywait();
uint32_t myGetDblTime();
uint32_t cupdatewait(SessionRecord* s);
extern uint16_t keyinitevent;
extern WindowPtr iconwindow, shieldwindow, hiddenemwindow, hiddentextwindow;
// The application window: shown while no session window is open.
void showappwindow();
void hideappwindow();
void drawappwindow(WindowPtr w);
// The window's close box asks the program to quit.
void requestquit();
void macCMM();
uint32_t chkbackground();
// Set while a key with Command held auto-repeats.
extern uint16_t autokeycommand;
// A key auto-repeats now, and for 60 ticks after its last repeat.
extern uint16_t autokey, autokeypersist;
// The application is in the background; the key window is deactivated.
extern uint16_t mfbackground;
extern uint16_t bkrd_act;
// Set when Internet Config handles Command-clicks in text itself.
extern uint8_t ICETEEpresent;
void evtkeydown();
void evtmousedown();
void evtmodeless();
uint32_t defaultevent(EventRecord* ev, int16_t doupdate);
// The Carbon event handler: 0 when handled, else -9874 (event not handled).
int32_t MainAppEventHandler(void* handlercall, void* event);
// 1 when a key-down for '.' is waiting.
uint32_t user_intr();
void user_cancel(SessionRecord* s);
uint32_t updatewind(WindowPtr w);
// 1 while drawing into the current session must wait for an update.
uint32_t updatewait();
// Clicks in session windows.
void emmousedown(WindowPtr w, int16_t part);
void textmousedown(WindowPtr w, int16_t part);
// A text window's button released inside: 0 "|<<", 1 "<<", 2 ">>" (also while
// held), 4 the count.  Help on a button by its title.
void textwbutton(SessionRecord* s, int16_t button);
int32_t textwbuttonhelp(const char* title);
// Help on a key in the help document; -1 when its search was queued.
int32_t keygethelp(int32_t code);
void exectext();
uint32_t testCMMclick(int16_t withselection);
// Windows: 0 already in front, 2 brought forward, -1 for null.
int32_t selectwindow(WindowPtr w);
uint32_t selectnextwindow(int16_t ignored, int16_t backwards);
SessionRecord* gettopemulator();
WindowPtr gettopmdwind();
void shrinkwindow(SessionRecord* s);
void expandwindow(SessionRecord* s);

// The clipboard between the desk scrap and the text-edit scrap.
// Set: the desk scrap is read again before its next use.
extern uint16_t needscrap;
uint32_t scraptote();
uint32_t tetoscrap(int16_t force);
uint32_t gettextscrap(char** text);
uint32_t ZeroScrap();
int32_t puttextscrap(const char* text, int32_t length);
uint32_t scrapsave();
void scraptranslate(int16_t output);
uint32_t scraprestore();
Handle getbeepscrap();
void releasescrap();
// The clipboard's size of a flavour ('TEXT' only), the handle filled when given.
int32_t GetScrap(Handle h, OSType flavor, int32_t* offset);
uint32_t ZeroScrap();
// The program came back to the front: the clipboard may hold newer text.
void scrapresume();
extern uint16_t textscrapped;
extern Handle scraptemp;

// Telnet.
void tn_init();
int32_t auth_encrypt_init();

// Configuration store and documents.
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
const char* webversionhost();
const char* webversiondata();
#include "config/quit.h"

// Serial lines and the socket layer, as the settings reader uses them.
int32_t getserialconfig();
int32_t setserialconfig();
uint32_t otpresent();

// Text windows.
void showtextwindow(SessionRecord* s);

// Shared between session.cpp and mainloop.cpp.
int32_t freescrollbacks(size_t needed);
