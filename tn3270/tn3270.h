// 3270 emulation and IND$FILE: what the rest of the program calls.
#pragma once
#include "core/actiontypes.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct IbmScreenBuffer;
// A session's host file-transfer state, shared by IND$FILE and the SCP engine.
struct FtState;
// What the terminal's term_3270 slot holds (app/tables.cpp fills it).
struct Term3270;
extern const Term3270 tn3270_termcalls;
// The extended attribute word of a 3270 cell (blink 0x20, reverse 0x40, underscore 0x80, colour 0x3F00).
using CellAttr = uint16_t;

// The field attribute found by the last ibm_attr.
extern uint16_t ibmfieldattr;

// Set-up and the data stream.
void ibm_init();
void ibm_free(SessionRecord* s);
void cmd(const uint8_t* data, size_t count);
void cmdcomplete();

// Keys.  ibmproc_token: 0 done or dropped, -1 put it back and retry later.
int32_t ibmproc_token(Action a);
int32_t ibmsendchar(uint8_t c);
int32_t ibmsendstr(const uint8_t* s, size_t n);
// Session s's key output goes to the three above.
void ibmtakekeys(SessionRecord* s);
// The AID of an attention-key value (PF 0-24, '1' '2' '3' PA, 'C' Clear,
// 'D' cursor select, 'E' Enter); 'A' sends the telnet attention and gives 0.
uint8_t pfkeymap(uint8_t value);
// Sends an attention key: the AID and what Read Modified reports; always -1.
int32_t ibmsendpf(uint8_t value);
// Cursor moves ('0' home, '>' tab, '<' back-tab, 'R' 'L' 'U' 'D', 'N' new
// line) and local keys; 1 when the value is not one of them.
int32_t ibmmvcurs(uint8_t value);
int32_t localkey(uint8_t value);
// The attribute given to typed characters; -1 refused (with a beep).
int32_t ibmsetattrtoken(uint8_t letter);
// Insert mode and the system lock off.
void doreset();
void putibmreset();

// Drawing.
void prepibmdraw_qd();
void endibmdraw_qd();
void ibmch_draw_qd(uint8_t c);
void str_draw_qd(const uint8_t* cells, size_t count);
uint16_t ibm_attr(const uint8_t* cell);
uint16_t pc_attr();
uint8_t* buflook_attr(uint8_t* start, uint8_t* p, int16_t flag);
uint8_t* look_attr(uint8_t* cell, int16_t backward);
void set_mod(const uint8_t* cell, size_t count);
void status_info();

// What telnet's tn_3270 slot holds (app/tables.cpp fills it).
struct Telnet3270;
extern const Telnet3270 ibm_telnetcalls;
