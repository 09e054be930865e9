// Engine sound synthesis: every bike's engine noise made in real time from
// its engine speed and torque.
//
// The synthesiser is cycle-synchronous. At the start of every firing cycle it
// takes one recorded engine cycle from each of the four cells of a sound
// table (a grid of recordings by engine speed and load) that surround the
// operating point, stretches each to last exactly one firing period and
// cross-fades them bilinearly. The mix runs through a multi-tap delay line
// (the exhaust pipe's resonance) and is written as 8-bit samples into a
// looping stream channel a little ahead of its play cursor. Once per frame
// the channel's rate, volume and pan follow the bike's position and velocity
// relative to the listener (Doppler shift, distance, stereo pan).
//
// [SECTION] Sizes
// [SECTION] Sound tables
// [SECTION] Profiles and ".braap" files
// [SECTION] Voices
//
// Main thread only. Sound tables and cached samples live until the process
// ends (sound_tables_reset_for_tests aside).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/sound.h"

struct DataFile;

// ---------------------------------------------------------------------------
// [SECTION] Sizes
// ---------------------------------------------------------------------------

constexpr int kSynthRate = 44100;         // samples per second, throughout
constexpr double kSpeedOfSound = 1140.63; // feet per second
constexpr int kVoiceRingSize = 32768;     // samples of output history, also the pipe's delay line
constexpr int kVoiceRingMask = kVoiceRingSize - 1;
constexpr int kVoiceLead = 4410;                    // samples kept ahead of the play cursor (0.1 s)
constexpr int kVoiceMostPerUpdate = 8820;           // samples made per update at most (0.2 s)
constexpr int kVoiceStartWrite = 11025;             // write position of a new voice
constexpr int kPipeTaps = 16;                       // delay line taps
constexpr int kProfileListMax = 100;                // bias and scale entries
constexpr int kPhaseOne = 1 << 24;                  // one firing cycle in phase units
constexpr int kSampleFracBits = 10;                 // player positions: 22.10 fixed point
constexpr int kVoicePlayers = 4;                    // the four cells round the operating point
constexpr float kRingLimit = 16.0f;                 // the ring clamps its values to +-16
constexpr double kLowestFiringFrequency = 5.0;      // Hz
constexpr double kHighestFiringFrequency = 22050.0; // Hz: one cycle start per sample at most
constexpr int kSoundTableNameMax = 1023;            // characters of a sample file name
// A cell's samples are addressed in 22.10 fixed point: at most 2^22 of them.
constexpr int64_t kSampleFileMaxSamples = int64_t(1) << 22;
static_assert((kVoiceRingSize & kVoiceRingMask) == 0, "the ring size is a power of two");

// ---------------------------------------------------------------------------
// [SECTION] Sound tables
// ---------------------------------------------------------------------------

struct SoundTableCell {
  const float *samples = nullptr; // nominal range -1..1; borrowed from the sample cache
  int length = 0;                 // samples, >= 1
  int cycles = 0;                 // whole engine cycles recorded in the samples, >= 1
  std::vector<int> remap;         // cycles to play in turn, each 0..cycles-1; empty = in order
  float rpm = 0;                  // the row's engine speed
  float load = 0;                 // the column's load, 0..1 scale
};

// A grid of recordings: rows by engine speed (ascending), columns by load
// (ascending). Kept in one process-wide list, newest first, never freed.
struct SoundTable {
  SoundTable *next = nullptr;
  std::string name; // as written in the ".braap" line, or a built-in name
  int rows = 0, columns = 0;
  std::vector<SoundTableCell> cells; // cell (r, c) at c + r * columns

  const SoundTableCell &cell(int row, int column) const { return cells[size_t(column + row * columns)]; }
};

// The built-in tables and profiles (made once, the first time they are asked for).
const SoundTable *sound_table_default_four_stroke();
const SoundTable *sound_table_default_two_stroke();

// The loaded table with this name, nullptr when none.
const SoundTable *sound_table_find(const char *name);
// The named table, loaded from its file when no table of that name is loaded
// yet. nullptr when the file is missing or bad (shown as on-screen messages).
const SoundTable *sound_table_load(const char *name);
// Reads a "SOUNDTABLE" file into table (not listed). False on any error,
// after the on-screen messages; table is then empty.
bool sound_table_read(DataFile *file, const char *name, SoundTable *table);
// Head of the process-wide list (newest first).
const SoundTable *sound_table_list();
// Forgets every table and cached sample (tests only: live voices must not
// refer to them).
void sound_tables_reset_for_tests();

// ---------------------------------------------------------------------------
// [SECTION] Profiles and ".braap" files
// ---------------------------------------------------------------------------

struct EngineSoundProfile {
  const SoundTable *table = nullptr;
  float cycles_per_revolution = 0.5f;  // firing cycles per crankshaft turn: 0.5 four-stroke, 1 two-stroke
  float low_torque = -2.5f;            // lb ft mapping to load 0
  float high_torque = 2.5f;            // lb ft mapping to load 1
  float closed_throttle_volume = 0.5f; // kept for files and tuning; not applied to the output
  float open_throttle_volume = 1.0f;
  float min_rpm = 1000;                // lower bound of the effective engine speed
  int tap_offset[kPipeTaps] = {};      // ring offset: 32768 minus the tap's delay in samples
  float tap_gain[kPipeTaps] = {};      // feedback gain of each tap
  float bias[kProfileListMax] = {0};   // per-cycle rpm offsets, used cyclically
  float scale[kProfileListMax] = {1};  // per-cycle rpm factors, used cyclically
  int bias_count = 1, scale_count = 1; // entries in use, >= 1 after loading
};

