// The terminal window's own fields of a session: text metrics, the text
// area and chrome layout, zoom state, colours, the text cursor and the
// repaint clocks.  Held in the session's TerminalState as `win`.
#pragma once
#include "platform/types.h"

#include <cstdint>

struct ControlRecord;
struct TimerRecord;

struct TermWindow {
    // Fonts and text metrics (setscreenfontsize).
    int16_t textfont = 4, boldfont = 4, vtfont = 4, boldvtfont = 4;
    uint16_t fontsize = 9;
    uint16_t dblwidth = 0;     // two cells
    uint16_t cellheight = 0;
    uint16_t glyphheight = 0;  // ascent + descent
    uint16_t ascent = 0, descent = 0;
    uint16_t baseline = 0;     // from the cell's bottom up to the baseline
    uint16_t underrow = 0;     // the underline cursor's row in a cell
    uint16_t mousebaroffset = 0, mousebarheight = 2;
    uint16_t notfixed = 0;     // glyph widths differ from the cell width
    uint16_t boldmismatch = 0; // the bold font's metrics differ
    uint16_t boldfacefits = 1; // the text font's bold face keeps the cell width
    uint16_t xfont = 0;        // drawn without anti-aliasing
    uint16_t boldnone = 0;
    uint8_t zerowidth[256] = {};
    int8_t centring[256] = {};

    // The text area and the strip above it, in window coordinates.
    int16_t texttop = 0, textleft = 4, textbottom = 288, textright = 480;
    Rect screenrect = {0, 0, 288, 480};
    Rect scrollrect = {0, 0, 288, 480};
    int16_t striptop = 0, stripbottom = 0;
    uint8_t striphidden = 0;
    Rect barrect = {0, 0, 0, 504};
    int16_t statusheight = 15; // the status bar's height, 0 when hidden

    // Zoom and screens.
    uint16_t zoomednot = 1;
    uint16_t savedsize = 0;
    Rect savedrect = {0, 0, 0, 0};
    uint16_t textzoomed = 0;
    int16_t textwidth = 0, textheight = 0;
    uint16_t hidetext = 1;
    int16_t screendevice = 0;
    Rect screenbounds = {0, 0, 0, 0}, textscreenbounds = {0, 0, 0, 0};
    uint16_t hasdocument = 0;

    // Colours: 0-31 to draw with, 32-63 the same inverted (selected cells).
    RGBColor colourtable[64] = {};
    int16_t drawfore = 0, drawback = 1; // indexes chosen by the last setascattr_qd
    int16_t defaultback = 1;            // the screen's background entry

    // The text cursor.
    uint16_t cursordrawn = 0;
    uint8_t cursorpending = 1;
    Rect cursorrect = {0, 0, 0, 0};
    int16_t lastvisiblerow = 23;
    uint16_t blinkphase = 0;

    // Repaint clocks (ticks).
    uint32_t lastrepaint = 0, lastdata = 0, lastkey = 0;

    // Chrome (prettyinit, prettyresize).
    Rect flagbox = {0, 0, 0, 0}, cornerbox = {0, 0, 0, 0}, linefield = {0, 0, 0, 0};
    Rect counterarea = {0, 0, 0, 0}, outcountfield = {0, 0, 0, 0}, incountfield = {0, 0, 0, 0};
    Rect timerfield = {0, 0, 0, 0}, vscrollrect = {0, 0, 0, 0};
    ControlRecord* vscroll = nullptr;
    ControlRecord* popup = nullptr;
    uint16_t active = 0;    // the window is the active one (status area colours)
    uint16_t iconalert = 0; // data came while the session was shrunk to its icon
    uint32_t nowminute = 0; // the clock's last reading for the timer field

    TimerRecord* seltimer = nullptr; // draws the selection again once drawing may proceed
};
