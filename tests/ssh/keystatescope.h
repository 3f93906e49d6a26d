// Points sshkeys at a fresh key state for the life of one test.
#pragma once
#include "ssh/sshkeys.h"

struct KeyStateScope {
    SshKeyState state{};
    SshKeyState* saved = sshkeys;
    KeyStateScope() { sshkeys = &state; }
    ~KeyStateScope() { sshkeys = saved; }
};
