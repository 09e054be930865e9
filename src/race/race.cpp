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
  race_free_bikes(s);
  demo_close(s);
  demo_record_stop(s);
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

bool race_reset(RaceSession *s, const int *lineup_in, bool demo, int record_mode, int time_limit, int laps,
                int skill) {
  // 1. A crash while loading leaves a complete log.
  log_print("\x13"
            "FLUSH");
  if (s->hooks.series_record_event) s->hooks.series_record_event(s->hooks.context);

  // 2. The robot order.
  splash(s, "Resetting...");
  rng_seed(&s->rng, uint32_t(s->race_frame));
  robot_order_shuffle(&s->rng, s->robot_order);
  s->robot_next = 0;

  // 3. Lines of the previous race.
  splash(s, "Remembering lines...");
  if (s->track_loaded) {
    if (s->learn && s->hooks.lines_save) s->hooks.lines_save(s->hooks.context, s->skill);
    if (s->hooks.lines_clear) s->hooks.lines_clear(s->hooks.context);
    if (!demo) demo_close(s);
  }
  demo_record_stop(s);

  // 4. Bikes of the previous race.
  splash(s, "Cleaning up...");
  race_free_bikes(s);

  // 5, 6. Clock and start.
  s->race_frame = 0;
  s->time_limit = std::max(0, time_limit);
  s->laps = std::max(0, laps);
  s->five_second_period = kFiveSecondPeriod;
  s->start_frame = s->net.connected ? s->net.start_frame : race_start_frame(&s->rng);
  s->skill = std::clamp(skill, 0, 2);
  s->record_mode = record_mode;

  // 7.
  s->time_trial = lineup_in == nullptr;
  if (!s->net.connected) {
    for (int i = 0; i < kRaceSlots; i++) {
      s->net.roster_valid[i] = false;
      s->net.roster[i] = RiderInfo{};
      history_clear(s, i);
    }
    s->net.local_race_slot = kNoSlot;
  }

  // 8. The track.
  std::string wanted = s->selected_track;
  if (demo && demo_is_open(s) && !demo_track(s).empty()) wanted = demo_track(s);
  if (s->net.connected && !s->net.track.empty()) wanted = s->net.track;
  if (!s->track_loaded || wanted != s->track_dir || s->reload_requested) {
    s->reload_requested = false;
    if (s->track_loaded) race_track_free(s);
    texture_generation_begin(); // also clears the texture memory count
    model_generation_begin();
    const std::string chosen = s->selected_track;
    s->selected_track = wanted;
    const bool ok = race_track_load(s);
    s->selected_track = chosen;
    if (!ok) {
      log_print("\x13"
                "NOFLUSH");
      return false;
    }
  }

  // 9. Time trial: the rider alone, the clock long started.
  int lineup[kRaceSlots] = {};
  if (s->time_trial) {
    s->last_lap_time = s->best_lap_time = 0;
    lineup[0] = kLineupLocal;
    s->race_frame = kTimeTrialFrame;
  } else {
    std::memcpy(lineup, lineup_in, sizeof lineup);
  }
  // Only the first slot coded 1 keeps the local rider.
  bool local_seen = false;
  for (int &code : lineup) {
    if (code != kLineupLocal) continue;
    if (local_seen) code = kLineupDemo;
    local_seen = true;
  }

  // 10. Focus.
  s->focus = -1;
  for (int i = 0; i < kRaceSlots && s->focus < 0; i++)
    if (lineup[i] != 0) s->focus = i;
  if (s->focus < 0) {
    s->focus = 0;
    if (!demo_is_open(s)) lineup[0] = kLineupRobot; // a robot rides behind the menu
  }
  for (int i = 0; i < kRaceSlots; i++)
    if (lineup[i] == kLineupLocal) {
      s->focus = i;
      break;
    }
  std::memcpy(s->lineup, lineup, sizeof lineup);

  // 11. The robots' lines.
  if (s->hooks.lines_load) {
    std::string name = "@" + s->track_dir + "/" + kLineFiles[s->skill];
    s->hooks.lines_load(s->hooks.context, name.c_str());
  }
  splash(s, "Analyzing lines...");
  if (s->hooks.lines_prune) s->hooks.lines_prune(s->hooks.context);

  // 12. Bikes.
  splash(s, "Loading bikes...");
  s->world.race_frame = s->race_frame;
  s->world.start_frame = s->start_frame;
  for (int i = 0; i < kRaceSlots; i++) {
    int mode = kSlotReplayed, personality = kPersonalityNone;
    RiderInfo rider;
    if (!rider_for_code(s, i, lineup[i], &mode, &personality, &rider)) continue;
    if (!race_create_slot_bike(s, i, mode, rider)) continue;
    RaceSlot &slot = s->slots[i];
    slot.personality = personality;
    race_place_bike(s, slot.bike, race_gate_place(&s->gates, s->terrain->extent, i));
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

  // 13. Histories and recording.
  for (int i = 0; i < kRaceSlots; i++)
    history_clear(s, i);
  if (record_mode) demo_record_start(s);

  // 14. Particles, line marks, caches.
  if (s->hooks.particles_reset) s->hooks.particles_reset(s->hooks.context);
  if (s->hooks.lines_reset_usage) s->hooks.lines_reset_usage(s->hooks.context);
  console_messagef("%d MB texture memory used\n", int(texture_memory() >> 20));
  if (s->hooks.texture_drop_stale) s->hooks.texture_drop_stale(s->hooks.context);
  model_drop_stale();

  // 15. Race length.
  if (s->time_limit > 0) {
    s->total_laps = s->halfway_lap = kLapsUnknown;
  } else {
    s->total_laps = s->laps;
    s->halfway_lap = (s->laps + 1) / 2;
  }

  // 16. The gate.
  raise_pickets(s);
  if (s->time_trial) time_trial_restart(s);

  // 17. Demos and the standings.
  if (demo_recording(s)) demo_record_step(s, true);
  if (demo_is_open(s)) demo_play_step(s);
  s->results_written = false;
  standings_update(s);

  // 18. Focus, contacts, setup and camera.
  if (s->focus < 0 || s->focus >= kRaceSlots || !s->slots[s->focus].bike) {
    const int leader = race_leader(s);
    if (leader != kNoSlot) s->focus = leader;
  }
  if (s->world.contact_group) dJointGroupEmpty(s->world.contact_group);
  if (s->focus >= 0 && s->focus < kRaceSlots) {
    RaceSlot &f = s->slots[s->focus];
    if (f.bike && f.mode == kSlotLocal) bike_apply_settings(f.bike, s->local.settings);
    if (f.bike && s->hooks.free_camera) {
      const dReal *p = frame_pos(f.bike);
      const double at[3] = {p[0], p[1] + 5.0, p[2]};
      s->hooks.free_camera(s->hooks.context, at);
    }
  }

  // 19.
  set_working_set();
  log_print("\x13"
            "NOFLUSH");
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
    if (dx * dx + dy * dy + dz * dz >= 9.0) {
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
  const int window = kStartGateWindow + (in_warmup(s) ? 127 : 0);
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

// Fastest first; equal speeds keep slot order.
void sort_by_speed(Bike **bikes, int n) {
  std::stable_sort(bikes, bikes + n,
                   [](const Bike *a, const Bike *b) { return frame_speed2(a) > frame_speed2(b); });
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
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
        bike_bike_contacts(list[i], list[j], false);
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

} // namespace

void race_step(RaceSession *s) {
  s->steps_run++;
  s->world.race_frame = s->race_frame;
  s->world.start_frame = s->start_frame;
  const bool warm = in_warmup(s);

  // 1. Replayed bikes take their recorded states.
  for (int i = 0; i < kRaceSlots; i++)
    if (s->slots[i].bike && s->slots[i].mode == kSlotReplayed)
      history_apply(s, i, warm ? s->race_frame - 127 : s->race_frame);

  // 2. Time trial: laps before this step.
  if (s->time_trial) {
    s->tt_laps_rider = s->slots[0].bike ? race_laps_completed(s, s->slots[0].bike->gates_passed) : 0;
    s->tt_laps_ghost = s->slots[1].bike ? race_laps_completed(s, s->slots[1].bike->gates_passed) : 0;
  }

  // 3-6. Contacts, roost, the world step, erosion.
  contacts(s);
  roost(s);
  bike_world_step(&s->world);
  if (s->world.erode_strength > 0)
    for (RaceSlot &slot : s->slots)
      if (slot.bike && slot.mode != kSlotReplayed) bike_erode(slot.bike);

  // 7. Every bike in slot order.
  const int me = local_slot(s);
  for (int i = 0; i < kRaceSlots; i++) {
    RaceSlot &slot = s->slots[i];
    if (!slot.bike) continue;
    if (slot.mode == kSlotRobot && s->hooks.robot_ride) s->hooks.robot_ride(s->hooks.context, s, i);
    if (s->net.connected) {
      if (slot.mode == kSlotReplayed) {
        double d = 10000;
        if (me != kNoSlot) {
          const dReal *a = frame_pos(slot.bike), *b = frame_pos(s->slots[me].bike);
          d = std::trunc(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                   (a[2] - b[2]) * (a[2] - b[2])));
        }
        bike_set_presence(slot.bike, float(std::clamp((10.0 - d) / 10.0, 0.0, 1.0)));
      } else if (slot.mode == kSlotLocal) {
        race_false_start(s, slot.bike);
      }
    }
    bike_step(slot.bike);
    if (!s->net.connected || slot.mode == kSlotLocal) test_gates(s, i);
  }

  // 8, 9. Particles and the falling gate.
  if (s->hooks.particles_step) s->hooks.particles_step(s->hooks.context);
  drop_pickets(s);

  // 10. The clock.
  const int before = s->race_frame++;
  s->world.race_frame = s->race_frame;
  if (s->net.connected && (before & 0x1ff) == 0x1fe) standings_update(s);

  // 11. Demos.
  demo_record_step(s, false);
  demo_play_step(s);

  // 12. Time trial laps.
  if (!s->time_trial) return;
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
  DataFile *existing = data_open(fastlap.c_str(), "rb");
  const bool have_fastlap = existing != nullptr;
  data_close(existing);
  if (!have_fastlap || (rider->gates_passed > ghost_gates && t > 0))
    race_copy_file(lastlap.c_str(), fastlap.c_str());
  // The new ghost and the next attempt start from the gate before the timed lap.
  const int back = std::max(0, int(s->gates.first_lap.size()) - 1);
  if (demo_open(s)) {
    for (int i = 1; i < kRaceSlots; i++) {
      RiderInfo info;
      if (!demo_next_rider(s, i, &info)) break;
      if (race_create_slot_bike(s, i, kSlotReplayed, info)) progress_back(s->slots[i].bike, back);
    }
  }
  progress_back(rider, back);
  demo_record_start(s);
  demo_record_step(s, true);
  standings_update(s);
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
