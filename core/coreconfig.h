// The slot through which the file helpers reach the settings.
#pragma once
#include <cstdint>

// What the file helpers tell the settings above them, a slot that the
// application fills from config/ (conf_corecalls): a file is about to be
// made, so the session's downloads folder (or the user's documents folder)
// becomes the default one.
struct CoreConfig {
    int32_t (*creatingfile)();
};
extern CoreConfig core_config;
