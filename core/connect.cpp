// The connection code's slots for the floors above it (core/connect.h); they
// are filled before main by app/tables.cpp.
#include "core/connect.h"

ConnDialogs conn_dialogs;
CoreConnect core_connect;
