// The race session: everything between two resets. The loaded track, up to
// 160 bikes in numbered slots, the race clock counted in simulation steps,
// the start gate, the lap rules, the standings and finishing. race_reset
// builds a session from a line-up; race_step advances it by one step.
//
// [SECTION] Sizes and codes
// [SECTION] Robot roster
// [SECTION] Slots and standings
// [SECTION] Hooks into later subsystems
// [SECTION] The session
// [SECTION] Life cycle
// [SECTION] Line-up and placing
// [SECTION] Laps, standings and finishing
// [SECTION] Time trial
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bike/bike.h"
#include "bike/bike_setup.h"
#include "core/rng.h"
#include "core/runtime.h"
#include "race/results.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

struct Config;
struct PhysicsWorld;

// ---------------------------------------------------------------------------
// [SECTION] Sizes and codes
// ---------------------------------------------------------------------------

constexpr int kRobotRosterSize = 80;       // robots numbered 20..99
constexpr int kFiveSecondPeriod = 640;     // steps: 5 s
constexpr int kTimeTrialFrame = 38400;     // 300 s: the time-trial clock started long ago
constexpr int kLapsUnknown = 1000000;      // total / halfway lap of a timed race not yet known
constexpr int kStartGateWindow = 1280;     // steps after the start while the pickets fall (10 s)
constexpr int kFalseStartHoldAfter = 1920; // a false start holds until 15 s after the start
constexpr float kPicketFallRate = 8.0f;    // picket angle units per second
constexpr double kPicketTurn = 0.5890486;  // 3 pi / 16: picket turn at angle 1, radians
constexpr double kRowSpacing = 10.0;       // feet between rows of the start
constexpr double kRaiseStep = 0.25;        // feet a placed bike is raised while it intersects
constexpr int kRaiseLimit = 400;           // raises before giving up (100 ft)
constexpr int kReplayHideSteps = 128;      // a replayed bike further than this from its states is hidden
static_assert(kRaceSlots == 160, "160 rider slots in every race");
static_assert(kRobotRosterSize == 80, "robot numbers 20..99");

// Slot modes.
constexpr int kSlotLocal = 0;    // simulated here, driven by the local rider
constexpr int kSlotReplayed = 1; // replayed from recorded states (demo, network, ghost)
constexpr int kSlotRobot = 2;    // simulated here, driven by a robot

// Line-up codes.
constexpr int kLineupDemo = 0;           // the next bike of the open demo, or nothing
constexpr int kLineupLocal = 1;          // the local rider (first such slot only)
constexpr int kLineupRobot = 2;          // the next robot of the shuffled roster
constexpr int kLineupRobot125 = 3;       // the next robot on a "125"
constexpr int kLineupRobot250 = 4;       // the next robot on a "250"
constexpr int kLineupServer = 5;         // the next rider of the server's roster
constexpr int kLineupRobotNumber = 1000; // 1000 + n: the robot numbered n

// Auto pilot personalities (index 0 marks a human rider).
constexpr int kPersonalityNone = 0;
constexpr int kPersonalityTester = 4;

// ---------------------------------------------------------------------------
// [SECTION] Robot roster
// ---------------------------------------------------------------------------

struct RobotEntry {
  int number;                                                              // 20..99
  const char *personality;                                                 // "zorp", "flent", "brax"
  const char *bike;                                                        // catalogue name
  const char *body_texture, *head_texture, *bike_texture, *wheels_texture; // "" = the bike's own
};

// Roster entry i (0..79), nullptr outside.
const RobotEntry *robot_roster_entry(int i);
// Index of a personality name among "empty", "zorp", "flent", "brax",
// "tester" (entries 1..4 are searched); an unknown name gives 1 and a log line.
int race_personality_index(const char *name);

// ---------------------------------------------------------------------------
// [SECTION] Slots and standings
// ---------------------------------------------------------------------------

// Who rides a slot: kept for replayed bikes (from a demo header or the
// server) and filled for every bike created.
struct RiderInfo {
  std::string bike;                                                     // catalogue name
  std::string number;                                                   // race number, at most 3 characters
  std::string name;                                                     // rider name
  std::string body_texture, head_texture, bike_texture, wheels_texture; // "" = the bike's own
  int last_state_frame = -1; // race frame of the last state received (network)
};

