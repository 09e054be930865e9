// The auto pilot: robot riders that record human riders' lines between the
// timing gates, score them from the robots' own runs, and ride them.
//
// Per race reset the race session calls, in this order: autopilot_lines_save
// (with --learn), autopilot_lines_clear, autopilot_lines_load,
// autopilot_lines_prune (prunes and analyses), then, once the bikes stand on
// the gate, autopilot_reset_riders. Per step, for every bike in slot order:
// autopilot_ride (robots, before bike_step), then autopilot_record (every
// bike, after its gates are tested). autopilot_hooks_install wires these into
// a session whose hook context is the AutoPilot itself.
//
// [SECTION] Personalities
// [SECTION] Per-rider state
// [SECTION] Module state
// [SECTION] Life cycle and recording
// [SECTION] Riding
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "autopilot/lines.h"
#include "race/race.h"

// ---------------------------------------------------------------------------
// [SECTION] Personalities
// ---------------------------------------------------------------------------

constexpr int kPersonalityCount = 5; // "empty", zorp, flent, brax, "tester"

struct AutoPilotPersonality {
  const char *name;
  int mode_near;        // cost mode while the lead is within the threshold
  int mode_far;         // cost mode when further ahead
  float lead_threshold; // seconds
  float reaction_min;   // seconds after the gate drop
  float reaction_max;   // seconds
};

// Entry i (0..4); out-of-range indices give entry 1.
const AutoPilotPersonality &autopilot_personality(int index);

// ---------------------------------------------------------------------------
// [SECTION] Per-rider state
// ---------------------------------------------------------------------------

// A human rider's recording between gates, by section parity.
struct LineRecorder {
  std::vector<LinePoint> buffer[2];
  bool crashed[2] = {false, false}; // the rider fell or stopped in that section
};

// A robot's route and riding memory.
struct RobotState {
  std::vector<LinePoint> route;   // points to follow, oldest first
  int cursor = 0;                 // index of the route point being headed past
  int last_advance = 0;           // race clock of the last cursor advance
  int stuck = 0;                  // stuck countdown, 0..3
  int next_section = 0;           // next section to plan
  double release = 0;             // start release time, seconds; 0 = not drawn, < 0 = blipping until -release
  int lean_limit_time = -1000000; // race clock when grip last limited the lean
  float throttle = 0;             // last throttle written, 0..1
  int last_moving = 0;            // race clock when the frame last moved faster than a crawl
  int push_until = 0;             // race clock until which a stalled recovery pushes the bike
  bool no_line_logged = false;    // "no line" said once
  bool finished = false;          // the finish was seen (the route coasts down)
};

// ---------------------------------------------------------------------------
// [SECTION] Module state
// ---------------------------------------------------------------------------

struct AutoPilot {
  LineTable table;
  LinePlans plans;
  LineRecorder recorder[kRaceSlots];
  RobotState robot[kRaceSlots];
  int debug = 0;                  // 0, 1 (--debug), 2 (--super-debug)
  std::string track_dir;          // track whose lines the table holds
  RaceSession *session = nullptr; // borrowed: the session it serves (autopilot_attach)
};

// ---------------------------------------------------------------------------
// [SECTION] Life cycle and recording
// ---------------------------------------------------------------------------

// Saves the table into the lines file of its skill (learning only: callers
// check --learn). False when nothing was written.
bool autopilot_lines_save(AutoPilot *ap);
// Empties every slot.
void autopilot_lines_clear(AutoPilot *ap);
// Sizes the table for the session's gates and loads the lines file `name`
// for the session's skill.
void autopilot_lines_load(AutoPilot *ap, const RaceSession *session, const char *name);
// Thins out the first-lap rows and computes the plans of the three skills.
void autopilot_lines_prune(AutoPilot *ap);
// Clears every rider's recording and route (the bikes are new).
void autopilot_reset_riders(AutoPilot *ap);
// One bike's recording step after its gates were tested: samples human
// riders' paths, offers lines at section boundaries, counts robots' runs and
// crashes on the lines they rode.
void autopilot_record(AutoPilot *ap, RaceSession *session, int slot, const GatePass &pass);
// Serves a session: remembers it and answers its bikes' realign questions.
// The session must outlive the attachment.
void autopilot_attach(AutoPilot *ap, RaceSession *session);
// Points a session's auto pilot hooks at the AutoPilot that Of finds from the
// hooks' context (the game keeps its own context and finds its AutoPilot).
template <AutoPilot *(*Of)(void *context)> void autopilot_hooks_set(RaceHooks *h);
// autopilot_attach, then the hooks with ap itself as the hook context (for
// sessions that use no other hook context: tests and tools).
void autopilot_hooks_install(AutoPilot *ap, RaceSession *session);
// Where "Realign After Fall" turns a bike: a robot's route point at its
// cursor, else a point along the best recorded lines ahead. False when
// neither gives one (the next gate serves).
bool autopilot_realign_target(const AutoPilot *ap, const RaceSession *session, const Bike *bike,
                              double out[3]);

// ---------------------------------------------------------------------------
// [SECTION] Riding
// ---------------------------------------------------------------------------

// One robot's step: plans its route and writes its bike's controls.
void autopilot_ride(AutoPilot *ap, RaceSession *session, int slot);

// ---------------------------------------------------------------------------
// Hook table (template body)
// ---------------------------------------------------------------------------

template <AutoPilot *(*Of)(void *context)> void autopilot_hooks_set(RaceHooks *h) {
  h->robot_ride = [](void *c, RaceSession *s, int slot) { autopilot_ride(Of(c), s, slot); };
  h->lines_save = [](void *c, int) { autopilot_lines_save(Of(c)); };
  h->lines_clear = [](void *c) { autopilot_lines_clear(Of(c)); };
  h->lines_load = [](void *c, const char *name) {
    AutoPilot *ap = Of(c);
    if (ap->session) autopilot_lines_load(ap, ap->session, name);
  };
  h->lines_prune = [](void *c) { autopilot_lines_prune(Of(c)); };
  h->lines_reset_usage = [](void *c) { autopilot_reset_riders(Of(c)); };
  h->lines_record = [](void *c, RaceSession *s, int slot, const GatePass &pass) {
    autopilot_record(Of(c), s, slot, pass);
  };
}
