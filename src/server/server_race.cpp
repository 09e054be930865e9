// The race side of the server: races back to back on the game's race
// session, riders' bikes driven by their own states, robots in the empty
// slots, the handshake's track, rider and start packets, the relay of states
// and gate passes, and the results in the log.
#include <algorithm>
#include <cstring>

#include "bike/bike_state.h"
#include "core/digest.h"
#include "race/demo_calls.h"
#include "track/gates.h"
#include "server/server_internal.h"

namespace {

constexpr int kGateRecordsPerMessage = (kReliableMaxPayload - 8) / kGateReportRecord;
constexpr int kFutureSlack = 2 * kStepsPerSecond; // a rider's clock may run this far ahead of ours
constexpr const char *kFallbackBike = "rm125";

StateSpace space_of(const RaceSession *r) {
  StateSpace space;
  if (r->track_loaded && r->terrain) {
    space.extent = r->terrain->extent;
    space.base = r->terrain->base_height;
  }
  return space;
}

bool in_race(const ServerState *s, int slot) {
  const RaceSlot &rs = s->session->slots[slot];
  if (!rs.bike) return false;
  if (rs.mode == kSlotRobot) return true;
  return s->clients[slot].used && s->clients[slot].takes_part;
}

// The rider's bike on the server: replayed from its states, its gates from
// its reports.
bool create_rider_bike(ServerState *s, int slot) {
  RaceSession *r = s->session.get();
  RiderInfo info = s->clients[slot].info;
  if (!race_create_slot_bike(r, slot, kSlotReplayed, info)) {
    info.bike = kFallbackBike;
    info.body_texture = info.head_texture = info.bike_texture = info.wheels_texture = "";
    if (!race_create_slot_bike(r, slot, kSlotReplayed, info)) return false;
  }
  r->slots[slot].gates_reported = true;
  return true;
}

void log_results(ServerState *s, RaceEnd end) {
  RaceSession *r = s->session.get();
  static const char *const kWhy[] = {"running", "no track", "every rider finished", "the stragglers were left",
                                     "out of time"};
  server_log("Race %d over (%s) on '%s', states relayed: %lld\n", s->race_id, kWhy[int(end)], r->track_dir.c_str(),
             (long long)s->states_relayed);
  const bool final = r->results_written;
  const int count = final ? r->results.final_count : r->standings_count;
  for (int k = 0; k < count; k++) {
    const int slot = final ? r->results.final_list[k].slot : r->standings[k].slot;
    const int gates = final ? r->results.final_list[k].gates_passed : r->standings[k].gates_passed;
    const int time = final ? r->results.final_list[k].time : r->standings[k].last_frame;
    if (slot < 0 || slot >= kRaceSlots || !r->slots[slot].bike) continue;
    const RaceSlot &rs = r->slots[slot];
    const int ms = int(std::max(0, time - r->start_frame) * sim_step * 1000);
    server_log("Result %d: slot %d #%s '%s'%s, %d laps, %d:%02d.%03d%s\n", k + 1, slot, rs.rider.number.c_str(),
               rs.rider.name.c_str(), rs.mode == kSlotRobot ? " (robot)" : "",
               race_laps_completed(r, gates), ms / 60000, ms / 1000 % 60, ms % 1000,
               race_finished(r, rs.bike) ? "" : " (not finished)");
  }
}

// Robots' states every fourth frame, as the riders send theirs.
void take_robot_states(ServerState *s) {
  RaceSession *r = s->session.get();
  if (r->race_frame % kNetStateInterval != 0) return;
  const StateSpace space = space_of(r);
  for (int i = 0; i < kRaceSlots; i++) {
    const RaceSlot &rs = r->slots[i];
    if (!rs.bike || rs.mode != kSlotRobot) continue;
    state_pack(rs.bike, space, &s->latest[i]);
    s->latest_frame[i] = r->race_frame;
  }
}

// Gate passes not yet relayed: robots' from their bikes (riders' arrive as
// reports and are noted there).
void note_robot_gates(ServerState *s) {
  RaceSession *r = s->session.get();
  for (int i = 0; i < kRaceSlots; i++) {
    const RaceSlot &rs = r->slots[i];
    if (!rs.bike || rs.mode != kSlotRobot) continue;
    const Bike *b = rs.bike;
    for (int p = s->gates_broadcast[i]; p < b->gates_passed && p < int(b->pass_steps.size()); p++)
      if (b->pass_steps[size_t(p)] >= 0) s->gate_news.push_back(GateRecord{i, p, b->pass_steps[size_t(p)]});
    s->gates_broadcast[i] = std::max(s->gates_broadcast[i], b->gates_passed);
  }
}

void relay_gates(ServerState *s) {
  if (s->gate_news.empty()) return;
  for (int i = 0; i < kRaceSlots; i++) {
    const ServerClient &c = s->clients[i];
    if (!c.used || c.race_id != s->race_id || c.phase < ClientPhase::kStarted) continue;
    std::vector<NetGatePass> mine;
    for (const GateRecord &g : s->gate_news)
      if (g.slot != i) mine.push_back(NetGatePass{g.slot, g.position, g.frame});
    for (size_t k = 0; k < mine.size(); k += kGateRecordsPerMessage) {
      const int count = int(std::min(mine.size() - k, size_t(kGateRecordsPerMessage)));
      const std::string p = net_encode_server_gate_report(s->race_id, mine.data() + k, count);
      server_send_reliable(s, i, kMsgGateReport, p.data(), int(p.size()));
    }
  }
  s->gate_news.clear();
}

// States of every other racing slot newer than what the rider has, or a time
// packet when there is nothing new.
void relay_states(ServerState *s) {
  const RaceSession *r = s->session.get();
  NetStateRecord records[kStatesMaxRecords];
  for (int i = 0; i < kRaceSlots; i++) {
    ServerClient &c = s->clients[i];
    if (!c.used || c.race_id != s->race_id || c.phase < ClientPhase::kStarted) continue;
    NetTime clock{s->race_id, r->race_frame, c.echo_time};
    bool sent = false;
    int count = 0;
    auto flush = [&]() {
      server_queue_encoded(s, c.peer,
                           [&](uint8_t *out, int cap) { return net_encode_states(clock, records, count, out, cap); });
      clock.echo = 0;
      count = 0;
      sent = true;
    };
    for (int j = 0; j < kRaceSlots; j++) {
      if (j == i || s->latest_frame[j] <= c.sent_frame[j] || !in_race(s, j)) continue;
      NetStateRecord &rec = records[count++];
      rec.slot = uint16_t(j);
      rec.ping = uint16_t(std::clamp(s->ping[j], 0, 65535));
      rec.time = s->latest_frame[j];
      rec.state = s->latest[j];
      c.sent_frame[j] = s->latest_frame[j];
      s->states_relayed++;
      if (count == kStatesMaxRecords) flush();
    }
    if (count > 0) flush();
    // Nothing new: the clock alone, four times a second or with an echo.
    if (!sent && (c.echo_time != 0 || (r->race_frame / kNetStateInterval) % 8 == 0))
      server_queue_encoded(s, c.peer, [&](uint8_t *out, int cap) { return net_encode_time(clock, out, cap); });
    c.echo_time = 0;
  }
}

void end_or_next_race(ServerState *s) {
  RaceSession *r = s->session.get();
  if (s->race_running && !s->results_logged) {
    const RaceEnd end = race_single_end(r);
    if (end == RaceEnd::kRunning) return;
    log_results(s, end);
    s->results_logged = true;
    s->next_race_step = s->step + int64_t(s->settings.race_pause * kStepsPerSecond);
    char text[64];
    snprintf(text, sizeof text, "Next race in %d seconds", int(s->settings.race_pause + 0.5));
    server_broadcast_chat(s, text, kNoSlot);
    return;
  }
  if (s->next_race_step >= 0 && s->step >= s->next_race_step) server_restart(s, "the last race is over");
}

} // namespace

