// The host side of an IND$FILE transfer as the IND$FILE dialog types it.
#pragma once
#include "config/sessionsettings.h"

#include <cstdint>
#include <string>

// "COMMAND get|put HOSTFILE OPTIONS" for the direction (1 get), from the
// session's IND$FILE settings (text, line ends, write mode, host system and
// the data-set options of a put).
std::string indfilecommand(const SessionSettings& st, const std::string& command, uint16_t direction,
                           const std::string& hostname);
// A local name from a host name: the first run of blanks becomes one ".",
// the second ends it ("REPORT TXT A" gives "REPORT.TXT").
std::string indfilelocalname(const std::string& hostname);
