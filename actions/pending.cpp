// Bodies of action operations called before the action subsystem exists.
#include "actions/actions.h"

// --- config ---
int32_t keyxinit(int16_t) { return 0; }           // pending: keyxinit
int32_t buildkeytitles() { return -1; }           // pending: buildkeytitles
// --- end config ---

// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- keys (key translation and the action machinery) ----
#include "actions/actionsint.h"
#include "core/session.h"

uint16_t tokenrecording;
Handle recordhandle;
Action recordtoken(Action a) { return a; } // pending: recordtoken (macro recording)
void unrecordtoken() {}                    // pending: unrecordtoken
int32_t stdedit(uint8_t value) { return value == 'V' || value == 'v'; } // pending: stdedit (only paste)
int32_t wordselect(int16_t, int16_t) { return 0; }                      // pending: wordselect
void abortmatch(intptr_t session) // pending: abortmatch (awaited strings; only the error word)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(session);
    if (invalidconn(s) == 0)
        s->queue.macroerror = 1;
}
int32_t hasmatchtab(SessionRecord*) { return 0; }    // pending: the match table of awaited strings
void clearmatchtab(SessionRecord*) {}                // pending: clearmatchtab
const uint8_t* keyxfind(SessionRecord*, uint32_t, int32_t*, int16_t*, int16_t) { return nullptr; } // pending: keyxfind
void keyxrelease(SessionRecord*) {}                  // pending: keyxrelease
const char* keyname(int16_t) { return nullptr; }     // pending: keyname (key titles)
void keymdinserttext(WindowPtr, const uint8_t*, size_t) {} // pending: the key-macro editor's text
int32_t ctltoken(Action) { return 0; }      // pending: control commands
int32_t filetoken(Action) { return 0; }     // pending: file, document and printing commands
int32_t transfertoken(Action) { return 0; } // pending: transfer commands
int32_t conntoken(Action) { return 0; }     // pending: connection commands
int32_t windowtoken(Action) { return 0; }   // pending: window and session links
int32_t questiontoken(Action) { return 0; } // pending: questions
int32_t statustoken(Action) { return 0; }   // pending: status-line text
int32_t recordtokencmd(Action) { return 0; } // pending: recording commands
int32_t selecttoken(Action) { return 0; }   // pending: selection, edit and click actions
int32_t csvtoken(Action) { return 0; }      // pending: CSV macro data and error tests
int32_t awaittoken(Action) { return 0; }    // pending: awaited strings
// ---- end keys ----

// ---- docs (passwords, URLs, AppleEvents, quit) ----
void shieldscreen(int16_t) {} // pending: shieldscreen (the shield window)
// ---- end docs ----

// ---- scroll (selection and clicks) ----
#include "actions/actions.h"
#include "core/services.h"

// pending: dosingleclick (the single-click macro or the cursor move)
void dosingleclick(intptr_t session)
{
    SessionRecord* s = reinterpret_cast<SessionRecord*>(session);
    if (invalidconn(s))
        return;
    s->busy = 0;
}
// pending: dodoubleclick (the double-click macro, word or line)
int32_t dodoubleclick(SessionRecord* s)
{
    if (invalidconn(s))
        return -1;
    s->busy = 0;
    return 0;
}
// ---- end scroll ----
// ---- dialogs (menus and dialogs) ----
int32_t menu2macro(int16_t, int16_t, uint8_t*, int32_t, int16_t) { return 0; } // pending: menu2macro
int32_t keymdfilter(ModelessDialogRecord*, EventRecord*, int16_t*) { return 0; } // pending: keymdfilter
// ---- end dialogs ----
