// Calls from the screen model and the VT interpreter into other subsystems
// (scrollback, capture, awaited strings, recording, file transfer, window
// chrome, alerts).  Each is a thin wrapper so that the interpreter has one
// place to reach them.  terminal/vtservices.cpp defines most; those of the
// scrollback and capture sit beside that code (scrollback.cpp, above.cpp),
// the window's resize in termwindow.cpp.
#pragma once
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

// Scrollback and capture.
void vtsaveline(const uint8_t* text, uint16_t len, int16_t wholescreen);
void vtsavescreen();
void vtscrollclear();
// Back to the live screen before the screen's cells are made anew (the saved
// screen at the end of the scrollback has the old size).
void vtleaveview();
void vtlogliteral(const uint8_t* buf, size_t len);
void vtcapturechar(uint8_t c);
// Where vtcapturechar collects the shown characters up to a line's end (made
// empty at start-up; the capture file's close writes out what it holds).
extern Handle logdatahandle;

// Awaited strings and (with record) macro recording, for each character shown.
void vthostshown(uint8_t c, bool record);
// Whether anything awaits, records or captures the characters shown.
bool vtshownwatched();
// The release of a paste that waits for the host's echo of each line.
void vtpastelinedone();

// Bell and answerback.
void vtbeep();
void vtsendanswerback();

// ZMODEM auto-start with the bytes that follow the start header.
void vtzmodemstart(const uint8_t* rest, size_t n);
// The FT3270 receiver's parser states (6, 7, 8).
void vtft3270(uint16_t state, uint8_t c);

// Window chrome and cursor.
void vtshowkeylock(int16_t on);
void vtshowleds(int16_t led);
void vtinvalidatescreen();
void vtcursorshow(int16_t on);
// The window follows a change of the screen's size (column mode, setvtsize).
void vtwindowresized(int16_t fromcolumnmode);

// A user-visible error by general-message number.
void vterror(int16_t message);
