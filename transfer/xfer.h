// What the transfer engines share: the one global transfer state, the cancel
// point, the line I/O, the progress dialog and the received-file writer.
//
// How an engine plugs in.  A transfer is a per-session request code
// (transfer.h); zmodem_service (dispatch.cpp) runs it to its end with the
// requesting session current and its TransferBuffer made.  An engine:
//   1. refuses with -47 when `Transfer` is non-zero, then sets `Transfer`
//      (1 receiving, 2 sending) and `TransferWindow` (xferbegin does both);
//   2. shows the progress dialog (DrawProgressDialog) and keeps `fMark`,
//      `FileLength`, `StartPos`, `StartTime`, `BlockSize` current;
//   3. reads the peer with RBZM (or straight from the TransferBuffer) and
//      writes with SerialSend, inside a CancelPoint scope: both throw
//      TransferCancel {2} when the user cancels (after the event pass that
//      saw it has returned) and RBZM {3} on five CAN in a row; the engine
//      catches it at its cancel point, calls SendCancel for code 2, shows
//      Statistics and closes down as after a normal end;
//   4. waits only through RBZM, CheckCancel or xferwait, which block in
//      poll() up to a tick and keep the program alive meanwhile;
//   5. writes received files through the xfile functions below (one-
//      component names, a private partial file renamed into place at the
//      end) and WriteFile for the conversions;
//   6. ends with xferend (timer, dialog, Transfer and TransferWindow).
// The XMODEM/YMODEM (XTransmit, XReceive), SCP (do_source, do_sink) and host
// transfer engines are called from the table in dispatch.cpp by name.
#pragma once
#include "transfer/transfer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SessionRecord;
struct TimerRecord;

// ---- the shared state ----
extern WindowPtr FTdialog;
extern TimerRecord* zmtimer;
extern uint32_t StartTime; // clock seconds when the current file started
extern uint32_t StartPos;  // the position it started from (non-zero when resuming)
extern uint32_t FileLength;
extern uint32_t fMark;
extern uint32_t ackMark;
extern uint16_t BlockSize;
extern int16_t MBVers; // -1 unknown, 0 not MacBinary, 1 or 2 its version
extern uint8_t PureBinary, isBinHex, ConvertNL, DownWrap, zmTranslate, zmappend, Zctlesc;
// The session the running engine works for (null between transfers).
extern SessionRecord* xfersession;
// File types: [1] 'kR_B' (MacBinary), [2] 'kR_Z' (a download being written).
extern uint32_t Application[4];

// Result codes of the engines.
enum : int32_t {
    kXferOk = 0,
    kXferNoAnswer = 1,
    kXferCancelled = 2,
    kXferPeerCancelled = 3,
    kXferProtocol = 4,
    kXferPeerGone = 5, // the peer's program left the line: nothing more is sent to it
    kXferBusy = -47,
    kXferNoMemory = -108,
};

// ---- the cancel point ----
struct TransferCancel {
    int32_t code;
};
// Live cancel points; the line I/O throws only while one is armed.
extern int32_t cancelarmed;
struct CancelPoint {
    CancelPoint() { cancelarmed++; }
    ~CancelPoint() { cancelarmed--; }
    CancelPoint(const CancelPoint&) = delete;
    CancelPoint& operator=(const CancelPoint&) = delete;
};
// Throws TransferCancel {code} when a cancel point is armed; otherwise returns.
void xfercancel(int32_t code);

// Starts (Transfer, TransferWindow, xfersession) and ends a transfer's state.
void xferbegin(uint16_t direction);
void xferend();

// ---- line I/O ----
// One byte from the TransferBuffer, waiting up to `ticks`: 0 with a byte, 1 on timeout.
int32_t RBZM(uint8_t* c, uint32_t ticks);
// Bytes waiting in the current session's TransferBuffer.
size_t xferavail();
// Waits up to `ticks` for received data or a cancel (blocking in poll()), running
// one connection pass; throws a cancel when the user stopped the transfer.
void xferwait(uint32_t ticks);
// Sends a run whole before it returns.
void SerialSend(const uint8_t* data, size_t length);
// Sends what the line takes of a run without waiting: the bytes taken (a
// line that cannot tell, or one whose runs are logged, takes the run whole
// as SerialSend does; a closed one takes it and drops it).
size_t SerialSendSome(const uint8_t* data, size_t length);
// Waits up to a tick for the line to take more (blocking in poll()); what a
// shell's pty brings meanwhile is read as it comes, the cancel and the other
// connections are looked at once a tick; throws a cancel.
void xferwaitroom();
int32_t CheckCancel();
int32_t CheckCancelSCP();
// Waits up to `ticks` for received data (blocking in poll()) and runs one pass
// of the connections, with the progress dialog or without it; non-zero when
// the transfer has been stopped.  Never throws.
int32_t xferidle(uint32_t ticks);
int32_t ssh_scp_recv(uint8_t* buffer, int32_t count);
// Counts CAN bytes read; five in a row is the peer's cancel (code 3).
extern int32_t RBZMabort;
inline void rbzmcount(uint8_t c)
{
    if (c == 0x18) {
        if (++RBZMabort >= 5) {
            RBZMabort = 0;
            xfercancel(kXferPeerCancelled);
        }
    } else {
        RBZMabort = 0;
    }
}
// Where the line I/O waits (tests put a recorder or a scripted peer here).
extern void (*xferpollproc)(uint32_t ticks);

