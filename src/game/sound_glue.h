// The game's side of the audio layer: the live output device wired from the
// platform layer.
#pragma once

#include "sound/sound.h"

// The system's default playback device as the live back-end's SoundDevice.
SoundDevice sound_glue_device();