struct RaceSlot {
  Bike *bike = nullptr;
  int mode = kSlotReplayed;
  int personality = kPersonalityNone; // robots: the auto pilot personality
  // Its gate progress comes from the rider's own reports (a network rider on
  // the dedicated server), so the session never tests its gates itself.
  bool gates_reported = false;
  RiderInfo rider;
  void *voice = nullptr; // engine voice, owned by the sound hooks
};

struct Standing {
  int slot = kNoSlot;
  int gates_passed = 0;
  int last_frame = 0; // race frame of the last gate, 0 when none
};

// ---------------------------------------------------------------------------
// [SECTION] Hooks into later subsystems
// ---------------------------------------------------------------------------

struct RaceSession;

// What the session asks of the renderer, the sound, the auto pilot and the
// results. Every member may be nullptr: that part simply does not happen
// (robots then hold still on the gate, bikes are silent).
struct RaceHooks {
  void *context = nullptr;
  // Title screen with a message, swapped at once when the window is drawable.
  void (*splash)(void *context, const char *message) = nullptr;
  // Texture side of a track change (the renderer's): drop stale textures.
  void (*texture_drop_stale)(void *context) = nullptr;
  // Renderer's share of a track load (ground textures, "map.png", object
  // drawing lists) and of freeing it.
  void (*track_loaded)(void *context, RaceSession *session) = nullptr;
  void (*track_freed)(void *context, RaceSession *session) = nullptr;
  // Roost particles: pool reset, per-step motion.
  void (*particles_reset)(void *context) = nullptr;
  void (*particles_step)(void *context) = nullptr;
  // Free camera placed at a point (feet).
  void (*free_camera)(void *context, const double position[3]) = nullptr;
  // Engine voices.
  void *(*voice_create)(void *context, int slot, const Bike *bike) = nullptr;
  void (*voice_free)(void *context, int slot, void *voice) = nullptr;
  // Auto pilot: one robot's ride step (writes its bike's controls).
  void (*robot_ride)(void *context, RaceSession *session, int slot) = nullptr;
  // Auto pilot line table: save (with --learn), clear, load and prune, the
  // usage marks, and the recording at a gate pass.
  void (*lines_save)(void *context, int skill) = nullptr;
  void (*lines_clear)(void *context) = nullptr;
  void (*lines_load)(void *context, const char *name) = nullptr;
  void (*lines_prune)(void *context) = nullptr;
  void (*lines_reset_usage)(void *context) = nullptr;
  void (*lines_record)(void *context, RaceSession *session, int slot, const GatePass &pass) = nullptr;
  // Told once per session, after the race is scored and its results file
  // written (the final list is in session->results).
  void (*results_write)(void *context, RaceSession *session) = nullptr;
  // Records the current points-series event (race reset, scoring, shutdown).
  void (*series_record_event)(void *context) = nullptr;
  // Texture hooks for bike skins and plates (the renderer's); nullptr: none.
  const BikeAssetHooks *bike_assets = nullptr;
};

// ---------------------------------------------------------------------------
// [SECTION] The session
// ---------------------------------------------------------------------------

// The network's share of the session (not connected offline).
struct RaceNetState {
  bool connected = false;
  int local_race_slot = kNoSlot; // kNoSlot: warm-up
  int start_position = kNoSlot;  // the local rider's place on the gate, kNoSlot: warm-up
  int start_frame = 0;           // the server's start frame
  std::string track;             // the server's track
  bool roster_valid[kRaceSlots] = {};
  RiderInfo roster[kRaceSlots]; // the server's riders
};

// Where the local rider's bike comes from (the profile).
struct LocalRider {
  RiderInfo info;
  BikeSettings settings;
};

// The state histories, the played demo and the recording (race/demo_calls.h).
struct ReplayState;
struct ReplayStateFree {
  void operator()(ReplayState *replay) const;
};

struct RaceSession {
  RaceSession() = default;
  RaceSession(const RaceSession &) = delete;
  RaceSession &operator=(const RaceSession &) = delete;

  BikeWorld world; // attached to the process's physics world
  RaceHooks hooks;
  Rng rng;

