// Serial lines: the port table, opening a port raw with the session's line
// settings, reading it from the main loop and writing key output.  The Serial
// menu is menus/serialmenu.cpp, the serial printer textwin/serialprint.cpp.
#pragma once
#include "core/transport.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct termios;

constexpr int kMaxSerialPorts = 16;

struct SerialNode {
    SessionRecord* owner = nullptr; // null when the printer has it or nobody
    uint16_t open = 0;
    uint16_t openedonce = 0;
    uint8_t name[64] = {0}; // length-prefixed menu name
    char path[256] = {0};   // the device path
};

extern SerialNode sernode[kMaxSerialPorts];
extern int32_t sernodecount;
extern SerialBlock printport;          // the serial printer port
extern SessionRecord* serialprintuser; // the session printing to it
extern uint32_t tickserial;
// Ports named by the settings (colon-separated paths), listed before the ones found.
extern const char* serialportsetting;

// Speed codes in Serial-menu order (items 6 to 15), and the data, parity and stop items.
extern const uint16_t baudrates[10];
extern const uint16_t dataconst[3];
extern const uint16_t parityconst[3];
extern const uint16_t stopconst[3];

// Builds the port table: the setting's ports, QUORVEL_SERIAL_PORTS, /dev/serial/by-id
// and the tty devices of sysfs that have hardware; 0, or 69 when none was found.
int32_t serialinit();
// The session that holds the port block b would open, when it is another
// than b's own (null when the port is free, b's already, or not there).  Its
// opener asks that session to close and closes its port before openserport,
// which refuses a port another session still has open.
SessionRecord* serial_portholder(SerialBlock* b);
int32_t openserport(SerialBlock* b);
void closeserport(SerialBlock* b);
void closeserport(SessionRecord* s);
// Applies the block's line settings and reads back what the port took into its `line`.
int32_t setupport(SerialBlock* b);
// The settings a block's line fields name, for the refusal checks.
enum : uint16_t {
    kSerialSetSpeed = 1,
    kSerialSetData = 2,
    kSerialSetParity = 4,
    kSerialSetStop = 8,
    kSerialSetHandshake = 16,
    kSerialSetAll = 31,
};
// The speed of a line running at a rate the Serial menu does not offer.
constexpr uint16_t kSerialOtherSpeed = 0xFFFF;
// What a termios says the line runs with (`b` tells one and a half from two stop bits).
void serial_linefromtermios(const termios* t, const SerialBlock* b, SerialLine* line);
// The settings among `fields` that the port would not take, as a sentence
// naming what was asked and what the line runs with; its length, 0 when
// everything was taken (or the port was never set).
size_t serial_refused(const SerialBlock* b, uint16_t fields, char* out, size_t size);
// setupport, then an alert when the port failed or would not take one of `fields`.
int32_t serial_setline(SerialBlock* b, uint16_t fields);
// The line settings of a block made into termios: raw, then size, parity, stop bits, flow control, speed.
void serial_termios(const SerialBlock* b, termios* t);
int32_t serputchar(uint8_t byte);
int32_t serputflush();
// Writes a whole buffer, waiting while flow control holds it, at most
// sersendtimeoutms without progress and while `cancelled` (when given: the
// caller's cancel check, non-zero to stop) says go on; 0, or -1.
int32_t sersendcount(const uint8_t* buffer, size_t count, int32_t (*cancelled)());
// A line break on the current session's serial port, or a shell's pty: their
// transport.sendbreak.
void sersendBreak();
void serial_service();
uint32_t Serial8Bits();
void porterr(SerialBlock* b, int32_t err);
void sercleanup();
// The serial printer port's line: 9,600 baud, 8 bits, no parity, two stop bits, CTS/RTS.
void serial_printerdefaults();

extern uint32_t sersendtimeoutms;

// The 'CONF' 1 record: seven big-endian words (12 bytes: no local echo).
void serial_encodeconf(const SerialBlock* b, uint8_t out[14]);
int32_t serial_decodeconf(SerialBlock* b, const uint8_t* data, size_t length);
// The termios speed of a speed code (B9600 for a code outside the table).
uint32_t serial_speed(uint16_t code);
// The baud rate of a speed code (9,600 for a code outside the table).
uint32_t serial_baud(uint16_t code);
// Ends the current serial session after its port failed or went away: closes the port, reports the reason, cleans up.
void serial_lost(SessionRecord* s, int32_t reason);
