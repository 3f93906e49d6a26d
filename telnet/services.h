// The helpers telnet's own files share.
#pragma once

#include <cstdint>

// The flush slot of the current session.
void tn_flush();
// IAC <command> <option>, flushed.
int32_t tn_sendcmd(uint8_t command, uint8_t option);
// One byte to the capture between brackets, by its name.
void tn_logbyte(uint8_t c, char open, char close);
