// The settings' slots for the folders above them (config/above.h) and the
// document opening's (config/sessionconfig.h); app/tables.cpp fills them
// before main.
#include "config/above.h"
#include "config/sessionconfig.h"

ConfigDialogs conf_dialogs;
ConfigActions conf_actions;
ConfigDocuments conf_app;
