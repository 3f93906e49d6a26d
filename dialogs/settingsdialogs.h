// The Session, VT100, Global, Views, 3270, Printing and SCP settings dialogs: their handlers
// (the openers are declared in dialogs.h).
#pragma once
#include <cstdint>

struct ModelessDialogRecord;

void setwindconfupdate();
void setwindconfsetitem(int16_t item);
void setwindconfdispose(ModelessDialogRecord* r);

void setvtconfsetitem(int16_t item);
void setvtconfdispose(ModelessDialogRecord* r);

void setglobalconfupdate();
void setglobalconfsetitem(int16_t item);
void setglobalconfdispose(ModelessDialogRecord* r);

void setcontrolconfupdate();
void setcontrolconfsetitem(int16_t item);
void setcontrolconfdispose(ModelessDialogRecord* r);

// The 3270 settings dialog (tab 7).
void set3270confsetitem(int16_t item);
void set3270confdispose(ModelessDialogRecord* r);
// The IND$FILE settings dialog (tab 13).
void setindfileconfupdate();
void setindfileconfsetitem(int16_t item);
void setindfileconfdispose(ModelessDialogRecord* r);

// The Printing settings dialog (tab 3).
void setprintconfupdate();
void setprintconfsetitem(int16_t item);
void setprintconfdispose(ModelessDialogRecord* r);

// The SCP settings dialog (tab 11).
void scpconfupdate();
void scpconfsetitem(int16_t item);
void scpconfdispose(ModelessDialogRecord* r);
