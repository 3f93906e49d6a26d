// Actions and the per-session action queue. Owned by actions/.
#pragma once
#include "platform/memory.h"
#include <cstdint>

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

constexpr int kLoopSlots = 32;              // slot 0 is the base level: 31 levels can be open
constexpr uint32_t kQueueGrowth = 1024;     // Actions added at the first growth; later ones double
constexpr uint32_t kQueueMaxActions = 1u << 20; // no queue holds more Actions than this
constexpr uint16_t kLoopForever = 65535;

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
    uint16_t recordkeysonly = 0;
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
