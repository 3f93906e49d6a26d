// The text form of Actions (macro text): read into Actions, one Action
// written back as text, a host-defined key's text read.
#pragma once
#include "core/actiontypes.h"
#include "platform/windows.h"

#include <cstdint>

// Macro text.  actencode: bytes of Actions written (even), -1 after a reported error.
int32_t actencode(WindowPtr dialog, const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize, int16_t ibm);
// As actencode, for text that is to be stored whole (the key-macro editor):
// a text with more Actions than fit is refused with a message, never cut.
int32_t actencodewhole(WindowPtr dialog, const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize,
                       int16_t ibm);
// The text of one Action at out; bytes written, -1 when they do not fit before outend.
int32_t actdecode(uint8_t* out, uint8_t* outend, Action a, int16_t ibm, int16_t raw);
// Every byte as a literal Action, within the output limit of actencode; bytes written.
int32_t asciitoact(const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize);
// Set while actencode reads text a host sent: its faults are not shown as alerts.
extern uint16_t actencodesilent;
// A host-defined key's text as Actions: action text read with its faults
// kept off the screen, or every byte a literal; bytes written, -1 after a fault.
int32_t hosttextactions(const uint8_t* text, int32_t length, uint8_t* out, int32_t outsize, bool actiontext);
