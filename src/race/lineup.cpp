// The line-up: the robot order, who each code puts in a slot, and where
// each bike stands at the start.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "race/race.h"

// Every slot starts at code 0, and only the first kGateSlots take the configured code, clamped to
// 0..kGateRobot4Stroke.
void race_lineup_from_config(const Config &config, int lineup[kRaceSlots]) {
  std::fill(lineup, lineup + kRaceSlots, 0);
  for (int i = 0; i < kGateSlots; i++)
    lineup[i] = std::clamp(config.slots[i].selected, 0, int(kGateRobot4Stroke));
}

// Minutes become seconds, then steps of sim_step seconds, rounded to the nearest whole step.
int race_time_limit_steps(const Config &config) {
  return int(std::lround(config.minutes.value * 60.0 / sim_step));
}

// The order starts as 0..n-1 and is shuffled from the top down.
void robot_order_shuffle(Rng *rng, int order[kRobotRosterSize]) {
  for (int i = 0; i < kRobotRosterSize; i++)
    order[i] = i;
  for (int i = kRobotRosterSize - 1; i >= 1; i--) {
    // Dividing by 65536 drops the generator's low 16 bits. j is drawn from 0..i-1 and is never i,
    // so each swap exchanges two different entries.
    const int j = int((rng_next(rng) / 65536u) % unsigned(i));
    const int t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
}

// Whether roster entry e suits a line-up code asking for a particular robot.
static bool robot_matches(const RobotEntry *e, int code) {
  // The 125 and 250 codes match on the bike name containing that text. Any other code matches the
  // robot whose number is the code minus kLineupRobotNumber.
  if (code == kLineupRobot125) return std::strstr(e->bike, "125") != nullptr;
  if (code == kLineupRobot250) return std::strstr(e->bike, "250") != nullptr;
  return e->number == code - kLineupRobotNumber;
}

// The order acts as a deck: entries before *next are taken. Example: with *next = 2 and the first
// match at j = 5, entries 2 and 5 swap, the match is returned and *next becomes 3, so the rest
// stay untaken.
int robot_take(int order[kRobotRosterSize], int *next, int code) {
  // More robots than the roster holds: the order starts over.
  if (*next < 0 || *next >= kRobotRosterSize) *next = 0;
  if (code != kLineupRobot) {
    // Only the unused part of the order is searched; no match takes the next
    // robot as for a plain robot slot.
    for (int j = *next; j < kRobotRosterSize; j++) {
      if (!robot_matches(robot_roster_entry(order[j]), code)) continue;
      const int t = order[j];
      order[j] = order[*next];
      order[*next] = t;
      break;
    }
  }
  return order[(*next)++];
}

int race_start_frame(Rng *rng) {
  // The low 31 bits give u in [0, 1), so the result lies in 1664..1919 steps.
  const double u = double(rng_next(rng) & 0x7fffffffu) / 2147483648.0;
  return int(128.0 * (13.0 + 2.0 * u));
}

GatePlace race_gate_place(const TimingGates *gates, double extent, int c) {
  GatePlace p{};
  const int n = gates ? int(gates->starting_gates.size()) : 0;
  if (n == 0) {
    p.x = extent * 0.5 + 5.0 * c;
    p.z = extent * 0.5;
    p.angle = 0;
    return p;
  }
  const StartingGate &g = gates->starting_gates[size_t(c % n)];
  const int row = c / n;
  const double back = kRowSpacing * (row + 0.0625);
  p.angle = g.angle;
  p.x = g.position[0] + std::sin(double(g.angle)) * back;
  p.z = g.position[2] + std::cos(double(g.angle)) * back;
  return p;
}

namespace {

void rotation_from_body(dBodyID body, double out[9]) {
  // The matrix is three rows of four, and the fourth value of each row is skipped.
  const dReal *R = dBodyGetRotation(body); // rows of four
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      out[r * 3 + c] = R[r * 4 + c];
}

// One of a bike's parts as a foreign shape for another bike's test.
bool part_shape(const Bike *b, int part, ContactShape *s) {
  // Parts without a collision shape are not tested.
  if (!b->assets.has_shape[part]) return false;
  dBodyID body = b->body[part];
  *s = ContactShape{};
  s->body = body;
  const dReal *p = dBodyGetPosition(body);
  for (int k = 0; k < 3; k++)
    s->position[k] = p[k];
  rotation_from_body(body, s->rotation);
  if (part == kBikeFrontWheel || part == kBikeRearWheel) {
    const WheelContact &w = b->wheel[part == kBikeFrontWheel ? 0 : 1];
    s->wheel = true;
    s->axle[0] = s->rotation[0]; // the body's x axis in world coordinates
    s->axle[1] = s->rotation[3];
    s->axle[2] = s->rotation[6];
    s->ring_radius = w.ring_radius;
    s->ring_ball_radius = w.ring_ball_radius;
  } else {
    s->shape = &b->assets.shapes[part];
  }
  return true;
}

// This is the squared distance, so callers compare it with a squared reach and no square root is
// taken.
double frame_distance2(const Bike *a, const double p[3]) {
  const dReal *f = dBodyGetPosition(a->body[kBikeFrame]);
  const double dx = f[0] - p[0], dy = f[1] - p[1], dz = f[2] - p[2];
  return dx * dx + dy * dy + dz * dz;
}

} // namespace

bool race_bike_intersects(RaceSession *s, Bike *bike) {
  // The ground test makes contact joints; the caller empties the group.
  const int mishap = bike->mishap, crash = bike->crash_timer;
  const bool ground = bike_ground_contacts(bike);
  bike->mishap = mishap;
  bike->crash_timer = crash;
  if (ground) return true;

  const dReal *f = dBodyGetPosition(bike->body[kBikeFrame]);
  const double centre[3] = {f[0], f[1], f[2]};
  for (const Statue &st : s->scenery.statues) {
    if (!st.shape) continue;
    const double pos[3] = {st.x, st.y, st.z};
    // Statues are only tested when the frame is within their bound radius plus 8, and other bikes
    // only within 16. Bikes with zero presence are skipped.
    const double reach = st.shape->bound_radius + 8.0;
    if (frame_distance2(bike, pos) > reach * reach) continue;
    ContactShape cs;
    cs.shape = &*st.shape;
    for (int k = 0; k < 3; k++)
      cs.position[k] = pos[k];
    statue_body_rotation(st, cs.rotation);
    if (bike_parts_vs_shape(bike, cs, kContactNone)) return true;
  }
  for (const RaceSlot &slot : s->slots) {
    const Bike *other = slot.bike;
    if (!other || other == bike || other->presence <= 0) continue;
    if (frame_distance2(other, centre) > 16.0 * 16.0) continue;
    for (int part = 0; part < kBikeBodyCount; part++) {
      ContactShape cs;
      if (part_shape(other, part, &cs) && bike_parts_vs_shape(bike, cs, kContactNone)) return true;
    }
  }
  return false;
}

void race_place_bike(RaceSession *s, Bike *bike, const GatePlace &place) {
  // The bike is turned before it is moved, so the rotation is about its current origin.
  if (place.angle != 0) bike_rotate(bike, 0, 1, 0, place.angle);
  double y = 0;
  const Terrain *t = s->terrain.get();
  if (t && t->heights && t->S > 0 && t->spacing > 0) {
    // The height sample under the point.
    auto index = [t](double c) {
      double i = std::floor(c / double(t->spacing) + 0.5);
      // Negative and NaN indices both fall to 0, and large ones to S - 1.
      if (!(i >= 0)) i = 0;
      if (i > t->S - 1) i = t->S - 1;
      return int(i);
    };
    // The grid is stored row by row, with z choosing the row and x the column.
    y = t->heights[size_t(index(place.z)) * size_t(t->S) + size_t(index(place.x))];
  }
  bike_translate(bike, place.x, y, place.z);
  // The bike rises by kRaiseStep until nothing intersects, at most kRaiseLimit times.
  for (int k = 0; k < kRaiseLimit && race_bike_intersects(s, bike); k++)
    bike_translate(bike, 0, kRaiseStep, 0);
  // The intersection tests left contact joints behind, so they are dropped here.
  if (s->world.contact_group) dJointGroupEmpty(s->world.contact_group);
}

bool race_create_slot_bike(RaceSession *s, int slot, int mode, const RiderInfo &rider) {
  if (slot < 0 || slot >= kRaceSlots) return false;
  // Any bike already in the slot goes first. A failed create therefore leaves the slot empty.
  race_remove_slot_bike(s, slot);
  auto text = [](const std::string &v) { return v.empty() ? nullptr : v.c_str(); };
  Bike *bike = bike_create(&s->world, rider.bike.c_str(), slot, text(rider.number), text(rider.body_texture),
                           text(rider.head_texture), text(rider.bike_texture), text(rider.wheels_texture),
                           s->hooks.bike_assets);
  if (!bike) return false;
  RaceSlot &rs = s->slots[slot];
  rs.bike = bike;
  rs.mode = mode;
  rs.rider = rider;
  rs.personality = kPersonalityNone;
  rs.gates_reported = false;
  // Replayed bikes start unseen, with presence 0.
  bike_set_presence(bike, mode == kSlotReplayed ? 0.0f : 1.0f);
  if (s->hooks.voice_create) rs.voice = s->hooks.voice_create(s->hooks.context, slot, bike);
  return true;
}

void race_remove_slot_bike(RaceSession *s, int slot) {
  if (slot < 0 || slot >= kRaceSlots) return;
  RaceSlot &rs = s->slots[slot];
  // The voice is freed while its bike still exists.
  if (rs.voice && s->hooks.voice_free) s->hooks.voice_free(s->hooks.context, slot, rs.voice);
  rs.voice = nullptr;
  bike_destroy(rs.bike);
  rs.bike = nullptr;
  // The rider info stays as it was. The mode goes back to replayed.
  rs.mode = kSlotReplayed;
  rs.personality = kPersonalityNone;
  rs.gates_reported = false;
}
