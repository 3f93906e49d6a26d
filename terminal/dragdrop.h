// Drag and drop on terminal windows.
#pragma once
#include "platform/types.h"
#include "platform/windows.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SessionRecord;
struct DragRecord;

// A drop the window does not take.
constexpr OSErr kDragNotAccepted = -1857;
// The longest file path a drop types.
constexpr size_t kDropPathMax = 4094;

// The text a dropped file types into a session: its path in single quotes
// for a shell, and a blank.  0, or the general message that refuses it
// (control characters, too long, a name the session's text cannot carry).
int32_t dropfilepath(const std::string& utf8path, std::string* typed);
// The terminal window's drop zone follows its text area.
void dragzonechanged(SessionRecord* s);
// The drop of a dragDropEvt.
void dropreceived(WindowPtr w);
extern WindowPtr dragwindow;
