// Action-queue and key-macro services that other subsystems call.
#pragma once
#include <cstdint>

// Queues an Action for the current session; 0, or -1.
int32_t putaction(uint8_t cls, uint8_t value);
// Disables every Action of a class.
void tokenclassdisable(uint8_t cls);
// Builds the global key-macro list (global 1) or the current session's (0)
// from the current resource file.
int32_t keyxinit(int16_t global);
// The key names from 'STR#' 129.
int32_t buildkeytitles();
