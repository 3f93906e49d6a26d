// Every SHA-1 block function this machine can run, so each is held to the same answers.
#pragma once
#include <utility>
#include <vector>

#include "crypto/sha1.h"

inline std::vector<std::pair<const char*, Sha1Blocks>> sha1impls()
{
    std::vector<std::pair<const char*, Sha1Blocks>> v = {{"portable", sha1_blocks_portable}};
    if (sha1_blocks_hardware)
        v.push_back({"sha instructions", sha1_blocks_hardware});
    return v;
}

// Hashes with the given block function until it goes, then with the default again.
struct Sha1Use {
    explicit Sha1Use(Sha1Blocks f) { sha1_setblocks(f); }
    ~Sha1Use() { sha1_setblocks(nullptr); }
    Sha1Use(const Sha1Use&) = delete;
    Sha1Use& operator=(const Sha1Use&) = delete;
};
