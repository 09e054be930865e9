// The network client's hooks over a race session (see net_session.h).

#include "net/net_session.h"

#include <algorithm>
#include <cstring>

#include "bike/bike_assist.h"
#include "race/demo_calls.h"
#include "track/gates.h"

namespace {

RaceSession *session_of(void *context) {
  return static_cast<RaceSession *>(context);
}

bool own_bike(RaceSession *s, int slot, Bike **out) {
  if (slot < 0 || slot >= kRaceSlots) return false;
  RaceSlot &rs = s->slots[slot];
  if (!rs.bike || rs.mode != kSlotLocal) return false;
  *out = rs.bike;
  return true;
}

// Marks the session connected and copies the race format from the client, then rebuilds the roster
// from announced riders other than our own slot and resets the race with that line-up. Negative
// duration or laps from the server become 0. Returns what race_reset returns.
bool race_start(void *context, const NetClient &c) {
  RaceSession *s = session_of(context);
  s->net.connected = true;
  s->net.track = c.track;
  s->net.start_frame = c.gate_drop;
  // A start position of kNoSlot means we only watch, so no race slot is ours.
  s->net.local_race_slot = c.start_position != kNoSlot ? c.slot : kNoSlot;
  s->net.start_position = c.start_position;
  for (int i = 0; i < kRaceSlots; i++) {
    s->net.roster_valid[i] = c.riders[i].status == kSlotAnnounced && i != c.slot;
    s->net.roster[i] = s->net.roster_valid[i] ? net_session_rider(c.riders[i].info) : RiderInfo{};
  }
  if (c.slot >= 0 && c.slot < kRaceSlots) {
    // The own rider keeps the profile's bike; the server's view of us only
    // names it.
    const NetRiderText &own = c.riders[c.slot].info;
    if (!own.number.empty()) s->local.info.number = own.number;
    if (!own.name.empty()) s->local.info.name = own.name;
  }
  // The line-up gives our slot kLineupLocal, announced riders kLineupServer, and every other slot
  // kLineupDemo.
  int lineup[kRaceSlots];
  net_session_lineup(c, lineup);
  return race_reset(s, lineup, false, s->record_mode, std::max(0, c.duration), std::max(0, c.laps), s->skill);
}

// Fails until a track is loaded; otherwise copies the loaded track's digest.
bool track_digest(void *context, uint8_t out[kDigestBytes]) {
  RaceSession *s = session_of(context);
  if (!s->track_loaded) return false;
  std::memcpy(out, s->track_digest, kDigestBytes);
  return true;
}

int race_frame(void *context) {
  return session_of(context)->race_frame;
}

void set_race_frame(void *context, int frame) {
  RaceSession *s = session_of(context);
  s->race_frame = frame;
  // The session and its world each hold the frame; both are set so they stay in step.
  s->world.race_frame = frame;
}

bool remote_rider(void *context, int slot) {
  RaceSession *s = session_of(context);
  if (slot < 0 || slot >= kRaceSlots) return false;
  // Only slots that have a bike and are replayed count as remote, and only while connected.
  return s->net.connected && s->slots[slot].bike && s->slots[slot].mode == kSlotReplayed;
}

void remote_state(void *context, int slot, const PackedState &state, int frame) {
  RaceSession *s = session_of(context);
  if (slot < 0 || slot >= kRaceSlots) return;
  history_add(s, slot, state, frame);
  // States can arrive out of order, so the newest frame is kept. For example, if the last frame is
  // 500 and a state for 480 arrives, it goes into the history but the frame stays 500.
  s->slots[slot].rider.last_state_frame = std::max(s->slots[slot].rider.last_state_frame, frame);
}

// Like own_gates, this works only for an in-range slot with a bike in local mode.
bool own_state(void *context, int slot, PackedState *out) {
  RaceSession *s = session_of(context);
  Bike *bike = nullptr;
  if (!own_bike(s, slot, &bike)) return false;
  StateSpace space;
  // Packs against the terrain's extent and base height when a track and terrain are loaded;
  // otherwise a default StateSpace is used.
  if (s->track_loaded && s->terrain) {
    space.extent = s->terrain->extent;
    space.base = s->terrain->base_height;
  }
  state_pack(bike, space, out);
  return true;
}

bool own_gates(void *context, int slot, int *gates_passed, int *last_frame) {
  RaceSession *s = session_of(context);
  Bike *bike = nullptr;
  if (!own_bike(s, slot, &bike)) return false;
  *gates_passed = bike->gates_passed;
  *last_frame = race_pass_frame(bike, bike->gates_passed - 1);
  return true;
}

void remote_gate(void *context, int slot, int position, int frame) {
  RaceSession *s = session_of(context);
  // Reports for empty slots are dropped.
  if (slot < 0 || slot >= kRaceSlots || !s->slots[slot].bike) return;
  net_session_gate_pass(s->slots[slot].bike, position, frame);
}

void standings(void *context) {
  standings_update(session_of(context));
}

void chat_record(void *context, const std::string &text) {
  RaceSession *s = session_of(context);
  if (demo_recording(s)) demo_record_text(s, text);
}

bool disable_arcade(void *context) {
  RaceSession *s = session_of(context);
  // Returns whether arcade was in effect before this call: turned on and not yet forbidden. After
  // the call it is forbidden and off on every local bike.
  const bool was_on = s->local.settings.arcade && !s->local.settings.arcade_forbidden;
  s->local.settings.arcade_forbidden = true;
  for (RaceSlot &rs : s->slots)
    if (rs.bike && rs.mode == kSlotLocal) bike_set_arcade(rs.bike, false);
  return was_on;
}

void rules(void *context, const NetServerRules &r) {
  RaceSession *s = session_of(context);
  s->off_course_bias = r.off_course_bias;
  s->off_course_scale = r.off_course_scale;
  for (int i = 0; i < kKnockoutEntries; i++)
    bike_world_set_knockout(&s->world, i, r.knockout[i]);
  // This only lifts the ban when the rules allow arcade; imposing the ban is left to
  // disable_arcade.
  if (!r.arcade_disabled) s->local.settings.arcade_forbidden = false;
}

// Clears only the network fields. Slots and the race already under way are left as they are.
void disconnected(void *context) {
  RaceSession *s = session_of(context);
  s->net.connected = false;
  s->net.local_race_slot = kNoSlot;
  s->net.start_position = kNoSlot;
  s->net.track.clear();
}

} // namespace

