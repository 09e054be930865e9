// The race session's life cycle: reset, track load and free, and the step.
//
// [SECTION] Helpers
// [SECTION] Init and shutdown
// [SECTION] Track
// [SECTION] Reset
// [SECTION] Start gate and false start
// [SECTION] Step
#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/model.h"
#include "assets/texture_names.h"
#include "bike/bike_assist.h"
#include "bike/physics_world.h"
#include "core/data_file.h"
#include "core/log.h"
#include "race/demo_calls.h"
#include "race/race.h"

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------

namespace {

const char *const kLineFiles[3] = {"lines_novice", "lines_amateur", "lines_expert"};
const char *const kRobotName = "Vozidedav";

constexpr double kFreeCameraHeight = 5.0; // feet above the focused bike after a reset
// In the warm-up the server's states are shown this many steps late, so that
// they have arrived; the start gate's fall lasts as much longer.
constexpr int kWarmupDelaySteps = 127;
// Online, remote bikes fade in over the last 10 ft before the local bike:
// presence is (10 - d) / 10 at distance d, whole feet.
constexpr double kPresenceFadeDistance = 10.0;
// The distance taken without a local bike: far beyond the fade, presence 0.
constexpr double kNoLocalBikeDistance = 10000.0;
// Online, the standings are sorted again once every 512 steps (4 s), at the
// step before each period ends, besides at every gate pass.
constexpr int kStandingsPeriodMask = 0x1ff;
constexpr int kStandingsPeriodStep = 0x1fe;
// A local rider who moves 3 ft or more before the start is held.
constexpr double kFalseStartDistance2 = 3.0 * 3.0;

void splash(RaceSession *s, const char *message) {
  log_print("%s\n", message);
  if (s->hooks.splash) s->hooks.splash(s->hooks.context, message);
}

bool in_warmup(const RaceSession *s) {
  return s->net.connected && s->net.local_race_slot == kNoSlot;
}

int local_slot(const RaceSession *s) {
  for (int i = 0; i < kRaceSlots; i++)
    if (s->slots[i].bike && s->slots[i].mode == kSlotLocal) return i;
  return kNoSlot;
}

const dReal *frame_pos(const Bike *b) {
  return dBodyGetPosition(b->body[kBikeFrame]);
}

double frame_speed2(const Bike *b) {
  const dReal *v = dBodyGetLinearVel(b->body[kBikeFrame]);
  return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// The picket statue of starting gate i turned about its own x axis by the
// picket's angle.
void turn_picket(RaceSession *s, int i) {
  const StartingGate &g = s->gates.starting_gates[size_t(i)];
  if (g.statue < 0 || g.statue >= int(s->scenery.statues.size()) || !s->terrain->heights) return;
  Statue &st = s->scenery.statues[size_t(g.statue)];
  float base[9];
  statue_orient(s->terrain.get(), st.x, st.z, st.angle, base);
  const double a = double(s->picket_angle[size_t(i)]) * kPicketTurn;
  const double c = std::cos(a), sn = std::sin(a);
  // The rows are the picket's axes in world coordinates. Turning about its
  // own x axis keeps the X row and turns the Y and Z rows toward each other:
  // the model's y goes to c Y + s Z, its z to -s Y + c Z, so a positive angle
  // lifts the panel's far end (model -z) off the ground.
  for (int k = 0; k < 3; k++) {
    const double y = base[3 + k], z = base[6 + k];
    st.rotation[k] = base[k];
    st.rotation[3 + k] = float(y * c + z * sn);
    st.rotation[6 + k] = float(-y * sn + z * c);
  }
  s->picket_updated_frame[size_t(i)] = s->race_frame;
}

void raise_pickets(RaceSession *s) {
  const size_t n = s->gates.starting_gates.size();
  s->picket_angle.assign(n, 1.0f);
  s->picket_updated_frame.assign(n, -1);
  for (size_t i = 0; i < n; i++)
    turn_picket(s, int(i));
}

// What a line-up code puts in a slot: false for nothing.
bool rider_for_code(RaceSession *s, int slot, int code, int *mode, int *personality, RiderInfo *rider) {
  *personality = kPersonalityNone;
  *rider = RiderInfo{};
  switch (code) {
  case kLineupDemo:
    *mode = kSlotReplayed;
    return demo_next_rider(s, slot, rider);
  case kLineupLocal:
    *mode = kSlotLocal;
    *rider = s->local.info;
    return true;
  case kLineupServer:
    // The server's riders fill these slots in roster order.
    for (int k = 0; k < kRaceSlots; k++) {
      if (!s->net.roster_valid[k]) continue;
      s->net.roster_valid[k] = false;
      *mode = kSlotReplayed;
      *rider = s->net.roster[k];
      return true;
    }
    return false;
  default:
    break;
  }
  if (code == kLineupRobot || code == kLineupRobot125 || code == kLineupRobot250 ||
      (code >= kLineupRobotNumber && code < kLineupRobotNumber + 100)) {
    const RobotEntry *e = robot_roster_entry(robot_take(s->robot_order, &s->robot_next, code));
    *mode = kSlotRobot;
    rider->bike = e->bike;
    rider->number = std::to_string(e->number);
    rider->name = kRobotName;
    rider->body_texture = e->body_texture;
    rider->head_texture = e->head_texture;
    rider->bike_texture = e->bike_texture;
    rider->wheels_texture = e->wheels_texture;
    *personality = s->practice ? kPersonalityTester : race_personality_index(e->personality);
    return true;
  }
  // Any other code: a plain bike, simulated here, that nobody rides.
  *mode = kSlotRobot;
  rider->bike = "rm125";
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// [SECTION] Init and shutdown
// ---------------------------------------------------------------------------

void race_init(RaceSession *s, const PhysicsWorld *physics) {
  bike_world_attach(&s->world, physics);
  bike_assists_install(&s->world.assists);
  s->world.rng = &s->rng;
}

void race_free_bikes(RaceSession *s) {
  log_print("Deallocating bikes\n");
  for (int i = 0; i < kRaceSlots; i++)
    race_remove_slot_bike(s, i);
  s->standings_count = 0;
  log_print("Finished deallocating bikes\n");
}

void race_shutdown(RaceSession *s) {
  if (s->debug_level >= 1) {
    int bikes = 0;
    for (const RaceSlot &slot : s->slots)
      bikes += slot.bike != nullptr;
    log_print("Race ends after %lld steps with %d bikes\n", (long long)s->steps_run, bikes);
  }
  // The recording's last states are taken from the bikes: it stops first.
  demo_record_stop(s);
  race_free_bikes(s);
  demo_close(s);
  if (s->track_loaded) race_track_free(s);
}

// ---------------------------------------------------------------------------
// [SECTION] Track
// ---------------------------------------------------------------------------

bool race_track_load(RaceSession *s) {
  const std::string dir = s->selected_track;
  s->track_name = s->selected_track_name.empty() ? dir : s->selected_track_name;
  splash(s, "Loading track...");
  TerrainLoadParams params = s->terrain_params;
  params.log_verbosity = s->debug_level;
  if (dir.empty() ||
      !track_scenery_load(dir.c_str(), params, s->terrain.get(), &s->scenery, &s->gates, s->track_digest)) {
    s->track_loaded = false;
    s->track_dir.clear();
    return false;
  }
  if (s->debug_level >= 1)
    log_print("%lu bytes texture memory used after hf creation\n", (unsigned long)texture_memory());
  s->track_loaded = true;
  s->track_dir = dir;
  s->world.terrain = s->terrain.get();
  s->world.gates = &s->gates;
  bike_scenery_attach(&s->world.scenery, &s->scenery);
  s->picket_angle.assign(s->gates.starting_gates.size(), 1.0f);
  s->picket_updated_frame.assign(s->gates.starting_gates.size(), -1);
  // The renderer's share: ground textures, the track map, drawing lists.
  if (s->hooks.track_loaded) s->hooks.track_loaded(s->hooks.context, s);
  return true;
}

void race_track_free(RaceSession *s) {
  log_print("Deallocating track\n");
  if (s->hooks.track_freed) s->hooks.track_freed(s->hooks.context, s);
  s->world.terrain = nullptr;
  s->world.gates = nullptr;
  bike_scenery_attach(&s->world.scenery, nullptr);
  gates_free(&s->gates);
  scenery_free(&s->scenery);
  terrain_free(s->terrain.get());
  s->picket_angle.clear();
  s->picket_updated_frame.clear();
  s->track_loaded = false;
  s->track_dir.clear();
  log_print("Finished deallocating track\n");
}

// ---------------------------------------------------------------------------
// [SECTION] Reset
// ---------------------------------------------------------------------------

namespace {

// The log is flushed line by line while a reset runs, so that a crash while
// loading leaves a complete log.
void log_flush_on(bool on) {
  log_print(on ? "\x13"
                 "FLUSH"
               : "\x13"
                 "NOFLUSH");
}

// The robot order, from the generator seeded with the race frame.
void shuffle_robots(RaceSession *s) {
  splash(s, "Resetting...");
  rng_seed(&s->rng, uint32_t(s->race_frame));
  robot_order_shuffle(&s->rng, s->robot_order);
  s->robot_next = 0;
}

// Saves (with --learn) and clears the previous race's lines, closes its demo
// unless it is played again, stops a recording and frees its bikes.
void put_away_previous_race(RaceSession *s, bool demo) {
  splash(s, "Remembering lines...");
  if (s->track_loaded) {
    if (s->learn && s->hooks.lines_save) s->hooks.lines_save(s->hooks.context, s->skill);
    if (s->hooks.lines_clear) s->hooks.lines_clear(s->hooks.context);
    if (!demo) demo_close(s);
  }
  demo_record_stop(s);
  splash(s, "Cleaning up...");
  race_free_bikes(s);
}

// The clock from 0, the race length and the start frame: the server's
// online, 13 to 15 s ahead offline.
void start_clock(RaceSession *s, int record_mode, int time_limit, int laps, int skill) {
  s->race_frame = 0;
  s->time_limit = std::max(0, time_limit);
  s->laps = std::max(0, laps);
  s->five_second_period = kFiveSecondPeriod;
  s->start_frame = s->net.connected ? s->net.start_frame : race_start_frame(&s->rng);
  s->skill = std::clamp(skill, 0, 2);
  s->record_mode = record_mode;
}

// Offline, nothing of a server's roster or of remote riders' states stays.
void forget_server_riders(RaceSession *s) {
  for (int i = 0; i < kRaceSlots; i++) {
    s->net.roster_valid[i] = false;
    s->net.roster[i] = RiderInfo{};
    history_clear(s, i);
  }
  s->net.local_race_slot = kNoSlot;
}

// Loads the track the race wants (the demo's when one is played, the
// server's online, else the selected one) unless it is loaded already.
// False when it cannot be loaded.
bool load_wanted_track(RaceSession *s, bool demo) {
  std::string wanted = s->selected_track;
  if (demo && demo_is_open(s) && !demo_track(s).empty()) wanted = demo_track(s);
  if (s->net.connected && !s->net.track.empty()) wanted = s->net.track;
  if (s->track_loaded && wanted == s->track_dir && !s->reload_requested) return true;
  s->reload_requested = false;
  if (s->track_loaded) race_track_free(s);
  texture_generation_begin(); // also clears the texture memory count
  model_generation_begin();
  const std::string chosen = s->selected_track;
  s->selected_track = wanted;
  const bool ok = race_track_load(s);
  s->selected_track = chosen;
  return ok;
}

// The line-up the race uses: in a time trial the rider alone with the clock
// long started, else the one given. Only the first slot coded local keeps
// the local rider.
void take_lineup(RaceSession *s, const int *lineup_in, int lineup[kRaceSlots]) {
  if (s->time_trial) {
    s->last_lap_time = s->best_lap_time = 0;
    std::fill(lineup, lineup + kRaceSlots, kLineupDemo);
    lineup[0] = kLineupLocal;
    s->race_frame = kTimeTrialFrame;
  } else {
    std::memcpy(lineup, lineup_in, sizeof(int) * kRaceSlots);
  }
  bool local_seen = false;
  for (int i = 0; i < kRaceSlots; i++) {
    int &code = lineup[i];
    if (code != kLineupLocal) continue;
    if (local_seen) code = kLineupDemo;
    local_seen = true;
  }
}

// The focused slot: the local rider's, else the first filled one. An empty
// line-up without a demo gets a robot behind the menu.
void choose_focus(RaceSession *s, int lineup[kRaceSlots]) {
  s->focus = -1;
  for (int i = 0; i < kRaceSlots && s->focus < 0; i++)
    if (lineup[i] != kLineupDemo) s->focus = i;
  if (s->focus < 0) {
    s->focus = 0;
    if (!demo_is_open(s)) lineup[0] = kLineupRobot;
  }
  for (int i = 0; i < kRaceSlots; i++)
    if (lineup[i] == kLineupLocal) {
      s->focus = i;
      break;
    }
  std::memcpy(s->lineup, lineup, sizeof s->lineup);
}

// The robots' lines of this track and skill.
void load_robot_lines(RaceSession *s) {
  if (s->hooks.lines_load) {
    std::string name = "@" + s->track_dir + "/" + kLineFiles[s->skill];
    s->hooks.lines_load(s->hooks.context, name.c_str());
  }
  splash(s, "Analyzing lines...");
  if (s->hooks.lines_prune) s->hooks.lines_prune(s->hooks.context);
}

// Where a slot's bike stands on the gate. Offline, at its slot number.
// Online the local rider stands at the start position the server gave it
// (the front when watching), and the server's riders fill the places from
// the second row on in roster order, stepping over the local rider's place;
// their states move them as soon as they arrive.
int place_index(const RaceSession *s, int slot, int mode, int *remote) {
  if (!s->net.connected) return slot;
  const int own = s->net.start_position;
  if (mode == kSlotLocal) return (own >= 0 && own < kRaceSlots) ? own : 0;
  const int row = int(s->gates.starting_gates.size());
  int c = row + (*remote)++;
  if (own >= row && own < kRaceSlots && c >= own) c++;
  return c;
}

// A bike for every filled slot of the line-up, placed on the gate; where
// the local rider stands is remembered for the false-start rule.
void place_lineup_bikes(RaceSession *s, const int lineup[kRaceSlots]) {
  splash(s, "Loading bikes...");
  int remote = 0; // the server's riders placed so far
  s->world.race_frame = s->race_frame;
  s->world.start_frame = s->start_frame;
  for (int i = 0; i < kRaceSlots; i++) {
    int mode = kSlotReplayed, personality = kPersonalityNone;
    RiderInfo rider;
    if (!rider_for_code(s, i, lineup[i], &mode, &personality, &rider)) continue;
    if (!race_create_slot_bike(s, i, mode, rider)) continue;
    RaceSlot &slot = s->slots[i];
    slot.personality = personality;
    race_place_bike(s, slot.bike,
                    race_gate_place(&s->gates, s->terrain->extent, place_index(s, i, mode, &remote)));
    if (mode == kSlotLocal) {
      const dReal *p = frame_pos(slot.bike);
      for (int k = 0; k < 3; k++)
        s->start_position[k] = float(p[k]);
      s->false_start_hold = 0;
    }
  }
  if (s->debug_level >= 1) {
    int bikes = 0;
    for (const RaceSlot &slot : s->slots)
      bikes += slot.bike != nullptr;
    log_print("%d bikes on the gate\n", bikes);
  }
}

// Particles, the lines' usage marks, and the textures and models the new
// track no longer asks for.
void reset_caches(RaceSession *s) {
  if (s->hooks.particles_reset) s->hooks.particles_reset(s->hooks.context);
  if (s->hooks.lines_reset_usage) s->hooks.lines_reset_usage(s->hooks.context);
  console_messagef("%d MB texture memory used\n", int(texture_memory() >> 20));
  if (s->hooks.texture_drop_stale) s->hooks.texture_drop_stale(s->hooks.context);
  model_drop_stale();
}

// Laps of a lap race; a timed race's length is settled while it runs.
void set_race_length(RaceSession *s) {
  if (s->time_limit > 0) {
    s->total_laps = s->halfway_lap = kLapsUnknown;
  } else {
    s->total_laps = s->laps;
    s->halfway_lap = (s->laps + 1) / 2;
  }
}

// Focus on the leader when the focused slot stayed empty; no contacts left
// over; the local rider's setup on the focused bike; the free camera above it.
void settle_focus(RaceSession *s) {
  if (s->focus < 0 || s->focus >= kRaceSlots || !s->slots[s->focus].bike) {
    const int leader = race_leader(s);
    if (leader != kNoSlot) s->focus = leader;
  }
  if (s->world.contact_group) dJointGroupEmpty(s->world.contact_group);
  if (s->focus < 0 || s->focus >= kRaceSlots) return;
  RaceSlot &f = s->slots[s->focus];
  if (f.bike && f.mode == kSlotLocal) bike_apply_settings(f.bike, s->local.settings);
  if (f.bike && s->hooks.free_camera) {
    const dReal *p = frame_pos(f.bike);
    const double at[3] = {p[0], p[1] + kFreeCameraHeight, p[2]};
    s->hooks.free_camera(s->hooks.context, at);
  }
}

} // namespace

bool race_reset(RaceSession *s, const int *lineup_in, bool demo, int record_mode, int time_limit, int laps,
                int skill) {
  log_flush_on(true);
  if (s->hooks.series_record_event) s->hooks.series_record_event(s->hooks.context);
  shuffle_robots(s);
  put_away_previous_race(s, demo);
  start_clock(s, record_mode, time_limit, laps, skill);
  s->time_trial = lineup_in == nullptr;
  if (demo && !s->time_trial) demo_take_race_settings(s);
  if (!s->net.connected) forget_server_riders(s);
  if (!load_wanted_track(s, demo)) {
    log_flush_on(false);
    return false;
  }

  int lineup[kRaceSlots] = {};
  take_lineup(s, lineup_in, lineup);
  choose_focus(s, lineup);
  load_robot_lines(s);
  place_lineup_bikes(s, lineup);
  for (int i = 0; i < kRaceSlots; i++)
    history_clear(s, i);
  if (record_mode) demo_record_start(s);
  reset_caches(s);
  set_race_length(s);
  raise_pickets(s);
  if (s->time_trial) time_trial_restart(s);

  // The first demo records and the standings at the gate.
  if (demo_recording(s)) demo_record_step(s, true);
  if (demo_is_open(s)) demo_play_step(s);
  s->results_written = false;
  standings_update(s);

  settle_focus(s);
  set_working_set();
  log_flush_on(false);
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Start gate and false start
// ---------------------------------------------------------------------------

void race_hold_controls(Bike *bike) {
  bike_set_front_brake(bike, 1);
  bike_set_rear_brake(bike, 1);
  bike_set_back_up(bike, 0);
  bike_set_clutch(bike, 0);
  bike_set_throttle(bike, 0);
  bike_set_sit_dab(bike, 1);
}

void race_false_start(RaceSession *s, Bike *bike) {
  if (s->false_start_hold == 0 && s->race_frame <= s->start_frame) {
    const dReal *p = frame_pos(bike);
    const double dx = p[0] - s->start_position[0], dy = p[1] - s->start_position[1],
                 dz = p[2] - s->start_position[2];
    if (dx * dx + dy * dy + dz * dz >= kFalseStartDistance2) {
      s->false_start_hold = s->start_frame + kFalseStartHoldAfter - s->race_frame;
      console_message("15 second false start penalty");
    }
  }
  if (s->false_start_hold > 0) {
    s->false_start_hold--;
    race_hold_controls(bike);
  }
}

static void drop_pickets(RaceSession *s) {
  const int window = kStartGateWindow + (in_warmup(s) ? kWarmupDelaySteps : 0);
  const int since = s->race_frame - s->start_frame;
  if (since < 0 || since > window) return;
  const float angle = std::max(0.0f, 1.0f - kPicketFallRate * float(since * sim_step));
  for (size_t i = 0; i < s->picket_angle.size(); i++) {
    if (!(s->picket_angle[i] > 0) || s->picket_updated_frame[i] == s->race_frame) continue;
    s->picket_angle[i] = std::min(s->picket_angle[i], angle);
    turn_picket(s, int(i));
  }
}

// ---------------------------------------------------------------------------
// [SECTION] Step
// ---------------------------------------------------------------------------

namespace {

// Whether a remote bike takes part in the local bike's contacts.
bool remote_takes_part(RaceSession *s, int slot, const Bike *local) {
  const RaceSlot &rs = s->slots[slot];
  if (s->race_frame - rs.rider.last_state_frame >= kReplayHideSteps) return false;
  if (s->standings_count < 2 ||
      double(s->race_frame - s->start_frame) * sim_step < double(s->off_course_bias))
    return true;
  if (local->finished || local->gates_passed == 0 || race_off_course(s, local)) return true;
  return !rs.bike->finished && rs.bike->gates_passed > 0 && !race_off_course(s, rs.bike);
}

// Fastest first; equal speeds keep slot order. Each speed is read once, and
// nothing is allocated (a stable sort would take a buffer every tick): the
// list arrives in slot order, so its position breaks ties the same way.
void sort_by_speed(Bike **bikes, int n) {
  struct Keyed {
    double speed2;
    int position;
    Bike *bike;
  };
  Keyed keyed[kRaceSlots];
  n = std::min(n, kRaceSlots);
  for (int i = 0; i < n; i++) {
    const double v = frame_speed2(bikes[i]);
    // A speed gone bad sorts last, so the order stays a strict one.
    keyed[i] = {std::isnan(v) ? -1.0 : v, i, bikes[i]};
  }
  std::sort(keyed, keyed + n, [](const Keyed &a, const Keyed &b) {
    return a.speed2 > b.speed2 || (a.speed2 == b.speed2 && a.position < b.position);
  });
  for (int i = 0; i < n; i++)
    bikes[i] = keyed[i].bike;
}

void contacts(RaceSession *s) {
  Bike *list[kRaceSlots];
  int n = 0;
  if (!s->net.connected) {
    for (RaceSlot &slot : s->slots) {
      if (!slot.bike || slot.mode == kSlotReplayed) continue;
      bike_ground_contacts(slot.bike);
      bike_scenery_contacts(slot.bike);
      list[n++] = slot.bike;
    }
    sort_by_speed(list, n);
    bike_field_contacts(&s->world, list, n);
    return;
  }
  const int me = local_slot(s);
  if (me == kNoSlot) return;
  Bike *local = s->slots[me].bike;
  bike_ground_contacts(local);
  bike_scenery_contacts(local);
  if (in_warmup(s)) return;
  for (int i = 0; i < kRaceSlots; i++)
    if (s->slots[i].bike && s->slots[i].mode == kSlotReplayed && remote_takes_part(s, i, local))
      list[n++] = s->slots[i].bike;
  sort_by_speed(list, n);
  for (int i = 0; i < n; i++) {
    bike_bike_contacts(local, list[i], true);
    if (list[i]->presence > 0) {
      bike_ground_contacts(list[i]);
      bike_scenery_contacts(list[i]);
    }
  }
}

void roost(RaceSession *s) {
  int occupied[kRaceSlots];
  int n = 0;
  for (int i = 0; i < kRaceSlots; i++)
    if (s->slots[i].bike) occupied[n++] = i;
  if (n == 0) return;
  const int first = int(unsigned(s->race_frame) % unsigned(n));
  for (int k = 0; k < n; k++) {
    const RaceSlot &slot = s->slots[occupied[(first + k) % n]];
    bike_roost(slot.bike, slot.mode != kSlotReplayed);
  }
}

void test_gates(RaceSession *s, int slot) {
  Bike *bike = s->slots[slot].bike;
  GateProgress progress;
  progress.gates_passed = bike->gates_passed;
  progress.pass_steps.swap(bike->pass_steps);
  const dReal *front = dBodyGetPosition(bike->body[kBikeFrontWheel]);
  const GatePass pass =
      gates_check_pass(&s->gates, &progress, float(front[0]), float(front[2]), s->race_frame, bike->finished);
  bike->pass_steps.swap(progress.pass_steps);
  bike->gates_passed = progress.gates_passed;
  if (s->hooks.lines_record) s->hooks.lines_record(s->hooks.context, s, slot, pass);
  if (!pass.passed) return;
  if (s->debug_level >= 1)
    log_print("Slot %d (mode %d) passed checkpoint %d\n", slot, s->slots[slot].mode, pass.checkpoint);
  if (pass.lap_end) race_finish_at_lap_end(s, bike);
  standings_update(s);
}

// Sets a bike's gate progress back so that `position` is the next gate.
void progress_back(Bike *bike, int position) {
  GateProgress progress;
  progress.gates_passed = bike->gates_passed;
  progress.pass_steps.swap(bike->pass_steps);
  gate_progress_set(&progress, position);
  bike->pass_steps.swap(progress.pass_steps);
  bike->gates_passed = progress.gates_passed;
  bike->finished = false;
}

// Replayed and remote bikes take their recorded states for this step.
void apply_recorded_states(RaceSession *s) {
  const int frame = in_warmup(s) ? s->race_frame - kWarmupDelaySteps : s->race_frame;
  for (int i = 0; i < kRaceSlots; i++)
    if (s->slots[i].bike && s->slots[i].mode == kSlotReplayed) history_apply(s, i, frame);
}

// Time trial: the rider's and the ghost's laps before this step.
void count_time_trial_laps(RaceSession *s) {
  s->tt_laps_rider = s->slots[0].bike ? race_laps_completed(s, s->slots[0].bike->gates_passed) : 0;
  s->tt_laps_ghost = s->slots[1].bike ? race_laps_completed(s, s->slots[1].bike->gates_passed) : 0;
}

void erode(RaceSession *s) {
  if (!(s->world.erode_strength > 0)) return;
  for (RaceSlot &slot : s->slots)
    if (slot.bike && slot.mode != kSlotReplayed) bike_erode(slot.bike);
}

// Online, a remote bike is present as far as it is near the local bike.
void set_remote_presence(RaceSession *s, int slot, int me) {
  double d = kNoLocalBikeDistance;
  if (me != kNoSlot) {
    const dReal *a = frame_pos(s->slots[slot].bike), *b = frame_pos(s->slots[me].bike);
    d = std::trunc(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                             (a[2] - b[2]) * (a[2] - b[2])));
  }
  const double presence = (kPresenceFadeDistance - d) / kPresenceFadeDistance;
  bike_set_presence(s->slots[slot].bike, float(std::clamp(presence, 0.0, 1.0)));
}

// Every bike in slot order: robots ride, presence and the false start apply
// online, the bike model steps, and gates are tested for the bikes whose
// passes this session counts.
void step_bikes(RaceSession *s) {
  const int me = local_slot(s);
  for (int i = 0; i < kRaceSlots; i++) {
    RaceSlot &slot = s->slots[i];
    if (!slot.bike) continue;
    if (slot.mode == kSlotRobot && s->hooks.robot_ride) s->hooks.robot_ride(s->hooks.context, s, i);
    if (s->net.connected) {
      if (slot.mode == kSlotReplayed)
        set_remote_presence(s, i, me);
      else if (slot.mode == kSlotLocal)
        race_false_start(s, slot.bike);
    }
    bike_step(slot.bike);
    if ((!s->net.connected && !slot.gates_reported) || slot.mode == kSlotLocal) test_gates(s, i);
  }
}

void advance_clock(RaceSession *s) {
  const int before = s->race_frame++;
  s->world.race_frame = s->race_frame;
  if (s->race_frame == s->start_frame && s->debug_level >= 1) log_print("The gate drops\n");
  if (s->net.connected && (before & kStandingsPeriodMask) == kStandingsPeriodStep) standings_update(s);
}

// Whether the fast-lap demo should be replaced by the lap just ridden: when
// there is none yet, or the rider got further than the ghost with a timed lap.
bool fast_lap_beaten(const std::string &fastlap, const Bike *rider, int ghost_gates, int lap_time) {
  DataFile *existing = data_open(fastlap.c_str(), "rb");
  const bool have_fastlap = existing != nullptr;
  data_close(existing);
  return !have_fastlap || (rider->gates_passed > ghost_gates && lap_time > 0);
}

// The ghost of the fast lap rides again from the demo, both from the gate
// before the timed lap.
void restart_ghost(RaceSession *s, Bike *rider) {
  const int back = std::max(0, int(s->gates.first_lap.size()) - 1);
  if (demo_open(s)) {
    for (int i = 1; i < kRaceSlots; i++) {
      RiderInfo info;
      if (!demo_next_rider(s, i, &info)) break;
      if (race_create_slot_bike(s, i, kSlotReplayed, info)) progress_back(s->slots[i].bike, back);
    }
  }
  progress_back(rider, back);
}

// Time trial: the ghost's lap may set the best time; the rider's completed
// lap is timed, kept as the fast lap when it beats it, and the next attempt
// starts against the new ghost.
void time_trial_laps(RaceSession *s) {
  Bike *ghost = s->slots[1].bike;
  if (ghost && race_laps_completed(s, ghost->gates_passed) > s->tt_laps_ghost) {
    const int t = time_trial_lap_time(s, ghost);
    if (t > 0 && (s->best_lap_time == 0 || t < s->best_lap_time)) s->best_lap_time = t;
  }
  Bike *rider = s->slots[0].bike;
  if (!rider || race_laps_completed(s, rider->gates_passed) <= s->tt_laps_rider) return;
  const int ghost_gates = ghost ? ghost->gates_passed : 0;
  demo_close(s);
  demo_record_stop(s);
  for (int i = 1; i < kRaceSlots; i++)
    race_remove_slot_bike(s, i);
  if (!gates_have_timing(&s->gates)) return;
  const int t = time_trial_lap_time(s, rider);
  s->last_lap_time = t;
  if (t > 0 && (s->best_lap_time == 0 || t < s->best_lap_time)) s->best_lap_time = t;
  const std::string dir = "@" + s->track_dir + "/";
  const std::string fastlap = dir + "fastlap.rldemo", lastlap = dir + "lastlap.rldemo";
  if (fast_lap_beaten(fastlap, rider, ghost_gates, t)) race_copy_file(lastlap.c_str(), fastlap.c_str());
  restart_ghost(s, rider);
  demo_record_start(s);
  demo_record_step(s, true);
  standings_update(s);
}

} // namespace

void race_step(RaceSession *s) {
  s->steps_run++;
  s->world.race_frame = s->race_frame;
  s->world.start_frame = s->start_frame;
  apply_recorded_states(s);
  if (s->time_trial) count_time_trial_laps(s);
  contacts(s);
  roost(s);
  bike_world_step(&s->world);
  erode(s);
  step_bikes(s);
  if (s->hooks.particles_step) s->hooks.particles_step(s->hooks.context);
  drop_pickets(s);
  advance_clock(s);
  demo_record_step(s, false);
  demo_play_step(s);
  if (s->time_trial) time_trial_laps(s);
}

// ---------------------------------------------------------------------------
// Time trial
// ---------------------------------------------------------------------------

int time_trial_lap_time(const RaceSession *s, const Bike *bike) {
  if (!gates_have_timing(&s->gates) || !bike) return 0;
  const int F = int(s->gates.first_lap.size()), P = int(s->gates.normal_lap.size());
  for (int p = F - 1; p <= F + P - 1; p++)
    if (race_pass_frame(bike, p) < 0) return 0;
  return race_pass_frame(bike, F + P - 1) - race_pass_frame(bike, F - 1);
}

void time_trial_restart(RaceSession *s) {
  demo_close(s);
  demo_record_stop(s);
  for (int i = 1; i < kRaceSlots; i++)
    race_remove_slot_bike(s, i);
  Bike *rider = s->slots[0].bike;
  if (!rider || !gates_have_timing(&s->gates)) return;
  // The gate two before the end of the first lap, or its place in the lap loop.
  const int F = int(s->gates.first_lap.size()), P = int(s->gates.normal_lap.size());
  const int position = F - 3;
  int entry;
  if (position >= 0)
    entry = s->gates.first_lap[size_t(position)];
  else
    entry = s->gates.normal_lap[size_t(((position % P) + P) % P)];
  const Checkpoint &cp = s->gates.checkpoints[size_t(entry % kLapEntryFlag)];
  GatePlace place;
  place.x = cp.centre[0];
  place.z = cp.centre[2];
  place.angle = std::atan2(-double(cp.direction[0]), -double(cp.direction[2]));
  bike_reset_pose(rider);
  race_place_bike(s, rider, place);
  if (s->world.contact_group) dJointGroupEmpty(s->world.contact_group);
  progress_back(rider, std::max(0, position));
  history_cut(s, 0, s->race_frame);
  s->last_lap_time = 0;
  standings_update(s);
}

bool race_copy_file(const char *from, const char *to) {
  DataFile *in = data_open(from, "rb");
  if (!in) return false;
  const std::string temp = std::string(to) + ".tmp";
  DataFile *out = data_open(temp.c_str(), "wb");
  if (!out) {
    data_close(in);
    return false;
  }
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const size_t n = data_read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (data_write(out, buffer, n) != n) {
      ok = false;
      break;
    }
  }
  data_close(in);
  ok = data_flush(out) && ok;
  data_close(out);
  // A failed copy leaves the old file as it was (the temporary one is
  // overwritten by the next attempt).
  if (!ok || !data_rename(temp.c_str(), to)) {
    log_print("Can't copy '%s' to '%s'\n", from, to);
    return false;
  }
  return true;
}
