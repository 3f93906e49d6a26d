// Drag and drop: text dragged out of a window, and text or local files
// dropped onto one.  A drop becomes a dragDropEvt for its window; the program
// takes the dropped items with takedrop.
#pragma once
#include "platform/types.h"
#include "platform/windows.h"

#include <cstdint>
#include <string>
#include <vector>

struct DropItem {
    bool file = false; // a local file: bytes is its POSIX path (UTF-8), else Mac Roman text with CR line ends
    std::string bytes;
};

struct DragRecord {
    WindowPtr window = nullptr;
    Point where = {0, 0}; // local to the window's content
    uint16_t modifiers = 0;
    std::vector<DropItem> items;
};

// Windows take drops only inside the zone the program gives them (local);
// an empty zone takes none and forgets drops not yet taken (a window that goes).
void setdropzone(WindowPtr w, const Rect* zone);
// The drop of the window's oldest dragDropEvt not yet taken; false when there is none.
bool takedrop(WindowPtr w, DragRecord* out);
// Drags text (Mac Roman, CR line ends) out of a window, with the window's
// pixels in `image` (local) as its picture; `excluded` (local rects) of the
// source window are no drop target meanwhile.  Returns when the drag ends:
// 0, or -1 when it could not start (the button was already up).
int32_t startdrag(WindowPtr w, const void* text, int32_t length, const Rect* image, const Rect* excluded,
                  int16_t nexcluded);
// Pixels the pointer must go, button down, before a press becomes a drag.
int16_t dragdistance();

// Test hooks.  What startdrag would offer, in place of a real drag (a null
// script: real drags); the script answers startdrag's result.
struct DragOffer {
    std::string plaintext;         // UTF-8, LF line ends
    std::vector<std::string> uris; // text/uri-list entries
    int16_t imagewidth = 0, imageheight = 0;
};
using DragScript = int32_t (*)(const DragOffer& offer, void* arg);
void setdragscript(DragScript script, void* arg);
// A drop at a local point through the window's own drag events: text
// (UTF-8) and local paths (either may be empty).  True when it was accepted.
bool feeddrop(WindowPtr w, Point local, const std::string& text, const std::vector<std::string>& paths);
