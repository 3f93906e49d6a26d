// The colour picker on Qt's own (non-native) colour dialog, driven from our
// loop as the file choosers are: while it is up the caller's idle procedure
// runs on every pass.
#pragma once
#include "platform/types.h"

#include <cstdint>

using ColorIdleProc = void (*)(void* arg);

// Shows the picker with its top-left corner at `where` (global), the prompt
// (length-prefixed Mac Roman) as its title, starting at *in.  True with the
// chosen colour in *out when the user accepted; false when cancelled (*out
// is then left alone).
bool getcolor(Point where, const uint8_t* prompt, const RGBColor* in, RGBColor* out, ColorIdleProc idle, void* arg);

// Tests drive the picker: the script is called on every pass with the
// dialog (a QColorDialog*); colorpickerchoose sets a colour and accepts,
// colorpickercancel closes it as Cancel does.
using ColorPickerScript = void (*)(void* qcolordialog, void* arg);
void setcolorpickerscript(ColorPickerScript script, void* arg);
void colorpickerchoose(void* qcolordialog, const RGBColor* c);
void colorpickercancel(void* qcolordialog);
// The colour the picker shows now, and its title (UTF-8), for a test's checks.
RGBColor colorpickercurrent(void* qcolordialog);
const char* colorpickertitle(void* qcolordialog);
