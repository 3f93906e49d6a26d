// What the files of tn3270/ share.  Every operation takes the session's
// IbmScreenBuffer (terminal/ibmscreen.h, with the buffer's own operations)
// explicitly, so the interpreter, the reads and the keys can be driven
// without a window.
#pragma once
#include "tn3270/tn3270.h"
#include "terminal/ibmscreen.h"
#include "config/codepage.h"
#include "config/sessionconfig.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The hook a host file transfer installs for DFT (kSfDft) structured fields:
// called with a whole field's body (the bytes after its identifier byte).
using IbmDftProc = void (*)(SessionRecord* s, const uint8_t* body, size_t length);
extern IbmDftProc ibm_dfthook;
// The hook an FT3270 engine installs: called when the host announces a
// transfer (with its mode character); null when the transfer starts and
// takes the rest of the record, else the status-line text saying why it was
// refused.  With no hook the start is refused too.
using IbmFt3270Proc = const char* (*)(SessionRecord* s, uint8_t modechar);
extern IbmFt3270Proc ibm_ft3270hook;
// The most a DFT field may carry; a longer one gets its request's error reply
// and a message, and never reaches the hook.
constexpr size_t kIbmDftMax = 65536;

// Interpreter (datastream.cpp).
void ibmfeed(SessionRecord* s, IbmScreenBuffer& b, const uint8_t* data, size_t n);
void ibmendrecord(SessionRecord* s, IbmScreenBuffer& b);
void ibmeau(IbmScreenBuffer& b, bool all);

// What the session around the buffer does (session.cpp): a message on the
// status line, the alarm, the keyboard unlocked, the window at a new size.
void ibmnotice(SessionRecord* s, const char* text);
// The data-stream trace: on while the session traces 3270 (the trace action)
// or logs into its capture; each piece goes to the capture as it comes.
bool ibmtracing(const SessionRecord* s);
void ibmtrace(const SessionRecord* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ibmalarm(SessionRecord* s);
void ibmunlock(SessionRecord* s);
void ibmresized(SessionRecord* s);

// Inbound records (inbound.cpp).
void ibmput(IbmScreenBuffer& b, uint8_t byte);
void ibmputaddr(IbmScreenBuffer& b, uint32_t address);
uint8_t ibmgraphic(uint8_t sixbits);
// The byte a field attribute goes to the host as (the FA's graphic code).
uint8_t ibmfahost(uint8_t fa);
void ibmrecordend(SessionRecord* s, IbmScreenBuffer& b);
void ibmreadmod(SessionRecord* s, IbmScreenBuffer& b, bool all);
void ibmreadbuf(SessionRecord* s, IbmScreenBuffer& b);
void ibmqueryreply(SessionRecord* s, IbmScreenBuffer& b, const uint8_t* codes, size_t n, bool all);
// Hands queued inbound bytes to the transport; true when none are left.
bool ibmsendpending(SessionRecord* s, IbmScreenBuffer& b);