  // Track.
  std::unique_ptr<Terrain> terrain = std::make_unique<Terrain>();
  Scenery scenery;
  TimingGates gates;
  bool track_loaded = false;
  std::string track_dir;           // loaded track directory ("rabbithill"), "" = none
  std::string track_name;          // its display name
  uint8_t track_digest[20] = {};   // ground files, gates, statues and their shapes
  std::string selected_track;      // the track menu's choice
  std::string selected_track_name; // its display name ("" = the directory name)
  bool reload_requested = false;   // "forcereload"
  TerrainLoadParams terrain_params;

  // Run settings.
  int debug_level = 0;
  bool learn = false;
  bool practice = false;
  int skill = 0; // 0 novice, 1 amateur, 2 expert
  int record_mode = 0;
  LocalRider local;

  // Clock and race length.
  int race_frame = 0;
  int start_frame = 0;
  int time_limit = 0;  // steps, 0 = lap race
  int laps = 0;        // laps of a lap race, or the extra laps of a timed race
  int total_laps = 0;  // kLapsUnknown while a timed race's length is open
  int halfway_lap = 0; // kLapsUnknown until known
  int five_second_period = kFiveSecondPeriod;
  bool time_trial = false;
  bool results_written = false;
  int focus = 0;

  Standing standings[kRaceSlots];
  int standings_count = 0;
  RaceResults results; // the final list, from the scoring to the next reset

  RaceSlot slots[kRaceSlots];
  int lineup[kRaceSlots] = {}; // the line-up of the last reset

  int robot_order[kRobotRosterSize] = {}; // shuffled roster indices
  int robot_next = 0;                     // next unused place in robot_order

  // Start and penalties.
  std::vector<float> picket_angle;       // per starting gate: 1 raised .. 0 down
  std::vector<int> picket_updated_frame; // race frame its statue was last turned
  int false_start_hold = 0;              // steps still held
  float start_position[3] = {0, 0, 0};   // where the local rider was placed

  // Server rules.
  float off_course_bias = 10.0f; // seconds
  float off_course_scale = 1.5f;

  RaceNetState net;

  // Time trial.
  int last_lap_time = 0; // steps, 0 = none
  int best_lap_time = 0; // steps, 0 = none
  int tt_laps_rider = 0, tt_laps_ghost = 0;

  int64_t steps_run = 0; // race_step calls since the session was initialised

  std::unique_ptr<ReplayState, ReplayStateFree> replay; // made on first use
};

// ---------------------------------------------------------------------------
// [SECTION] Life cycle
// ---------------------------------------------------------------------------

// Attaches the session to the process's physics world (the contact group is
// the world's). Also installs the riding assists.
void race_init(RaceSession *session, const PhysicsWorld *physics);
// Frees every slot's voice and bike ("Deallocating bikes" log lines).
void race_free_bikes(RaceSession *session);
// Shutdown: bikes, demo, recording and track.
void race_shutdown(RaceSession *session);

// Builds a session. lineup: 160 codes, nullptr = time trial. demo: play the
// open demo. record_mode non-zero starts a recording. time_limit in steps
// (0 = lap race). skill selects the robots' lines. False only when the track
// cannot be loaded.
bool race_reset(RaceSession *session, const int *lineup, bool demo, int record_mode, int time_limit, int laps,
                int skill);
// One simulation step.
void race_step(RaceSession *session);
// Loads / frees the track named by session->selected_track.
bool race_track_load(RaceSession *session);
void race_track_free(RaceSession *session);

// ---------------------------------------------------------------------------
// [SECTION] Line-up and placing
// ---------------------------------------------------------------------------

// The robot order: 0..79, then for i from 79 down to 1 entry i swapped with
// entry (rng_next() / 65536) mod i.
void robot_order_shuffle(Rng *rng, int order[kRobotRosterSize]);
// The roster index the next robot of a line-up code takes (codes 2, 3, 4 and
// 1000 + n), swapped forward in the order and used up. A code with no match
// among the unused robots takes the next robot as code 2 does.
int robot_take(int order[kRobotRosterSize], int *next, int code);
// Start frame of an offline reset: 128 x (13 + 2u) steps.
int race_start_frame(Rng *rng);
// The configured race's line-up: the 40 gate choices of the race menu
// (codes 0..4), the other 120 slots empty.
void race_lineup_from_config(const Config &config, int lineup[kRaceSlots]);
// The configured race length in steps: minutes x 60 s.
int race_time_limit_steps(const Config &config);

