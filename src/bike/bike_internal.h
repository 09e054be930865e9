// Inside the bike model: small vector helpers, ODE conveniences that keep
// non-finite numbers out of the world, and the pieces the step, contact and
// erosion files share.
#pragma once

#include <cmath>

#include "bike/bike.h"
#include "core/vec3.h"

namespace bike_detail {

using V3 = ::Vec3;
inline V3 v3(double x, double y, double z) {
  return V3{x, y, z};
}
inline V3 v3(const double *p) {
  return vec3(p);
}
inline V3 v3(const BikeVec3 &p) {
  return V3{p.x, p.y, p.z};
}
inline double len2(V3 a) {
  return length_squared(a);
}
inline double len(V3 a) {
  return length(a);
}
inline bool finite(V3 a) {
  return is_finite(a);
}
inline void store(V3 a, double *out) {
  vec3_store(a, out);
}
inline double clampd(double v, double lo, double hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
// Wraps an angle into -pi..pi by whole turns (bounded work for any finite value).
inline double wrap_pi(double a) {
  if (a >= -M_PI && a <= M_PI) return a;
  if (!std::isfinite(a)) return 0;
  return std::remainder(a, 2 * M_PI);
}

// Body state.
inline V3 body_pos(dBodyID b) {
  return v3(dBodyGetPosition(b));
}
inline V3 body_vel(dBodyID b) {
  return v3(dBodyGetLinearVel(b));
}
inline V3 body_angvel(dBodyID b) {
  return v3(dBodyGetAngularVel(b));
}
// A body axis (0 = x, 1 = y, 2 = z) in world coordinates.
inline V3 body_axis(dBodyID b, int axis) {
  const dReal *R = dBodyGetRotation(b);
  return {R[axis], R[4 + axis], R[8 + axis]};
}
inline V3 body_point(dBodyID b, V3 p) {
  dVector3 out;
  dBodyGetRelPointPos(b, p.x, p.y, p.z, out);
  return v3(out);
}
inline V3 body_point_vel(dBodyID b, V3 world_point) {
  dVector3 out;
  dBodyGetPointVel(b, world_point.x, world_point.y, world_point.z, out);
  return v3(out);
}
inline V3 body_vector_to_world(dBodyID b, V3 v) {
  dVector3 out;
  dBodyVectorToWorld(b, v.x, v.y, v.z, out);
  return v3(out);
}
inline V3 body_vector_from_world(dBodyID b, V3 v) {
  dVector3 out;
  dBodyVectorFromWorld(b, v.x, v.y, v.z, out);
  return v3(out);
}

// Force and torque helpers: a non-finite value never reaches ODE.
inline void add_force(dBodyID b, V3 f) {
  if (finite(f)) dBodyAddForce(b, f.x, f.y, f.z);
}
inline void add_force_at(dBodyID b, V3 f, V3 p) {
  if (finite(f) && finite(p)) dBodyAddForceAtPos(b, f.x, f.y, f.z, p.x, p.y, p.z);
}
inline void add_torque(dBodyID b, V3 t) {
  if (finite(t)) dBodyAddTorque(b, t.x, t.y, t.z);
}
inline void add_rel_torque(dBodyID b, V3 t) {
  if (finite(t)) dBodyAddRelTorque(b, t.x, t.y, t.z);
}

// ERP and CFM of a spring k and damper c over one step.
inline double spring_erp(double k, double c) {
  return k * sim_step / (k * sim_step + c);
}
inline double spring_cfm(double k, double c) {
  return 1.0 / (k * sim_step + c);
}

// Contact mode bits: soft ERP and CFM with the friction pyramid in both
// directions; kContactModeFdir adds the first friction direction.
constexpr int kContactModeBase = dContactSoftERP | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2;
constexpr int kContactModeFdir = dContactFDir1;

// One contact joint in the world's contact group between b1 (pushed along
// normal) and b2 (nullptr = the static world). Nothing is made for a
// non-finite or degenerate input, or when k and c are both 0. Returns the
// joint or nullptr.
dJointID make_contact(BikeWorld *world, dBodyID b1, dBodyID b2, V3 pos, V3 normal, double depth, double mu,
                      double k, double c, const V3 *fdir = nullptr, dJointFeedback *feedback = nullptr);

// Tether: a one-sided spring from p1 on a to p2 on b (body coordinates) that
// pulls when they are farther apart than length.
void tether(Bike *bike, dBodyID a, V3 p1, dBodyID b, V3 p2, double length);

// Shape-against-shape contacts between the rider shape and the frame and
// fork upper shapes (the crashed rider tumbling against his own bike).
void rider_self_contacts(Bike *bike);
// The sphere round all of a bike's parts (centre on the frame body), cached
// for the tick: no part's shape reaches outside it.
void bike_bounding_sphere(Bike *bike, V3 *centre, double *radius);

// The frame point of the seat (rider_pos - frame_pos) in body coordinates.
inline V3 seat_point(const Bike *bike) {
  return v3(bike->info.rider_pos) - v3(bike->info.frame_pos);
}

// The rider mount's anchor and axes, set in world coordinates from the
// frame's current pose (the rider must sit at the seat point with the frame's
// orientation). Setting them also makes the present pose the zero angle.
void set_rider_mount_geometry(Bike *bike);

// The end of every tick's model: the dabbing foot comes up a little and the
// free feet of a crashed rider move.
void feet_step(Bike *bike);

// The highest gear at or below g (clamped to 0..5) that the bike has: one
// with a positive ratio. First gear always exists.
int existing_gear(const Bike *bike, int g);

// Terrain height under (x, z); 0 without a terrain.
double ground_height(const BikeWorld *world, double x, double z);

// Deepest contact of a sphere with the terrain triangles under it.
struct GroundHit {
  V3 point;  // on the triangle
  V3 normal; // unit, out of the ground
  double depth = 0;
};
bool sphere_terrain_contact(const Terrain *terrain, V3 centre, double radius, GroundHit *hit);
// Whether the sphere touches the ground at all: what sphere_terrain_contact
// returns, found without looking for the deepest point.
bool sphere_touches_terrain(const Terrain *terrain, V3 centre, double radius);
// Deepest contact of a wheel torus (centre, unit axle, ring radius R, tube r).
bool torus_terrain_contact(const Terrain *terrain, V3 centre, V3 axle, double R, double r, GroundHit *hit);

// Closest point of triangle abc to p; interior is true when it lies inside
// the face (not on an edge or vertex). Shared by the tyre search and its test.
V3 closest_point_on_triangle(V3 a, V3 b, V3 c, V3 p, bool *interior);

} // namespace bike_detail