// ---- a peer that went quiet ----
// The engine's budget for a silent peer: from now on, `ticks` more of silence
// end the transfer (0: none kept).  While the peer stays silent the waits
// count it down on the 25th line and in the progress window.
void xferquietlimit(uint32_t ticks);
// Forgets what the host sent before the transfer began (xferbegin calls it).
void xferlinestart();
// True when what the host sent last, before it went quiet, ends in a shell's
// prompt: the peer's program is no longer reading the line, so nothing more
// is to be sent to it.  *text is those last lines, for the screen.
bool xferpromptback(std::string* text);
// Puts bytes back before what the TransferBuffer still holds (for the screen
// once the transfer has ended).
void xferunread(const uint8_t* data, size_t length);

// ---- the trace ----
void ztrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ztracedump(const uint8_t* data, size_t length);

// ---- progress ----
// Opens the progress dialog.  When it cannot be opened FTdialog stays null,
// the transfer is to stop at its first check, and the reason is kept as the
// transfer's note (kXferNoProgress).
void DrawProgressDialog(int16_t title, const char* name);
constexpr const char* kXferNoProgress = "The transfer's progress window could not be opened, so it was stopped";
void CloseProgressDialog();
void InfoProgress(const char* text);
void NameProgress(const char* text);
void Update(const char* status, int32_t errors);
void UpdateProgress(uint32_t mark, uint32_t length, int16_t withrate, uint16_t blocksize, int32_t errors,
                    const char* status);
void zmtimerproc(intptr_t);
void Statistics(uint32_t bytes, uint32_t seconds, int32_t code);
void MakeInfoZM(int16_t crc, int16_t onek, int16_t macbinary);
void MakeInfoPD(int16_t receiving);
// The statistics line's text (also what tests read).
std::string statisticstext(uint32_t bytes, uint32_t seconds, int32_t code);
// A refusal or the reason a transfer stopped, kept for the person to read once
// it has ended (the statistics line would hide a message shown meanwhile).
void xfernote(const std::string& text);
// Shows the kept note, if any, on the 25th line before the last statistics (where
// it stays until something else is shown there), and forgets it; false when none.
bool xfershownote();
// Redraws at most this often (ticks) except when forced.
constexpr uint32_t kProgressMinTicks = 6;
// Texts of the transfer string lists: 142 (prompts), 143 (titles and modes), 144 (status formats).
const char* xferstring(int16_t list, int16_t n);

// ---- received files ----
// A received file being written: the folder, the final leaf and the partial
// file's leaf, both opened relative to the folder without following links.
struct XferFile {
    int dirfd = -1;
    int fd = -1;
    std::string leaf;             // the name it gets when complete
    std::string partial;          // the name it is written under meanwhile
    uint64_t length = 0;          // bytes in the partial file, with those not yet written
    bool append = false;          // began as a copy of the existing file
    std::vector<uint8_t> pending; // written bytes not yet in the file
};
// Received data is written to the file in pieces of up to this many bytes.
constexpr size_t kXferWriteChunk = size_t(64) << 10;
extern XferFile xfile;
// A peer's name made one safe path component: '/', NUL and control bytes
// replaced, "", "." and ".." refused (empty result), at most 255 bytes.
std::string xfersafeleaf(const uint8_t* name, size_t length);
// The download folder of the current session (config's sessiondownloadpath).
std::string xferdownloadfolder();
// Opens the download folder of the current session; -1 when it cannot.
int xferopendownloads();
// How a received file starts.
enum XferOpenMode { kXferReplace, kXferAppend, kXferResume };
// Creates the partial file for `leaf` (0 or an errno).  Resume reopens a
// partial file left by an earlier receive and leaves `xfile.length` at its size.
int xferopen(const std::string& leaf, XferOpenMode mode);
// Writes bytes to the open received file (kept until a chunk is full); 0 or an errno.
int xferwrite(const uint8_t* data, size_t length);
// Puts the kept bytes in the file; 0 or an errno.
int xferflush();
// The received file complete: renamed into place over any old one; 0 or an errno.
int xfercommit(uint32_t modtime);
// The receive stopped: the partial file stays (a later crash-recovery offer resumes it).
void xferabandon();
// Stat of an existing complete file in the download folder: false when none.
bool xferexisting(const std::string& leaf, uint64_t* length, int64_t* mtime);

// ---- the received-file writer ----
// Writes a run of received data with the current file's conversions; a count
// of 0 flushes the gathered opening bytes.  0 or an error code.
int32_t WriteFile(int16_t ref, int32_t count, const uint8_t* data);
// The text conversions of WriteFile for a run, without writing it: the BinHex
// banner watch, translation, unwrapping or line ends.  The bytes to write,
// valid until the next call.
const uint8_t* xferconverttext(const uint8_t* data, size_t count, size_t* outlength);
// Resets the writer for a new file.
void writerreset();
extern uint8_t zmprevchar;
extern int32_t zmlinecount;
extern int32_t binhexindex;
// The MacBinary header test of received data (the session's BinCheckHeader,
// which refuses while decoding is off): the version and the fork lengths; 0
// when the 128 bytes are not a MacBinary header.
extern int16_t (*xferbincheck)(const uint8_t* header, uint32_t* datalength, uint32_t* rsrclength, std::string* name);

// Engines called by the dispatcher.
int32_t ZReceive();
int32_t XReceive(const uint8_t* name, int16_t vol, int32_t dir);
int32_t do_source();
int32_t do_sink();
