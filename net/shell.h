// Local shell sessions: the user's login shell on a pseudo-terminal in packet
// mode, its output read into the emulator, key output through the SendRing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SessionRecord;
struct winsize;

// Starts the shell; `term` is the terminal type it is told (TERM).
int32_t pty_open(const char* term);
int32_t pty_put(uint8_t byte);
int32_t pty_ex();
// Writes what it can of a run straight to the pty when nothing is queued
// ahead of it (bytes in the send ring go first); the bytes taken, or -1 once
// the pty has closed.
int64_t pty_sendrun(const uint8_t* data, size_t length);
int32_t pty_upcall();
int32_t pty_close(SessionRecord* s);
int32_t pty_wrapup();
// The same for a given session (made current first), as the main loop calls it.
int32_t pty_wrapup(SessionRecord* s);
// The window's size to the current shell session's pty: its transport.resize.
void pty_size();
// Collects the shell children that have ended (those let go of by closed
// sessions, and a session's shell that ended while its terminal stays open),
// keeping a session's child's wait status.  The loop runs it when SIGCHLD has
// been noted, and a timer runs it while let-go children remain.
void pty_cleanup(int signal);
// Whether what the user types may be copied into a capture: only while it shows
// anyway, echoed by the program itself or, for a local shell, by its terminal;
// a host that is not echoing (a password prompt) keeps it out.
int32_t typedinputshown(const SessionRecord* s);

// The program the shell session runs: the user's login shell from the password
// database (/bin/sh when it names none), unless a test puts its own here.
extern std::string (*pty_loginshell)();

// The termcap entry set as TERMCAP for "vt100".
extern const char vt100cap[];

// The session's screen rows: its screen model's, unless a test puts its own here.
using ScreenRowsProc = int32_t (*)(SessionRecord* s);
extern ScreenRowsProc conn_screenrows;

// The window size the pty is given: the screen's rows and `linelength` columns.
void pty_windowsize(SessionRecord* s, winsize* ws);
// The terminfo folders looked in after TERMINFO, the user's ~/.terminfo and
// TERMINFO_DIRS (colon-separated; a test puts its own here).
extern const char* pty_terminfofolders;
// Whether the shell's programs will find a terminfo entry for the name.
bool pty_terminfoknows(const char* name);
// The child's environment, built before fork: the program's own without TERM
// and TERMCAP, then TERM (and TERMCAP for "vt100").
std::vector<std::string> pty_childenvironment(const char* term);
