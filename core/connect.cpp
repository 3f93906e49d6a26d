// The connection code's slot for the floors above it (core/connect.h); it is
// filled before main by app/tables.cpp.
#include "core/connect.h"

CoreConnect core_connect;
