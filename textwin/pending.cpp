// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "textwin/textwin.h"

void captureline(const uint8_t*, size_t) {} // pending: capture of a screen row
void capturescreen() {}                     // pending: capture of the screen
void logclose() {}   // pending: close the capture
// ---- end conn ----

// ---- telnet (the negotiation log and the event line) ----
// pending: logliteral; until captures exist the capture takes nothing
int32_t logliteral(const uint8_t*, size_t, int16_t)
{
    return 0;
}
// ---- end telnet ----

// ---- keys (key translation and the action machinery) ----
void textwkey(uint8_t) {}                                         // pending: textwkey
int32_t TEfindstring(TEHandle, int32_t*, int16_t, const uint8_t*) { return 0; } // pending: TEfindstring
// ---- end keys ----

// ---- scroll (clicks in text windows) ----
void textdomacro(int16_t) {} // pending: textdomacro (text windows)
// ---- end scroll ----
// ---- dialogs (menus and dialogs) ----
void textwkeyinsert(uint8_t) {} // pending: textwkeyinsert
int32_t savetext(int16_t, int16_t) { return -1; }          // pending: savetext
// ---- end dialogs ----
// ---- setdlgb (the find and count palettes) ----
#include "platform/textedit.h"

TEHandle textwte(SessionRecord*) { return nullptr; } // pending: textwte
void tesetsel(int32_t start, int32_t end, TEHandle te, int16_t) { tesetselect(start, end, te); } // pending: tesetsel
int32_t SelView(SessionRecord*) { return -1; }     // pending: SelView
void myTEInsert(const char* text, int32_t length, TEHandle te, int16_t) { teinsert(text, length, te); } // pending: myTEInsert
void myTEDelete(TEHandle te, int16_t) { tedelete(te); }  // pending: myTEDelete
void myTESetSelect(int32_t start, int32_t end, TEHandle te, int16_t) { tesetselect(start, end, te); } // pending: myTESetSelect
void myTEActivate(TEHandle te, int16_t) { teactivate(te); }     // pending: myTEActivate
void myTEDeactivate(TEHandle te, int16_t) { tedeactivate(te); } // pending: myTEDeactivate
// ---- end setdlgb ----
// ---- macros (the macro commands) ----
int32_t textwinsert(const char*, size_t, int16_t) { return -1; } // pending: textwinsert
void textwpaste(SessionRecord*) {}                               // pending: textwpaste
void textwcopy(SessionRecord*) {}                                // pending: textwcopy
void textwcut(SessionRecord*) {}                                 // pending: textwcut
void textwgotoend(SessionRecord*) {}                             // pending: textwgotoend
// ---- end macros ----
