// Sounds played and recorded on the desktop's audio devices (Qt Multimedia).
// A sound is a 'snd ' resource in a handle (see sampledsound.h).
//
// Either device can be a WAV file instead: the input file is recorded from
// as from a microphone, in real time, and each sound played is written to
// the output file.  They are set by setsoundinputfile/setsoundoutputfile or,
// for the whole run, by QUORVEL_SOUND_INPUT and QUORVEL_SOUND_OUTPUT.
#pragma once
#include "platform/memory.h"
#include "platform/types.h"

#include <cstdint>
#include <string>

// Starts playing a 'snd ' resource and returns at once; false when it holds
// no sound that can be played or there is no output (the caller beeps).
bool sndplay(Handle sound);
// How many sounds sndplay started.
int32_t sndplaycount();

// 1 when a sound can be recorded: there is an audio input (or an input file).
int32_t soundinputavailable();

using SoundIdleProc = void (*)(void* arg);
// The recorder: a dialog with its top-left corner at `where` (global) that
// records from the input (Record, Stop, Play what was recorded, Cancel,
// Save), at most ten seconds.  Saved: the recorded sound as a new 'snd '
// resource handle; cancelled or nothing recorded: null.  The caller's idle
// procedure runs on every pass while it is up.
Handle sndrecord(Point where, SoundIdleProc idle, void* arg);

// Empty: the desktop's default devices again.
void setsoundinputfile(const std::string& path);
void setsoundoutputfile(const std::string& path);

// Tests drive the recorder: the script is called on every pass with the
// dialog; soundrecorderpress presses the button of a title ("Record",
// "Stop", "Play", "Cancel", "Save"); soundrecorderstatus is the line that
// says what it is doing (UTF-8).
using SoundRecorderScript = void (*)(void* dialog, void* arg);
void setsoundrecorderscript(SoundRecorderScript script, void* arg);
bool soundrecorderpress(void* dialog, const char* button);
const char* soundrecorderstatus(void* dialog);
