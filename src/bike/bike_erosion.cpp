// What the wheels do to the ground: roost particles thrown from the tyre
// contacts, and erosion, which pushes dirt along the traction force of each
// wheel and so digs ruts.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_internal.h"
#include "core/rng.h"
#include "track/terrain.h"

using namespace bike_detail;

namespace {

double fraction(Rng *rng) {
  return rng_next(rng) / 4294967296.0;
}

// (x - lo) / (hi - lo) clamped to 0..1; a step at lo when the two are equal
// (a tile may set them the same).
double ramp(double x, double lo, double hi) {
  if (hi == lo) return x >= lo ? 1 : 0;
  return clampd((x - lo) / (hi - lo), 0, 1);
}

// p turned about the line through o along the unit axis a by angle.
V3 rotate_about(V3 p, V3 o, V3 a, double angle) {
  const V3 v = p - o;
  const double c = std::cos(angle), s = std::sin(angle);
  return o + v * c + cross(a, v) * s + a * (dot(a, v) * (1 - c));
}

void spawn(BikeWorld *w, V3 pos, V3 vel, const RoostType *type) {
  if (!w->particle_spawn || !finite(pos) || !finite(vel)) return;
  RoostParticle p;
  store(pos, p.position);
  store(vel, p.velocity);
  p.type = type;
  w->particle_spawn(w->particle_context, p);
}

void wheel_roost(Bike *bike, int wheel, bool simulated, int n, double largest_angle) {
  BikeWorld *w = bike->world;
  const Terrain *terrain = w->terrain;
  WheelContact &wc = bike->wheel[wheel];
  dBodyID body = bike->body[wc.body];
  const V3 O = body_pos(body);
  // The tyre contact of this tick already searched from this very spot.
  const bool fresh = wc.found_frame == w->race_frame && O.x == wc.found_centre[0] &&
                     O.y == wc.found_centre[1] && O.z == wc.found_centre[2];
  if (simulated && !fresh) {
    GroundHit hit;
    if (torus_terrain_contact(terrain, O, body_axis(body, 0), wc.ring_radius, wc.ring_ball_radius, &hit)) {
      store(hit.point, wc.point);
      store(hit.normal, wc.normal);
      store(body_point_vel(body, hit.point), wc.velocity);
      wc.depth = hit.depth;
    } else {
      wc.depth = 0;
    }
  }
  if (!(wc.depth > 0)) return;
  const V3 point = v3(wc.point), normal = v3(wc.normal), vc = v3(wc.velocity);
  const V3 centre_v = body_vel(body);
  const GroundTile &tile = terrain->tiles[terrain_tile_at(terrain, float(point.x), float(point.z))];
  const double dt = sim_step;

  for (int k = 0; k < kRoostTypes; k++) {
    const RoostType &type = tile.roost[k];
    if (type.kind == kRoostNone) break;
    const double whole = std::floor(type.count);
    int count = int(clampd(whole, 0, 1e6));
    if (fraction(w->rng) < type.count - whole) count++;
    if (count > n) count = n;
    if (type.kind == kRoostSplash) {
      const V3 t = centre_v - normal * dot(centre_v, normal);
      const double tl = len(t);
      // Without motion along the ground a splash has no direction.
      if (!(tl > 0)) continue;
      const V3 side = cross(normal, t * (1.0 / tl));
      const V3 dp = (normal + side) * (tl / std::sqrt(2.0)), dm = (normal - side) * (tl / std::sqrt(2.0));
      for (int j = 0; j < count; j++) {
        const V3 d = ((j ^ w->race_frame) & 1) == 0 ? dp : dm;
        const V3 pos = point + d * (double(j) / count * dt);
        const double u1 = fraction(w->rng), u2 = fraction(w->rng), u3 = fraction(w->rng),
                     u4 = fraction(w->rng);
        const V3 vel = (d + v3(u1 - 0.5, u2 - 0.5, u3 - 0.5) * type.randomize) * (u4 * type.vscale);
        spawn(w, pos, vel, &type);
      }
    } else if (type.kind == kRoostDirt) {
      if (len(vc) < type.slip_threshold) continue;
      double gamma = M_PI / 64;
      if (dot(vc, centre_v) < 0) {
        // The tyre spins faster than the bike moves: a wide spray.
        const double w2 = len2(body_angvel(body));
        const double spread =
            ramp(w2, double(type.slow_speed) * type.slow_speed, double(type.fast_speed) * type.fast_speed);
        gamma = std::fmin(largest_angle, type.slow_angle + spread * (type.fast_angle - type.slow_angle));
      }
      const V3 axle = body_axis(body, 0), centre = body_pos(body);
      for (int j = 0; j < count; j++) {
        const double u = fraction(w->rng);
        const V3 P = rotate_about(point, centre, axle, -gamma * u);
        const V3 v = body_point_vel(body, P);
        const V3 pos = P + v * (double(j) / count * dt);
        const double u1 = fraction(w->rng), u2 = fraction(w->rng), u3 = fraction(w->rng);
        const V3 vel = (v + v3(u1 - 0.5, u2 - 0.5, u3 - 0.5) * type.randomize) * type.vscale;
        spawn(w, pos, vel, &type);
      }
    }
  }
}

} // namespace

