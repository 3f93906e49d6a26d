// The built-in APL tables of 3270 sessions: the host's graphic-escape set
// and the APL font's own codes, used when the resources bring none.
#pragma once

#include <cstdint>

extern const uint8_t aplgeoutput[256];     // GE code to local APL code
extern const uint8_t aplgeinput[256];      // local APL code to GE code
extern const uint8_t aplgetrue[256];       // 1 where a local APL code has a GE code
extern const uint32_t aplfontunicode[256]; // the APL font's characters