// Each hook receives this session as its context, so the session must outlive the returned hooks.
NetSessionHooks net_session_hooks(RaceSession *session) {
  NetSessionHooks h;
  h.context = session;
  h.race_start = race_start;
  h.track_digest = track_digest;
  h.race_frame = race_frame;
  h.set_race_frame = set_race_frame;
  h.remote_rider = remote_rider;
  h.remote_state = remote_state;
  h.own_state = own_state;
  h.own_gates = own_gates;
  h.remote_gate = remote_gate;
  h.standings = standings;
  h.chat_record = chat_record;
  h.disable_arcade = disable_arcade;
  h.rules = rules;
  h.disconnected = disconnected;
  return h;
}

void net_session_lineup(const NetClient &c, int lineup[kRaceSlots]) {
  for (int i = 0; i < kRaceSlots; i++) {
    if (i == c.slot)
      lineup[i] = kLineupLocal;
    else if (c.riders[i].status == kSlotAnnounced)
      lineup[i] = kLineupServer;
    else
      lineup[i] = kLineupDemo; // empty: no demo plays online
  }
}

RiderInfo net_session_rider(const NetRiderText &t) {
  RiderInfo r;
  r.bike = t.bike;
  // Numbers are cut to 3 characters, the same limit the text parser applies.
  r.number = t.number.substr(0, kRiderNumberChars);
  r.name = t.name;
  r.body_texture = t.rider_texture;
  r.head_texture = t.head_texture;
  r.bike_texture = t.bike_texture;
  r.wheels_texture = t.wheel_texture;
  return r;
}

bool net_session_gate_pass(Bike *bike, int position, int frame) {
  if (!bike || position < 0 || position >= kMaxGatePositions) return false;
  // Grows the record so the position fits, filling unreported positions with -1. For example,
  // position 4 on an empty record gives five entries; entries 0 to 3 are -1 and entry 4 holds the
  // frame.
  if (bike->pass_steps.size() <= size_t(position)) bike->pass_steps.resize(size_t(position) + 1, -1);
  bike->pass_steps[size_t(position)] = frame;
  // Set from this report alone, so a report for an earlier position lowers the count.
  bike->gates_passed = position + 1;
  return true;
}
