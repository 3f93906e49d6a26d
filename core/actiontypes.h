// Actions and the per-session action queue: plain records that the session
// record holds and every layer may name; actions/ fills and runs the queue.
#pragma once
#include "platform/files.h"
#include "platform/memory.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Action {
    uint8_t cls;
    uint8_t value;
};

// Where an Action came from.  The interpreter refuses host-origin Actions
// that touch files, folders, URLs, documents, stored secrets or the menus.
enum ActionOrigin : uint8_t {
    kOriginUser = 0,
    kOriginAppleEvent = 1,
    kOriginDocument = 2,
    kOriginHost = 3,
};

// One slot of the ring: the Action and where it came from.
struct QueuedAction {
    uint8_t cls;
    uint8_t value;
    uint8_t origin;
    uint8_t spare;
};

constexpr int kLoopSlots = 32;                  // slot 0 is the base level: 31 levels can be open
constexpr uint32_t kQueueGrowth = 1024;         // Actions added at the first growth; later ones double
constexpr uint32_t kQueueMaxActions = 1u << 20; // no queue holds more Actions than this
constexpr uint16_t kLoopForever = 65535;

// The awaited strings of a match table (actions/await.cpp).
struct MatchTable;

struct ActionQueue {
    Handle actionring = nullptr; // QueuedAction slots
    uint32_t actionput = 0;
    uint32_t actionget = 0;
    // Actions in the ring not consumed at level 0 (those taken inside open
    // levels included: a loop rewinds over them).
    uint32_t actioncount = 0;
    // Actions between get and put not yet taken: what getaction may hand out.
    uint32_t actionavail = 0;
    uint32_t actioncapacity = 0;
    int32_t macroerror = 0;
    uint32_t looplevel = 0;
    uint16_t looprepeat[kLoopSlots] = {};
    uint32_t loopawait[kLoopSlots] = {};
    uint32_t looptaken[kLoopSlots] = {};
    uint16_t embeddone = 0, embedseen = 0;
    Handle pendingmacro = nullptr; // plain Actions read before the ring
    int32_t pendingoffset = 0, pendingsize = 0;
    uint8_t pendingorigin = kOriginUser;
    uint8_t actionpause = 0;
    uint16_t matchrunon = 0;
    MatchTable* matchtab = nullptr; // several awaited strings, each with its Actions
    uint32_t matchtaken = 0;        // bytes of the one awaited string matched so far
    uint16_t recordkeysonly = 0;
    uint16_t recordexcluded = 0; // what the host sends is kept out of a recording (an SCP transfer runs)
    int16_t recordpause = 60;
};

// A macro block: a 32-bit header, then (block size - 4) / 2 Actions.  The
// header is a key macro's key and is ignored by every other user; four blanks
// mark a macro the host defined.  Stored big-endian.
struct ActionMacro {
    uint32_t header;
};
constexpr uint32_t kActionMacroHeaderSize = 4;
constexpr uint32_t kHostMacroHeader = 0x20202020;

// A session's CSV macro data: up to 256 rows of up to 255 fields each.
constexpr int32_t kCsvRows = 256;
constexpr int32_t kCsvFields = 255;
constexpr size_t kCsvFileMax = size_t(4) << 20; // a larger file is refused unread
struct CsvData {
    FileSpec file;                                // the loaded file
    std::vector<std::vector<std::string>> fields; // fields[row][k] is field k + 1
    int32_t rows = 0;
    int32_t row = 0; // the current row, 0-based
};

// A key macro: the key it replaces and its Actions (from a 'KEYX' or 'KEYI').
constexpr uint32_t kKeyMacroMaxActions = 65535;
struct KeyMacro {
    uint32_t key = 0;             // modifiers << 16 | virtual key code << 8 | character, in native order
    uint32_t type = 0;            // the resource type it came from
    std::vector<uint8_t> actions; // Action pairs
    int32_t count() const { return int32_t(actions.size() / 2); }
};

// The macro state of a session besides its queue (a field of the SessionRecord).
struct MacroState {
    std::unique_ptr<CsvData> csv;
    // The session's key macros: its 'KEYI' ones in 3270 key mode, else its 'KEYX' ones.
    std::vector<KeyMacro> keymacros;
    uint16_t nativeorder = 0; // a key macro stored in this machine's byte order was read
    // The session's folder for documents and CSV files (('F','Y') and the like).
    uint16_t hasfolder = 0;
    int16_t foldervol = kMainVolume;
    int32_t folderdir = 0;
    // Selection by coordinates: ('S', 'T', 'U') store, ('V') applies.
    uint32_t selactrow = 0, selactcol = 0, selactendrow = 0, selactendcol = 0;
    // Macros of a document from outside the user's sessions folders ask once
    // before they touch files, URLs or passwords: 0 not asked, 1 allowed, 2 refused.
    uint8_t documenttrust = 0;
    uint16_t mousetrackoff = 0; // the cell under the mouse is not marked, clicks do not move the cursor
    uint16_t tracing = 0;       // the 3270 trace
    uint16_t datalogging = 0;
    uint8_t endpastekey = 'E'; // the 3270 key sent at the end of a paste
    // IND$FILE options and the 3270 transfer file name.
    uint8_t indappend = 0, indsecond = 0, indthird = 0, indtext = 0;
    std::string transfername;
    uint16_t recordhosttext = 0;                  // the 3270 interpreter notes host text for a recording
    uint16_t lineprinting = 0, lineprintstop = 0; // lines go to the printer as they arrive
};

// A code as the three decimal digits of a macro text's \ddd.
inline void dectrans(uint8_t* out, uint8_t code)
{
    out[0] = uint8_t('0' + code / 100);
    out[1] = uint8_t('0' + code / 10 % 10);
    out[2] = uint8_t('0' + code % 10);
}
