#pragma once
// The SDL2 audio device: one SDL playback device at 44100 Hz, 16-bit, stereo, opened with
// the first stream, on which the callback adds every open stream that is not paused (with
// saturation). A machine without audio (no driver, no card, or SDL's dummy driver refusing)
// answers no stream; the player then stays silent.

#include <memory>

#include "platform/audio.h"

namespace qubo::platform {

// Initialises SDL's audio subsystem when made and quits it when destroyed.
std::unique_ptr<AudioDevice> MakeSdlAudioDevice();

}  // namespace qubo::platform
