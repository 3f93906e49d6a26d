// Inside the action subsystem: the queue's session forms, the origin of
// Actions, the text operands and the command families of the interpreter.
#pragma once
#include "core/actiontypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SessionRecord;

// The origin given to Actions put from now on (user unless a poster says so),
// and the origin of the Action the pump is carrying out.
extern uint8_t actionorigin;
extern uint8_t tokenorigin;
// The macro variables, texts of 256 slots (ending with a NUL).
extern Handle VARdatah[256];

// Puts Actions with `origin` for the time of a scope, then restores the old one.
struct OriginScope {
    uint8_t was;
    explicit OriginScope(uint8_t origin) : was(actionorigin) { actionorigin = origin; }
    ~OriginScope() { actionorigin = was; }
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;
};

int32_t putactionfor(SessionRecord* s, uint8_t cls, uint8_t value, uint8_t origin);
// 1 with the next Action of s (and its origin), 0 when none is available this call.
int32_t getactionfor(SessionRecord* s, Action* out, uint8_t* origin);
int32_t postmacrofor(SessionRecord* s, Handle macro);
// Puts back the Action most recently taken from s; -1 when it cannot.
int32_t ungetactionfor(SessionRecord* s, Action a);
void ungetactionsfor(SessionRecord* s, int32_t n);
// 1 when s has an Action to hand out now (its pending macro, then its ring).
int32_t actionready(const SessionRecord* s);
// Takes s's next Action, going on into the ring when the pending macro has just ended.
int32_t takeaction(SessionRecord* s, Action* out, uint8_t* origin);
// Closes the current loop level of a queue (its Actions are consumed, or
// handed to the level below).
void closelevel(ActionQueue& q);
// Frees a queue's match table without touching its session (the record is going).
void freematchtable(ActionQueue& q);
void flushactionsfor(SessionRecord* s);

// General message n of 'STR#' 130, or the built-in text when the list has none.
const char* actmessage(int16_t n, const char* fallback);
// An alert naming an Action: the message, the Action as text and a number.
void reportaction(int16_t message, const char* fallback, Action a, uint8_t number);
// A refusal or fault the user should see, on the current session's status line.
void actnote(const char* text);

// Reads a text operand: literal Actions up to a 0 value, a non-literal (put
// back) or `limit` bytes.  out gets a terminator; returns the length.
size_t readtextoperand(char* out, size_t limit);

constexpr size_t kTextOperandMax = 32766;

// 1 when a name from a macro names an item inside its folder: one leaf, no
// '/', ':', NUL or control bytes, not "." or "..".
int32_t macroleafok(const std::string& name);
// Set by the pump while an Action it recorded runs: what the Action takes
// from the queue itself (its text, its list) is recorded with it.
extern uint16_t recordtaking;
void recordtaken(Action a);
// The session that paused after a recorded literal, for its echo; the echo
// ends the pause (the timer only bounds it, for a host that does not echo).
extern SessionRecord* recordpauser;
void endrecordpause();
// The recording so far as macro text; 0, or -1 when it ends early (reported).
int32_t recordedtext(std::string* out);
// Splits CSV data into rows and fields (the rows loaded, the current row 0).
void csvsplit(CsvData& d, const std::string& bytes, char delimiter);
// Loads a CSV macro data file from the session's folder; 0, or -1 (reported).
int32_t loadcsvfile(const std::string& name);

// 1 when the session's document lies outside the user's sessions folders:
// its macros run with the document's origin.
int32_t documentforeign(const SessionRecord* s);
// 1 for the Actions that touch files, folders, transfers, URLs or passwords.
int32_t touchesuserdata(Action a);
// Asks once per document whether its macros may do so; 1 when they may.
int32_t documentallows(SessionRecord* s);

// 1 when an Action of this origin may not run (a host may not touch files,
// folders, URLs, documents, stored secrets, the clipboard or the menus).
int32_t originforbids(uint8_t origin, Action a);

// Command families of the interpreter carried out by the macro commands.
int32_t ctltoken(Action a);       // 'C'
int32_t filetoken(Action a);      // 'F'
int32_t transfertoken(Action a);  // 'f'
int32_t conntoken(Action a);      // 't'
int32_t windowtoken(Action a);    // 'W' and 'w'
int32_t questiontoken(Action a);  // 'Q'
int32_t statustoken(Action a);    // 'q'
int32_t recordtokencmd(Action a); // 'R'
int32_t selecttoken(Action a);    // 'S', 'T', 'U', 'V', 'g' and the text window's 'E', 'M'
int32_t csvtoken(Action a);       // 'p' and 0xA2
int32_t awaittoken(Action a);     // 'Z' and 'z'
// Tells the user a host-origin Action was refused.
void refusehostaction(Action a);
// 1 when the session has a match table installed (awaited strings).
int32_t hasmatchtab(SessionRecord* s);
