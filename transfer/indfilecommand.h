// The host side of an IND$FILE transfer as the IND$FILE dialog types it.
#pragma once
#include "core/sessionsettings.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SessionRecord;

// "COMMAND get|put HOSTFILE OPTIONS" for the direction (1 get), from the
// session's IND$FILE settings (text, line ends, write mode, host system and
// the data-set options of a put).
std::string indfilecommand(const SessionSettings& st, const std::string& command, uint16_t direction,
                           const std::string& hostname);
// A local name from a host name: the first run of blanks becomes one ".",
// the second ends it ("REPORT TXT A" gives "REPORT.TXT").
std::string indfilelocalname(const std::string& hostname);
// A host name from a local one: letters and digits of the name (at most 8), a
// blank, those of its extension (an extension of at most three characters
// after the last "."), then a blank; without an extension " TXT " (or the
// session document's text) for text, " BIN " for binary.
std::string indfilehostname(const std::string& localname, bool binary, const std::string& textsuffix = "");
// Whether the file-type map takes a file of this name for binary (`useic`:
// the session's ICsuffixtype setting).
bool indfilebinary(const std::string& name, int useic = 1);
// Starts the transfer that the session's host-transfer state names (local
// folder and file, host file, direction) with its IND$FILE settings: the host
// may then open it, and the command is typed into the 3270 screen's field,
// followed by Enter unless `noenter`.  Null, or why nothing was started.
const char* indfilestart(SessionRecord* s, bool noenter);
