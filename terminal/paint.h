// Inside terminal/: the painter's and window service's shared state and
// calls (the services other subsystems call are in terminal.h).
#pragma once
#include "platform/types.h"

#include <cstdint>

struct SessionRecord;

extern uint16_t inemulator; // drawing depth kept by emprep/emend
extern uint16_t emupdwait;
// Text runs drawn by paintbuf since start-up (tests count runs with it).
extern uint32_t paintruns;

// The session colour table from its colour map; the drawing slots.
void colorupd(SessionRecord* s);
void useqd(SessionRecord* s);
void testds(SessionRecord* s);
void testdsall();

// A run's background in the port's background colour; the screen colour.
void fillrect(const Rect* r);
void eraserect(const Rect* r);
void mystdtext(uint16_t count, const uint8_t* text);
// Whether the cursor cell lies in the shown selection.
bool chkinvert();
void builddiacritics();

// Slots 1-3 of the ScreenDrawTable.
void screen_upd_qd();
void clear_scr_qd(uint16_t force);

// The cell bar under the mouse is removed before drawing (mouse cursor code).
void emcurstrackoff();

int32_t scrinit();