void bike_roost(Bike *bike, bool simulated) {
  BikeWorld *w = bike->world;
  if (!w->rng || !w->terrain || !w->terrain->heights) return;
  const int freq = w->roost_frequency < 0 ? 0 : w->roost_frequency;
  int n = freq / 100;
  if (int(rng_next(w->rng) % 100) < freq % 100) n++;
  if (n == 0) return;
  wheel_roost(bike, 0, simulated, n, M_PI / 8);
  wheel_roost(bike, 1, simulated, n, 2 * M_PI);
}

void bike_erode(Bike *bike) {
  BikeWorld *w = bike->world;
  Terrain *terrain = w->terrain;
  const double S = w->erode_strength;
  if (!(S > 0) || !terrain || !terrain->heights) return;

  // New marks: where each wheel pushed the ground, and how hard.
  for (const WheelContact &wc : bike->wheel) {
    if (!(wc.depth > 0)) continue;
    const V3 p = v3(wc.point);
    const ErodeParams &e = terrain->tiles[terrain_tile_at(terrain, float(p.x), float(p.z))].erode;
    const double speed = len(body_vel(bike->body[wc.body]));
    const double u = ramp(speed, e.off_speed, e.on_speed);
    const double fx = u * wc.feedback.f1[0], fz = u * wc.feedback.f1[2];
    const double f2 = fx * fx + fz * fz;
    if (!(std::sqrt(f2) > e.lower) || !(f2 > 1.0 / 1024) || !std::isfinite(p.x) || !std::isfinite(p.z))
      continue;
    const int next = (bike->erosion_write + 1) & (kErosionRingSize - 1);
    if (next == bike->erosion_read) continue; // ring full: dropped
    bike->erosion[bike->erosion_write] = ErosionMark{float(p.x), float(p.z), float(fx), float(fz)};
    bike->erosion_write = next;
  }

  // Old marks, once the rider is 10 ft away: he must not ride on the
  // ground he is digging in this instant.
  const V3 rider = body_pos(bike->body[kBikeRider]);
  for (int taken = 0; taken < 4 && bike->erosion_read != bike->erosion_write; taken++) {
    const ErosionMark m = bike->erosion[bike->erosion_read];
    const double dx = m.x - rider.x, dz = m.z - rider.z;
    if (!(dx * dx + dz * dz >= 100)) break;
    bike->erosion_read = (bike->erosion_read + 1) & (kErosionRingSize - 1);

    const ErodeParams &e = terrain->tiles[terrain_tile_at(terrain, m.x, m.z)].erode;
    const double B = std::sqrt(double(m.fx) * m.fx + double(m.fz) * m.fz);
    if (!(B > 0)) continue;
    const double D = ramp(B, e.lower, e.upper) * e.displacement;
    const double tx = m.x - m.fx / B * D, tz = m.z - m.fz / B * D;
    const double rise = terrain_height(terrain, float(tx), float(tz)) - terrain_height(terrain, m.x, m.z);
    if (rise > D * e.max_slope) continue; // no dirt pushed up a steep slope
    const double amount = S / 2048 * e.depth;
    terrain_deform(terrain, m.x, m.z, e.radius, float(-amount));
    terrain_deform(terrain, float(tx), float(tz), e.radius, float(amount));
  }
}
