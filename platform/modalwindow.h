// Inside platform/ only: the modal loop tells the window list which dialog it
// waits for.
#pragma once
#include "platform/windows.h"

// The dialog a modal loop waits for (null: none); answers the one it
// replaces, for the loop to put back when it ends.  While it shows, the
// window system's activation of a window behind it leaves the list as it is
// and brings the dialog forward again.
WindowPtr setmodalwindow(WindowPtr w);