bool server_race_begin(ServerState *s) {
  RaceSession *r = s->session.get();
  const ServerSettings &set = s->settings;
  s->race_id++;
  if (!s->next_track.empty()) s->settings.track = s->next_track;
  s->next_track.clear();
  r->selected_track = s->settings.track;
  // The robots' lines are loaded and analysed at every reset: only worth it
  // when robots ride.
  if (set.robots > 0 && !r->hooks.robot_ride) autopilot_hooks_install(s->autopilot.get(), r);
  if (set.robots == 0) r->hooks = RaceHooks{};
  r->off_course_bias = float(set.off_course_bias);
  r->off_course_scale = float(set.off_course_scale);

  // Riders keep their slots; robots take the lowest free ones.
  int lineup[kRaceSlots] = {};
  int robots = std::clamp(set.robots, 0, kRaceSlots);
  for (int i = 0; i < kRaceSlots && robots > 0; i++)
    if (!s->clients[i].used) {
      lineup[i] = kLineupRobot;
      robots--;
    }
  const bool any = std::any_of(std::begin(lineup), std::end(lineup), [](int v) { return v != 0; });
  if (!any) lineup[kRaceSlots - 1] = 0; // nobody yet: an empty line-up still loads the track
  r->race_frame = int(s->step & 0x7fffffff); // the reset seeds the robots' order with it
  const int limit = set.minutes > 0 ? set.minutes * 60 * kStepsPerSecond : 0;
  if (!race_reset(r, lineup, false, 0, limit, set.laps, set.skill) || !r->track_loaded) {
    server_log("Can't load track '%s'\n", r->selected_track.c_str());
    s->race_running = false;
    return false;
  }
  // A set countdown replaces the random 13 to 15 s the reset gave the gate.
  if (set.countdown > 0) r->start_frame = int(set.countdown * kStepsPerSecond + 0.5);
  // An empty line-up makes the session put a robot in slot 0 when nobody
  // rides: the server keeps the race empty instead.
  if (set.robots == 0)
    for (int i = 0; i < kRaceSlots; i++)
      if (r->slots[i].bike && r->slots[i].mode == kSlotRobot && !s->clients[i].used) race_remove_slot_bike(r, i);

  std::fill(std::begin(s->latest_frame), std::end(s->latest_frame), -1);
  std::fill(std::begin(s->ping), std::end(s->ping), 0);
  std::fill(std::begin(s->gates_broadcast), std::end(s->gates_broadcast), 0);
  s->gate_news.clear();
  int riders = 0, robot_count = 0;
  for (int i = 0; i < kRaceSlots; i++) {
    ServerClient &c = s->clients[i];
    if (c.used) {
      c.takes_part = create_rider_bike(s, i);
      riders += c.takes_part;
      std::fill(std::begin(c.sent_frame), std::end(c.sent_frame), -1);
    }
    robot_count += r->slots[i].bike && r->slots[i].mode == kSlotRobot;
  }
  standings_update(r);
  s->race_running = true;
  s->results_logged = false;
  s->next_race_step = -1;
  server_log("Race %d: track '%s', %d laps, %d minutes, %d riders, %d robots, the gate drops at %d\n", s->race_id,
             r->track_dir.c_str(), set.laps, set.minutes, riders, robot_count, r->start_frame);
  // Riders in a race are told to restart; those still in a handshake go
  // through the race they were told about first (see the connections).
  for (int i = 0; i < kRaceSlots; i++) {
    ServerClient &c = s->clients[i];
    if (!c.used) continue;
    if (c.race_id == 0) {
      c.race_id = s->race_id;
      c.phase = ClientPhase::kTrack;
      server_send_track(s, i);
    } else if (c.phase >= ClientPhase::kStarted) {
      server_queue_encoded(s, c.peer, [&](uint8_t *out, int cap) {
        return net_encode_server_int(kPacketRestart, s->race_id, out, cap);
      });
      c.last_restart_sent = s->step;
    }
  }
  return true;
}

