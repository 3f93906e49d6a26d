// The IND$FILE and SCP transfer dialogs, opened from the File Transfer menu;
// they stand on the dialog items of dialogs/ and start the transfers of this
// folder.
#pragma once
#include "platform/windows.h"

#include <cstdint>
#include <string>

struct ModelessDialogRecord;

// The IND$FILE transfer dialog (receive: 1, or Shift held: get); its window
// is pc3270dial (dialogs/dialogs.h).
void pc3270dialog(int16_t receive);
// The dialog opened to put this local file (a folder path and a leaf), the
// host name made from the file's.
void pc3270putfile(const std::string& folder, const std::string& name);
void pc3270update();
void pc3270setitem(int16_t item);
void pc3270dispose(ModelessDialogRecord* r);
void pcgetbutset(WindowPtr dialog);
void pcwritebutset(WindowPtr dialog);
void pctypebutset(WindowPtr dialog);
// Fills the empty one of the two names from the other: 1 when it did, 0 when
// both or neither were empty; binary 1 for a binary file.
int16_t pc3270filemap(std::string& local, std::string& host, int16_t* binary);

// The SCP transfer dialog of the key session (Shift, or receive 1: receiving); 0, or -1 when
// it cannot open.
int32_t scpdialog();
int32_t scpdialog(int16_t receive);
void scpupdate();
void scpsetitem(int16_t item);
void scpdispose(ModelessDialogRecord* r);
void scpgetbutset(WindowPtr dialog);
void scpwritebutset(WindowPtr dialog);
void scptypebutset(WindowPtr dialog);
extern WindowPtr scpdial;
