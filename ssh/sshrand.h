// The random pool: every random byte of the SSH cryptography comes from here.
#pragma once
#include <cstdint>

constexpr int POOLSIZE = 1200;
constexpr int SEEDSIZE = 600;

struct RandomPool {
    uint8_t pool[POOLSIZE];
    uint32_t poolpos;      // next byte to hand out or to overwrite
    uint32_t incoming[5];  // SHA-1 chaining value absorbing light noise
    uint8_t incomingb[64]; // light noise not yet absorbed
    uint32_t incomingpos;  // bytes in incomingb
};
extern RandomPool pool;

using NoiseFunc = void (*)(const void* bytes, int count);

void random_init();
int random_byte();
void random_add_noise(const void* bytes, int count);
void random_add_heavynoise(const void* bytes, int count);
void random_stir();
void random_get_savedata(void** data, int* len);
void random_save_seed();

void noise_get_heavy(NoiseFunc func);
void noise_get_light(NoiseFunc func);
void noise_ultralight(uint32_t value);
// The operating system's randomness; stirred in at start-up and at every stir.
void noise_get_system(NoiseFunc func, int count);
