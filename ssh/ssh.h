// The SSH client: what the rest of the program calls.
#pragma once
#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct SshSessionRecord;

extern SshSessionRecord* sshdp;

// Makes a session's SSH state (or none) the current one; the context switch calls it.
void ssh_setcontext(SshSessionRecord* rec);

int32_t ssh_init(SessionRecord* s);
void ssh_free();
int32_t ssh_put(uint8_t byte);
int32_t ssh_ex();
void ssh_gotdata(const uint8_t* data, size_t count);
int32_t ssh_close();
void ssh_size();
void sshkeepalive();

// The protocol handlers of SSH-1 and of SSH-2 after its first key exchange:
// called with (0, 0, 1) for each whole packet and with (bytes, count, 0) for
// keyboard output.
void ssh_protocol_ssh1(const uint8_t* data, int32_t length, int32_t ispkt);
void do_ssh2_authconn(const uint8_t* data, int32_t length, int32_t ispkt);

// Start-up and the random pool.
void buildcertificates();
void random_init();
void random_save_seed();
void noise_ultralight(uint32_t value);
