// What the core calls in the other subsystems.
//
// Each block names the subsystem that owns the operation; as a subsystem's own
// header lands, its block here gives way to an include of that header.
#pragma once
#include "platform/events.h"
#include "platform/memory.h"
#include "platform/windows.h"

#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "ssh/ssh.h"
#include "terminal/line25.h"
#include "textwin/textwin.h"
#include "tn3270/tn3270.h"
#include "transfer/transfer.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// Platform: ports, windows, cursor, sound.
void setportwindow(WindowPtr w);
GrafPtr getport();
void setport(GrafPtr port);
WindowPtr frontwindow();
int16_t windowkind(WindowPtr w);
void showcursor();
void systembeep();
void setantialiasing(bool on);

// Terminal windows (painting, screen model, scrollback, status line, window service).
extern uint8_t skiparr[256];
void setcolormask();
void ascii_free();
uint32_t scrollbacklines(SessionRecord* s);
void scrollclear();
void emgotoline(uint32_t line);
void emalert();
void scrollalert();
int32_t makewind(SessionRecord* s);
int32_t scrinit();
void screen_service();
uint32_t printspoollength(SessionRecord* s);
void InstallDragHandlers(int16_t remove);

// Keyboard, actions and macros.
void token_service();
int32_t ibmmode(int16_t on);

// Connections (socket stream, addresses, transports).
int32_t nullputchar(uint8_t c);
int32_t nullputflush();
int32_t resolve_name(const char* host, SessionRecord* s);
void freehostname(SessionRecord* s);
int32_t openconn(SessionRecord* s);
void opn_usr();
int32_t tcp_data_rcvd(SessionRecord* s);
void tcp_upcall();
void ssl_upcall();
void ssh_upcall();
void pty_upcall();
void serial_service();
void serialprint();
extern SessionRecord* serialprintuser;
extern uint8_t printserialdefault;
void mactcp_close(SessionRecord* s);
void mactcp_wrapup(SessionRecord* s);
void pty_close(SessionRecord* s);
void pty_wrapup(SessionRecord* s);
void tcp_release(SessionRecord* s);
void tcpmemoryreclaim(SessionRecord* s);
void closeserport(SessionRecord* s);
void serialinit();
void polltcpconnections();
int32_t tcpopenconn(const char* host, const char* request);

// Event dispatch and window activation.
extern EventRecord myEvent;
int32_t user_act(int16_t pollonly);
uint32_t eventinit();
void InstallEventHandlers();
void emwdeactivate(int16_t all);
WindowPtr gettopDCwind();
void activatewind(WindowPtr w, int16_t modifiers);
void macCMM();
uint32_t chkbackground();

// Telnet.
void tn_init();
int32_t auth_encrypt_init();

// Configuration store and documents.
extern uint8_t autofreescrollbuffers;
extern uint8_t hidetextwindowsall;
extern uint8_t quitonclose;
extern uint8_t drawantialias;
extern uint8_t notifynewquorversion, notifybetaquorversion;
const char* webversionhost();
const char* webversiondata();
void opensettings();
void closesettings();
int32_t getconfig(int16_t fromdocument);
void sethhostname(const char* text, Handle* h, int16_t pascal);
void setwindvols(SessionRecord* s);
void mac_setdownvol();
void openconfiguration();
void openlaunchres();
void openfonts();
void globalconfig();
void macClassicX();
int32_t quitquor(int16_t ask);
// The text of general message n ('STR#' 130), "" when absent.
const char* generalmessage(int16_t n);
// Entry n of 'STR#' 128 (strpascal), "" when absent.
const char* prompttext(int16_t n);
const char* untitledstr();
const char* nosessionstr();

// Text windows.
void showtextwindow(SessionRecord* s);

// Shared between session.cpp and mainloop.cpp.
int32_t freescrollbacks(size_t needed);
