// IND$FILE in DFT mode: the host transfer of a 3270 session (its state is
// shared with the SCP engine).
#pragma once
#include "transfer/ftstate.h"

#include <cstddef>
#include <cstdint>

struct SessionRecord;

// The session's host transfer state (made on first use, gone when its connection closes).
FtState& hostftof(SessionRecord* s);
void ft_init();
// The IND$FILE dialog starts a transfer: the host may then open it, in this direction (1 download).
void ft_arm(const char* localname, const char* hostname, uint16_t direction);
// A complete DFT structured field: its length, 0xD0, the request type, the rest.
void ft_dft_data(const uint8_t* field, size_t n);
// The 3270 interpreter's DFT hook: the body of a field (after 0xD0) of the current session.
void ft_dfthook(SessionRecord* s, const uint8_t* body, size_t length);
// Ends a transfer with a failure message, or (null) as a success.
void ft_complete(const char* message);
void ft_close();
void ft_update_length();
// PA1 while a host transfer runs: 1 when it was asked to cancel.
int32_t ft_abort();
void ft_disconnect();
// The number with "," between groups of three digits; 0 gives "".
char* straddcommas(char* buffer, size_t size, uint32_t number);
