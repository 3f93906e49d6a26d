// Stored settings records: descriptor tables and the big-endian engine that
// reads, writes and defaults them field by field.  Pure code over byte buffers.
#pragma once
#include "core/sessionsettings.h"
#include "platform/bytes.h"
#include "platform/types.h"
#include <cstddef>
#include <cstdint>

// Stored forms of a field.
enum ConfFieldType : uint8_t {
    cfU16,     // big-endian word
    cfS16,     // word holding a signed byte: written sign-extended, read from the low byte
    cfU8,      // one byte
    cfS8,      // one byte read as signed into a wider field
    cfU32,     // big-endian long
    cfPalette, // 16 colours of three big-endian words
};

enum : uint8_t {
    cfNoRead = 1,    // written, never read
    cfWriteZero = 2, // always written as 0
    cfMinus14V1 = 4, // a version-1 record stores the value plus 14
};

struct ConfField {
    uint16_t offset;
    uint8_t type;
    uint8_t since; // record version that added the field
    uint8_t flags;
    uint16_t wmember;  // offset of the value written, in the in-memory record
    uint16_t rmember;  // offset of the value read into
    uint8_t msize;     // size of the in-memory value: 1, 2 or 4 (palettes: 96)
    uint32_t absent;   // default when there is no record
    uint32_t older;    // default when the record predates the field
    uint32_t min, max; // accepted range of a value read
};

// Sets every field of a table to its default (absent or older).
void confdefaults(const ConfField* table, size_t n, uint8_t* base, bool older);
// Reads the fields of `version` or older that lie wholly inside the record;
// values outside their range take their default.  Palettes are swapped.
void confread(const ConfField* table, size_t n, const uint8_t* rec, size_t len, int version, uint8_t* base);
// Stores every field into a record of at least `len` bytes; bytes no field
// covers are left as they are.
void confwrite(const ConfField* table, size_t n, const uint8_t* base, uint8_t* rec, size_t len);

// The resource type named by the first four characters of `s`.
inline ResType typecode(const char* s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
        uint8_t(s[3]);
}

// The names the configuration code uses for the bounded reader's fixed-width fields.
inline uint16_t getbe16(const uint8_t* p)
{
    return be_get16(p);
}
inline uint32_t getbe32(const uint8_t* p)
{
    return be_get32(p);
}
inline void putbe16(uint8_t* p, uint16_t v)
{
    be_put16(p, v);
}
inline void putbe32(uint8_t* p, uint32_t v)
{
    be_put32(p, v);
}
// A word at `off`, or `dflt` when it does not fit in `len` bytes.
inline uint16_t getbe16at(const uint8_t* p, size_t len, size_t off, uint16_t dflt)
{
    return br_u16at(br_make(p, len), off, dflt);
}
inline uint32_t getbe32at(const uint8_t* p, size_t len, size_t off, uint32_t dflt)
{
    return br_u32at(br_make(p, len), off, dflt);
}

// ---- 'CONF' 0: the session settings record ----
constexpr size_t kSessionSettingsSize = 644;
constexpr int kSessionSettingsVersion = 57;
extern const ConfField sessionsettingsfields[];
extern const size_t sessionsettingsfieldcount;

// Problems found while decoding a 'CONF' 0 (bits of the result of decodesessionsettings).
enum : uint32_t {
    kConfBadVersion = 1, // version below 1: nothing read
    kConfAllTypesBarred = 2,
};
// Reads a stored 'CONF' 0 over `s` (which holds the defaults) and applies the
// record's own rules: terminal types, rows and columns, the palette rules of
// older versions.  `colormap16` and `globalmap16` are entries 16-31 of
// `aschostcolormap` and `asccolormap` (either may be null).
uint32_t decodesessionsettings(const uint8_t* rec, size_t len, SessionSettings* s, const RGBColor* hostmap16,
                               const RGBColor* globalmap16);
// Writes `s` into a record of kSessionSettingsSize bytes (version 57, word 1 = 1).
void encodesessionsettings(const SessionSettings& s, uint16_t trydsdraw, uint8_t* rec);

// ---- 'CONF' 2: the global settings record ----
constexpr size_t kGlobalSettingsSize = 118;
constexpr int kGlobalSettingsVersion = 27;
constexpr uint32_t kQuorVersion = 51080;

struct GlobalSettings {
    uint16_t tftpserve = 4;
    uint16_t tftpask = 3;
    uint16_t trydsdraw = 0;
    uint16_t riskydsdraw = 0;
    uint16_t quitonclose = 0;
    uint16_t globversion = 0;
    uint16_t mtcpsendasync = 1;
    uint16_t edresetselect = 1;
    uint16_t keypadswitch = 0;
    uint16_t courierprint = 0;
    uint16_t ftdodialog = 0;
    uint16_t optkeyremap = 1;
    uint16_t archivedownload = 0;
    uint16_t sendonlyone = 0;
    uint16_t usemactcpstatus = 0;
    uint16_t mtcppushtimer = 1;
    uint16_t showopendialog = 0;
    uint16_t mactcppoll = 1;
    uint16_t usetextcursor = 1;
    uint16_t ft3270hoststart = 0; // hosts may start FT3270 transfers (ESC ESC, the 3270 start frame)
    uint16_t copyscreen = 0;
    uint16_t skipsplash = 0;
    uint16_t printserialdefault = 0;
    uint16_t autofreescrollbuffers = 1;
    uint16_t printportmode = 1; // the printer port's mode word
    uint16_t opendefault = 0;
    uint32_t zeroscrap = 0;
    uint16_t widthalert = 1;
    uint16_t clickposition = 0;
    uint16_t noconstrain = 0;
    uint16_t hideemcursor = 1;
    uint16_t wontexport = 0;
    uint32_t quorversion = kQuorVersion;
    uint16_t mpw5set = 0;
    uint16_t mpw5global = 0;
    uint16_t selfconnectOK = 0;
    uint16_t k5destroy = 1;
    uint16_t drawantialias = 1;
    uint16_t drawantialiassize = 12;
    uint16_t drawantialiasalert = 0;
    uint16_t hidetextwindowsall = 0;
    uint32_t reserved88 = 0; // written as 0
    uint32_t newquorversion = kQuorVersion;
    uint32_t betaquorversion = kQuorVersion;
    uint16_t notifynewquorversion = 1;
    uint16_t notifybetaquorversion = 1;
    Point preferencesloc = {100, 60};
    uint32_t usecommandfont = 1;
    uint32_t updateallusros = 0;
    uint16_t addtxtsuffix = 1;
};
extern const ConfField globalsettingsfields[];
extern const size_t globalsettingsfieldcount;

// Every field at its value for a settings file without any 'CONF' 2.
void defaultglobalsettings(GlobalSettings* g);
// Reads a stored 'CONF' 2 (any length) over defaults of the columns Absent and Older.
void decodeglobalsettings(const uint8_t* rec, size_t len, GlobalSettings* g);
// Writes `g` into a record of kGlobalSettingsSize bytes (bytes 64-67 kept).
void encodeglobalsettings(const GlobalSettings& g, uint8_t* rec);