void server_restart(ServerState *s, const char *why) {
  server_log("New race: %s\n", why);
  s->last_restart_step = s->step;
  server_race_begin(s);
}

void server_race_rider_left(ServerState *s, int slot) {
  RaceSession *r = s->session.get();
  if (!r) return;
  if (r->slots[slot].bike && r->slots[slot].mode != kSlotRobot) race_remove_slot_bike(r, slot);
  s->latest_frame[slot] = -1;
  if (r->track_loaded) standings_update(r);
}

void server_send_track(ServerState *s, int slot) {
  ServerClient &c = s->clients[slot];
  const RaceSession *r = s->session.get();
  if (c.race_id == 0) c.race_id = s->race_id;
  c.last_handshake = s->step;
  NetTrack track;
  track.race_id = c.race_id;
  track.duration = r->time_limit;
  track.laps = r->laps;
  track.gate_drop = r->start_frame;
  memcpy(track.digest, r->track_digest, kDigestBytes);
  track.name = r->track_dir;
  server_queue_encoded(s, c.peer, [&](uint8_t *out, int cap) { return net_encode_track(track, out, cap); });
}

void server_send_riders_and_start(ServerState *s, int slot) {
  ServerClient &c = s->clients[slot];
  if (s->step - c.last_handshake < kNetHandshakeSteps / 2) return;
  c.last_handshake = s->step;
  const bool current = c.race_id == s->race_id;
  if (current) {
    for (int j = c.last_acked_rider + 1; j < kRaceSlots; j++) {
      if (j == slot || !in_race(s, j)) continue;
      const RaceSlot &rs = s->session->slots[j];
      const NetRiderInfo info{c.race_id, j,
                              rs.mode == kSlotRobot ? rider_info_text(rs.rider) : s->clients[j].info_text};
      server_queue_encoded(s, c.peer, [&](uint8_t *out, int cap) { return net_encode_rider_info(info, out, cap); });
      // The start waits until the rider has acknowledged every rider: a start
      // that overtook a lost rider info would leave that rider unseen.
      c.phase = ClientPhase::kRiders;
    }
    bool pending = false;
    for (int j = c.last_acked_rider + 1; j < kRaceSlots && !pending; j++)
      pending = j != slot && in_race(s, j);
    if (pending) return;
  }
  // A race left behind by a restart is watched from the side (position 160).
  const NetStart start{c.race_id, current && c.takes_part ? slot : kNoSlot, c.info_text};
  server_queue_encoded(s, c.peer, [&](uint8_t *out, int cap) { return net_encode_start(start, out, cap); });
}

