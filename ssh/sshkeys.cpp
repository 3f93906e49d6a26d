#include "ssh/sshkeys.h"

static SshKeyState sshkeys_spare;
SshKeyState* sshkeys = &sshkeys_spare;
