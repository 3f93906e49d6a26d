// High-level events between processes of the same user: an event class and
// id with typed parameters, answered by a reply with an error number, an
// error text and a result.  They travel over a Unix-domain socket in the
// user's runtime folder (the folder 0700, the socket 0600, every peer's user
// checked); a received event becomes a kHighLevelEvent record in the queue,
// and aeprocessappleevent hands it to the handler installed for it.
#pragma once
#include "platform/events.h"
#include "platform/files.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Classes, ids, keywords and types the program uses.
constexpr OSType kCoreEventClass = fourcc("aevt");
constexpr OSType kAEOpenApplication = fourcc("oapp");
constexpr OSType kAEOpenDocuments = fourcc("odoc");
constexpr OSType kAEPrintDocuments = fourcc("pdoc");
constexpr OSType kAEQuitApplication = fourcc("quit");
constexpr OSType keyDirectObject = fourcc("----");
constexpr OSType keyErrorNumber = fourcc("errn");
constexpr OSType keyErrorString = fourcc("errs");
constexpr OSType typeChar = fourcc("TEXT");
constexpr OSType typeAEList = fourcc("list");
// A POSIX path in UTF-8, as a sender names a file; read back as a FileSpec.
constexpr OSType typePath = fourcc("path");
constexpr OSType typeWildCard = fourcc("****");

enum : int16_t {
    errAEDescNotFound = -1701,
    errAECorruptData = -1702,
    errAEWrongDataType = -1703,
    errAEBadListItem = -1705,
    errAEEventNotHandled = -1708,
    errAETimeout = -1712,
    errAEEventFailed = -10000,
    errAEPrivilegeError = -10004,
    procNotFound = -600,
};

// The most parameter data an event may carry; a larger one is refused unread.
constexpr size_t kAEMaxPayload = 10000;
constexpr size_t kAEMaxParams = 64;
// The most a reply may carry (clipboard and cut texts).
constexpr size_t kAEMaxReply = size_t(1) << 20;

// A sending process: its process id and the low half of its start time, so
// that a later process with the same id is another sender.
struct ProcessSerialNumber {
    uint32_t highLongOfPSN = 0; // start time
    uint32_t lowLongOfPSN = 0;  // process id
};
bool sameprocess(const ProcessSerialNumber& a, const ProcessSerialNumber& b);
// False when the process has ended.
bool processexists(const ProcessSerialNumber& p);
ProcessSerialNumber currentprocess();
ProcessSerialNumber processforpid(int pid);

struct AEParam {
    OSType keyword = 0;
    OSType type = 0;
    std::string data;
    mutable bool taken = false;
};

struct AppleEvent {
    OSType eventclass = 0;
    OSType eventid = 0;
    int16_t error = 0; // replies: the handler's result
    std::vector<AEParam> params;
    ProcessSerialNumber sender;
    bool hassender = false;
};

// Handlers: the result goes back to the sender as the reply's error number.
using AEEventHandler = int16_t (*)(const AppleEvent* event, AppleEvent* reply, intptr_t refcon);
void aeinstalleventhandler(OSType eventclass, OSType eventid, AEEventHandler handler, intptr_t refcon);
void aeremoveeventhandlers();

// Parameters.  aegetparamtext: the bytes of a parameter of the type (or any
// type with typeWildCard); errAEDescNotFound when absent, errAEWrongDataType
// for another type.
int16_t aegetparamtext(const AppleEvent* e, OSType keyword, OSType type, std::string* out);
// The items of a list parameter: their count, and item n (from 1) as a file.
int16_t aecountitems(const AppleEvent* e, OSType keyword, int32_t* count);
int16_t aegetnthfile(const AppleEvent* e, OSType keyword, int32_t index, FileSpec* out);
// Adds (or replaces) a parameter.
void aeputparam(AppleEvent* e, OSType keyword, OSType type, const void* data, size_t size);
// A list of paths, as a sender builds the direct object of "odoc".
std::string aepathlist(const std::vector<std::string>& paths);
// The sending process; errAEDescNotFound for an event without one.
int16_t aegetsender(const AppleEvent* e, ProcessSerialNumber* out);
// The missed-keyword check: errAEDescNotFound when the handler read every
// parameter, else 0.
int16_t aemissedkeyword(const AppleEvent* e);

// The event behind a kHighLevelEvent record: handled, and the reply sent;
// the handler's result, errAEEventNotHandled when none is installed.
int16_t aeprocessappleevent(const EventRecord* ev);
// Hands an event to its installed handler (the reply's error set to the result).
int16_t aedispatch(const AppleEvent* e, AppleEvent* reply);
// Queues an event of this process for the loop, as a received one (no reply).
void aepostlocal(const AppleEvent& e);

// The socket: "$XDG_RUNTIME_DIR/quorvel/events" (or a private folder in /tmp
// without a runtime folder).  aeserverstart: 0 listening, 1 when another
// instance of the program answers there, -1 when no socket can be made.
std::string aesocketpath();
int32_t aeserverstart();
void aeserverstop();

// Sends an event to the running instance and waits for its reply; 0, or
// procNotFound when none runs, errAETimeout, errAECorruptData.
// `fromparent` names the caller's parent process as the sender (a
// command-line client speaks for the script that runs it).
int16_t aesendevent(const AppleEvent& e, AppleEvent* reply, int timeoutms, bool fromparent);

// The wire form: a 12-byte header (magic, version, kind, flags, body length)
// and a body (class, id, error, parameter count, then keyword, type, length
// and bytes of each parameter), big-endian.  aedecode checks every length
// against the bytes that exist and the limits above; false when it does not parse.
std::string aeencode(const AppleEvent& e, bool reply, bool fromparent);
bool aedecode(const uint8_t* bytes, size_t n, size_t maxpayload, AppleEvent* out, bool* reply, bool* fromparent);
constexpr size_t kAEHeaderSize = 12;