void server_take_state(ServerState *s, int slot, const PackedState &state, int32_t time, int32_t server_time) {
  ServerClient &c = s->clients[slot];
  RaceSession *r = s->session.get();
  if (time < 0 || time > r->race_frame + kFutureSlack) return;
  c.echo_time = time; // for the rider's ping, also while it warms up
  if (!c.takes_part || !r->slots[slot].bike || time <= s->latest_frame[slot]) return;
  history_add(r, slot, state, time);
  s->latest[slot] = state;
  s->latest_frame[slot] = time;
  r->slots[slot].rider.last_state_frame = time;
  if (server_time > 0 && server_time <= r->race_frame) s->ping[slot] = r->race_frame - server_time;
}

void server_take_gate_report(ServerState *s, int slot, int32_t race_id, int32_t position, int32_t frame) {
  RaceSession *r = s->session.get();
  if (race_id != s->race_id || !s->clients[slot].takes_part) return;
  Bike *bike = r->slots[slot].bike;
  if (!bike || position < 0 || position >= kGatePositionMax || frame < 0 || frame > r->race_frame + kFutureSlack)
    return;
  if (position < bike->gates_passed - 1) return; // older than what it reported already
  GateProgress progress;
  progress.gates_passed = bike->gates_passed;
  progress.pass_steps.swap(bike->pass_steps);
  const bool ok = gate_progress_record(&progress, position, frame);
  bike->pass_steps.swap(progress.pass_steps);
  bike->gates_passed = progress.gates_passed;
  if (!ok) return;
  if (gate_ends_lap(&r->gates, position) && !bike->finished) race_finish_at_lap_end(r, bike);
  standings_update(r);
  s->gate_news.push_back(GateRecord{slot, position, frame});
  s->gates_broadcast[slot] = bike->gates_passed;
  if (s->settings.debug >= 1) server_log("Slot %d passed gate %d at %d\n", slot, position, frame);
}

void server_race_step(ServerState *s) {
  RaceSession *r = s->session.get();
  // An empty server does not ride: the clock waits for the first rider.
  if (s->race_running && server_client_count(s) > 0) {
    race_step(r);
    take_robot_states(s);
    note_robot_gates(s);
    end_or_next_race(s);
  } else if (!s->race_running && s->next_race_step < 0) {
    s->next_race_step = s->step + 10 * kStepsPerSecond; // a track that failed: try again later
  } else if (!s->race_running && s->step >= s->next_race_step) {
    s->next_race_step = -1;
    server_race_begin(s);
  }
  relay_gates(s);
  if (r->race_frame % kNetStateInterval == 0) relay_states(s);
}

void server_tick(ServerState *s) {
  s->step++;
  server_race_step(s);
  server_connections_tick(s);
}