// Which built-in profile an engine class gets: exactly "50" the fifty, a
// class ending in "f" the four-stroke, anything else the two-stroke.
enum class EngineFamily { kFourStroke, kTwoStroke, kFifty };
EngineFamily engine_family_of_class(const char *engine_class);
// A copy of the built-in profile of a family.
EngineSoundProfile engine_profile_builtin(EngineFamily family);

// Recomputes the pipe taps first..last (clamped to 0..15): lengths in feet
// from `length` at the first tap down to `length - min(length, taper)` at the
// last, the gain shared among them. Delays beyond the ring clamp to 0..32767.
void set_pipe(EngineSoundProfile *profile, float length, float taper, float gain, int first_tap,
              int last_tap);
// The delay in samples of a pipe of that length (there and back).
int pipe_delay_samples(double length_feet);

// Reads a ".braap" description over the profile (the pipe is silenced first,
// so a file without a "pipe" line has no resonance).
void engine_braap_read(DataFile *file, EngineSoundProfile *profile);
// The class default file, nullptr for a class without one.
const char *engine_braap_class_default(const char *engine_class);
// Finds and opens the ".braap" file of a bike: from `name` (an explicit sound
// file or the bike's texture), the extension replaced, then the name cut at
// its last '-' while that fails, then the class default. nullptr when none
// opens; *opened_name (when given) receives the name that opened.
DataFile *engine_braap_open(const char *name, const char *engine_class, std::string *opened_name = nullptr);

// ---------------------------------------------------------------------------
// [SECTION] Voices
// ---------------------------------------------------------------------------

struct SamplePlayer {
  const float *samples = nullptr;
  int length = 0; // samples; reads stop at the last one
  float gain = 0;
  uint32_t position = 0; // 1/1024 samples
  int32_t step = 0;      // 1/1024 samples per output sample
};

// One per bike slot.
struct EngineVoice {
  SoundChannel *channel = nullptr; // none when audio is not open
  EngineSoundProfile profile;
  float ring[kVoiceRingSize] = {}; // output history, also the pipe's delay line
  float frequency = 10;            // Hz, current firing frequency
  float previous_rpm = 1000;
  int write_position = kVoiceStartWrite; // 0..32767
  int phase = 0;                         // progress through the firing cycle, 1/2^24 cycle
  int cycle_counter = 0;
  SamplePlayer players[kVoicePlayers];
};

// The engine at one update.
struct EngineState {
  double rpm = 0;                 // engine speed
  double torque = 0;              // lb ft, the engine's current output
  double position[3] = {0, 0, 0}; // feet, the bike frame's world position
  double velocity[3] = {0, 0, 0}; // ft/s
};

// The listener: the camera.
struct SoundListener {
  double position[3] = {0, 0, 0};
  double orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // rows; columns are right, up, backward
  double velocity[3] = {0, 0, 0};
};

// Resets a voice and chooses its profile: the built-in one of its engine
// class (four-stroke for nullptr), then the ".braap" file found from
// sound_name (an explicit sound file or the bike's texture name; nullptr or
// "" goes straight to the class default). With open_channel, a looping
// silent stream channel is made and started (none when audio is closed).
void engine_voice_create(EngineVoice *voice, const char *engine_class, const char *sound_name,
                         bool open_channel);
// engine_voice_create without the channel: the voice state reset (its
// channel kept), the profile chosen and its file read, the players pointed
// at the table's first cell.
void engine_voice_init(EngineVoice *voice, const char *engine_class, const char *sound_name);
// Frees the voice's channel (nothing without one).
void engine_voice_free_channel(EngineVoice *voice);

// The synthesis core: makes n samples (0..8820) into the ring from the write
// position on, for the engine at rpm and torque, and advances the write
// position. bytes (n entries, may be nullptr) receives them as 8-bit unsigned.
void engine_voice_synthesize(EngineVoice *voice, int n, double rpm, double torque, uint8_t *bytes);
// Samples to make for a play cursor at play_position: enough to stay 4410
// ahead, at most 8820.
int engine_voice_samples_due(const EngineVoice *voice, int play_position);

// Rate, volume and pan of a voice at a distance.
struct VoiceSpatial {
  int rate;   // Hz, 100..1000000
  int volume; // 0..32767
  int pan;    // -32767..32767, + right
};
VoiceSpatial engine_voice_spatial(const EngineState &engine, const SoundListener &listener, float volume);

// The once-per-frame update of a voice with a channel: new samples written
// ahead of the play cursor, then rate, volume and pan set. volume 0..1 (the
// settings' share; 0 for a rider that cannot be heard).
void engine_voice_update(EngineVoice *voice, const EngineState &engine, const SoundListener &listener,
                         float volume);
