// The dialogs' slots for the floors above them (dialogs/dialogs.h,
// dialogs/menuuse.h); app/tables.cpp fills them before main.
#include "dialogs/dialogs.h"
#include "dialogs/menuuse.h"

DialogActions dialog_actions;
DialogMenus dialog_menus;
