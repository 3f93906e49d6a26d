// The per-session state of the text window, the capture and printing (a
// member of SessionRecord).
#pragma once
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/types.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct TERec;
struct ControlRecord;
struct WindowRecord;

// Where a text was last saved or captured: a chosen file, or none yet.
struct TextFileRecord {
    uint16_t chosen = 0;      // a file has been chosen
    uint16_t suffixadded = 0; // the chooser added ".txt"
    FileSpec file;
};

struct TextWindowState {
    TERec* te = nullptr;
    int16_t font = 4, size = 9; // Monaco 9 until the session's font data says otherwise
    uint16_t noantialias = 0;
    int16_t lineheight = 0;
    int32_t topline = 0;
    int16_t visible = 0;
    ControlRecord* vscroll = nullptr;
    ControlRecord* hscroll = nullptr;
    ControlRecord* buttons[8] = {};
    ControlRecord* popup = nullptr;
    uint16_t edited = 0;
    uint32_t lffile = 1;   // saved with LF line ends: a new window, or one loaded with LF or CR LF
    uint16_t crlffile = 0; // loaded with CR LF line ends: saved back with CR LF
    uint16_t scrapowned = 0;
    uint16_t editrefused = 0;
    uint16_t positionremembered = 0;
    Point remembered = {0, 0};
    uint16_t widened = 0; // the "<>" button: width taken from the terminal screen
    Point formersize = {0, 0};

    // The Edit menu's undo: the kind of the last cut or paste (3 cut, 5 paste,
    // 40 undone paste, 42 undone cut, 50 removed by typing over a selection,
    // 51 deleted by a key), the range it left [undostart, undoend) and the
    // text it took out of that range.
    uint16_t undokind = 0;
    int32_t undostart = 0, undoend = 0;
    std::string undotext;
    WindowRecord* undowindow = nullptr;
    // Cursor motion: the end a Shift move keeps, and the column that moves
    // up and down keep across short lines (valid while the caret is at goalat).
    int32_t selanchor = -1;
    int32_t goalcolumn = -1, goalat = -1;

    // Capture.
    uint16_t sessionlogging = 0, protocollogging = 0; // a full window may drop its oldest lines
    uint16_t printoutputtofile = 0;
    uint16_t savedprintserial = 0, savedaddlf = 0; // restored when printer output to file ends
    TextFileRecord capture;
    FILE* capturefp = nullptr;

    // Saving.
    TextFileRecord textsave; // the text window's file
    TextFileRecord selsave;  // text saved from the terminal selection
    uint16_t newdocument = 1;
    uint16_t documentpresent = 0;

    // Host edits (file transfer hooks): only while armed.
    uint16_t hosteditarmed = 0;
    uint16_t wrapbeforeupload = 0, unwrapafterdownload = 0;

    // Printing.
    int16_t pagecounter = 0;              // the last page numbered, across the chunks of one document
    int16_t docfirst = 1, doclast = 9999; // the page range of the open document
    int16_t printableheight = 0;
    int16_t linesperpage = 0;
    int16_t printlineheight = 0, printcharwidth = 0, printdescent = 0;
    uint16_t columnsalign = 0;
};
