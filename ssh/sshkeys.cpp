/*
 * Provides the storage behind sshkeys, which starts on the spare record.
 */
#include "ssh/sshkeys.h"

SshKeyState sshkeys_spare;
SshKeyState* sshkeys = &sshkeys_spare;
