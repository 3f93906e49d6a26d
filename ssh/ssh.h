// The SSH client: what the rest of the program calls.
#pragma once
#include <cstddef>
#include <cstdint>

struct SessionRecord;
struct SshSessionRecord;

extern SshSessionRecord* sshdp;

int32_t ssh_init(SessionRecord* s);
void ssh_free();
int32_t ssh_put(uint8_t byte);
int32_t ssh_ex();
void ssh_gotdata(const uint8_t* data, size_t count);
int32_t ssh_close();
void ssh_size();
void sshkeepalive();

// Start-up and the random pool.
void buildcertificates();
void random_init();
void random_save_seed();
void noise_ultralight(uint32_t value);