// Where slot position c stands: without pickets at (E/2 + 5c, E/2) facing 0;
// with n pickets at picket c mod n, row c / n, (sin a, 0, cos a) x 10 x
// (row + 0.0625) behind it, facing a. y is left 0.
struct GatePlace {
  double x, z;
  double angle; // radians
};
GatePlace race_gate_place(const TimingGates *gates, double terrain_extent, int c);
// Moves a bike (at its rest pose) to a place on the terrain and raises it
// while it intersects the ground, the scenery or a bike already placed.
void race_place_bike(RaceSession *session, Bike *bike, const GatePlace &place);
// Whether the bike touches the ground, a statue or another present bike.
bool race_bike_intersects(RaceSession *session, Bike *bike);

// Creates the bike of a slot (no placing). False when it cannot be created.
bool race_create_slot_bike(RaceSession *session, int slot, int mode, const RiderInfo &rider);
// Destroys a slot's bike and voice; the slot becomes mode 1.
void race_remove_slot_bike(RaceSession *session, int slot);

// ---------------------------------------------------------------------------
// [SECTION] Laps, standings and finishing
// ---------------------------------------------------------------------------

// Laps completed after `passed` sequence positions (0 without timing).
int race_laps_completed(const RaceSession *session, int passed);
// Sequence position ending lap k (k >= 1); -1 without timing.
long long race_lap_end_position(const RaceSession *session, long long k);
// The race's final gate: the position ending lap total_laps (0 when 0).
long long race_final_gate(const RaceSession *session);
// Frame at which a bike passed a position, -1 when not recorded.
int race_pass_frame(const Bike *bike, long long position);
// Sorts the standings, settles a timed race's length and scores a race that
// is over. Does nothing while the results are written.
void standings_update(RaceSession *session);
// The timed-race length rule alone (called by standings_update).
void race_settle_length(RaceSession *session);
// The rule at a gate pass that ends one of the bike's laps.
void race_finish_at_lap_end(RaceSession *session, Bike *bike);
bool race_finished(RaceSession *session, Bike *bike);
// Every bike in the standings has finished (with the network exceptions).
bool race_over(RaceSession *session);
// Whether the leader has completed the race's lap count (back-to-back races).
bool race_leader_finished(const RaceSession *session);
bool race_off_course(const RaceSession *session, const Bike *bike);
bool race_bike_hidden(const RaceSession *session, int slot);
// Leader's slot, kNoSlot when the standings are empty.
int race_leader(const RaceSession *session);

// A race ridden on its own (a headless run, the line trainer) ends when its
// results are written (every bike has finished); when the leader has
// finished and three times the winner's race time has passed since the start
// (bikes still out are left behind); when a timed race has run three times
// its length, or a lap race kSingleRaceCap, without a winner; or at once
// without a track.
constexpr int kSingleRaceCap = 30 * 60 * 128; // steps: 30 minutes
enum class RaceEnd { kRunning, kNoTrack, kResultsWritten, kStragglers, kTimeLimit };
RaceEnd race_single_end(const RaceSession *session);

// ---------------------------------------------------------------------------
// [SECTION] Time trial
// ---------------------------------------------------------------------------

void time_trial_restart(RaceSession *session);
// The timed lap of an attempt: frames from sequence gate F - 1 to F + P - 1,
// 0 when a gate between was missed or the track has no timing.
int time_trial_lap_time(const RaceSession *session, const Bike *bike);
// Replaces `to` with a copy of `from` (home-directory data names) through a
// temporary file and a rename, so that a failed copy keeps the old file.
bool race_copy_file(const char *from, const char *to);

// The false-start rule for the local rider (run while connected): a move
// of 3 ft or more before the start holds the rider until 15 s after it.
void race_false_start(RaceSession *session, Bike *bike);
// Local rider's controls for a false start hold: brakes on, clutch out,
// throttle off, dab down.
void race_hold_controls(Bike *bike);
