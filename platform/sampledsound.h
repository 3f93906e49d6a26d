// Sampled sounds as the program stores and exchanges them: the 'snd '
// resource (format 1 or 2, one sampled-sound buffer command) and WAV files
// (PCM) for recording from and playing to a file.  No Qt: the readers are
// bounded and fuzzed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Mono 8-bit offset-binary samples (128 is silence) at a rate in Hz.
struct SampledSound {
    uint32_t rate = 0;
    std::vector<uint8_t> samples;
};

// The longest sound stored: ten seconds at the recorder's rate.
constexpr uint32_t kSoundRecordRate = 22050;
constexpr size_t kSoundMaxSamples = size_t(kSoundRecordRate) * 10;

// Reads a 'snd ' resource.  Standard headers (8-bit mono) and extended
// headers (8 or 16 bits, any channels: the first is kept) are read;
// compressed sounds and anything that runs past the data are refused,
// false with the reason in *why.
bool sndparse(const uint8_t* p, size_t n, SampledSound* out, std::string* why);
// A 'snd ' resource (format 1, a sampled synthesizer, one buffer command
// with a standard header) holding the sound.
std::string sndbuild(const SampledSound& sound);

// Reads a WAV file of PCM samples (8, 16, 24 or 32 bits, any channels: the
// first is kept); false with the reason in *why otherwise.  At most
// `maxsamples` samples are kept.
bool wavparse(const uint8_t* p, size_t n, SampledSound* out, std::string* why, size_t maxsamples = kSoundMaxSamples);
// A WAV file (8-bit mono PCM) holding the sound.
std::string wavbuild(const SampledSound& sound);
