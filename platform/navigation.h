// File and folder choosers on Qt's own (non-native) file dialog.
//
// The chooser is shown with open() and driven from our loop: while it is up
// the caller's idle procedure runs on every pass, so the program's sessions
// and timers keep running.  A chosen item comes back as a FileSpec.
#pragma once
#include "platform/files.h"
#include "platform/types.h"

#include <cstdint>
#include <string>

enum NavKind : int16_t {
    kNavGetFile = 0,      // one existing file
    kNavChooseObject = 1, // a file or a folder
    kNavChooseFolder = 2, // a folder
    kNavPutFile = 3,      // a name to save under (the caller asks before replacing a file)
};

struct NavRequest {
    NavKind kind = kNavGetFile;
    // Where it starts: a folder (startdir non-zero) and a name shown selected.
    int16_t startvol = kMainVolume;
    int32_t startdir = 0;
    std::string startname; // Mac Roman
    // File types shown (Finder types, or the suffix table's types); a
    // negative count shows every file.
    int16_t typecount = -1;
    const OSType* types = nullptr;
    std::string title; // Mac Roman; the window's title (the save prompt)
};

using NavIdleProc = void (*)(void* arg);

// Runs the chooser; true with the chosen item in *chosen, false when it was
// cancelled or failed.
bool navrun(const NavRequest& request, FileSpec* chosen, NavIdleProc idle, void* arg);

// Tests drive the chooser through its widgets: the script is called on every
// pass with the dialog (a QFileDialog*) and may fill it in and accept or
// reject it.
using NavScript = void (*)(void* qfiledialog, void* arg);
void setnavscript(NavScript script, void* arg);
NavScript getnavscript(void** arg);
// Closes a chooser (the QFileDialog* of a script) as Cancel does.
void navreject(void* qfiledialog);
