// The slot through which the file helpers and the exit list reach the settings.
#pragma once
#include <cstdint>

// What the file helpers and the exit list ask of the settings above them, a
// slot that the application fills from config/ (conf_corecalls): the session's downloads folder (or
// the user's documents folder) made the default one, and the wording of a
// general message.
struct CoreConfig {
    int32_t (*setdownvol)();
    const char* (*messageproc)(int16_t n);
};
extern CoreConfig core_config;
