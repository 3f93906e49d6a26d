// Bodies of operations whose owners have not landed yet.  Each block names
// its author; remove a block's function when the real one arrives.

// ---- conn (the connection code) ----
#include "ssh/ssh.h"

int32_t ssh_init(SessionRecord*) { return -1; } // pending: SSH session set-up
void ssh_free() {}                              // pending: SSH record release
int32_t ssh_put(uint8_t) { return -1; }         // pending: SSH output byte
int32_t ssh_ex() { return 0; }                  // pending: SSH flush
void ssh_gotdata(const uint8_t*, size_t) {}     // pending: SSH input
int32_t ssh_close() { return 0; }               // pending: SSH close
// ---- end conn ----

// ---- telnet (window size and keepalive) ----
void ssh_size() {}     // pending: ssh_size
void sshkeepalive() {} // pending: sshkeepalive
// ---- end telnet ----
