// The bike's bodies and joints: the world context, creation from a catalogue
// record, the rest pose and its moves, presence, the readers and the control
// setters, and the guard that keeps a blown-up state out of the world.
#include "bike/bike.h"

#include <cmath>
#include <cstring>

#include "bike/bike_internal.h"
#include "bike/physics_world.h"
#include "core/log.h"
#include "track/terrain.h"

using namespace bike_detail;

// ---------------------------------------------------------------------------
// World context
// ---------------------------------------------------------------------------

bool bike_world_create(BikeWorld *w) {
  if (!w || !physics_world_create(&w->own_physics)) return false;
  bike_world_attach(w, &w->own_physics);
  // Set only after bike_world_attach, which clears the flag; in the other order a created world
  // would never be freed by bike_world_destroy.
  w->owns_world = true;
  return true;
}

void bike_world_destroy(BikeWorld *w) {
  // Only a world made by bike_world_create is torn down here; an attached world belongs to the
  // process and is left alone, as is a null w.
  if (!w || !w->owns_world) return;
  physics_world_destroy(&w->own_physics);
  // The handles pointed into the world just destroyed, so they are cleared with it rather than
  // left dangling.
  w->contact_group = nullptr;
  w->world = nullptr;
  w->owns_world = false;
}

void bike_world_attach(BikeWorld *w, const PhysicsWorld *physics) {
  if (!w || !physics) return;
  // Only the two handles are copied, not the PhysicsWorld struct, but the world and group they
  // name must outlive this context.
  w->world = physics->world;
  w->contact_group = physics->contact_group;
  w->owns_world = false;
}

void bike_world_step(BikeWorld *w) {
  // Contact joints made by this tick's contact passes act in this step and are then discarded; the
  // next tick's passes build them again.
  dWorldStep(w->world, sim_step);
  dJointGroupEmpty(w->contact_group);
}

void bike_world_set_knockout(BikeWorld *w, int i, long long ticks) {
  // An index outside 0..kKnockoutEntries-1 is ignored without any message.
  if (!w || i < 0 || i >= kKnockoutEntries) return;
  // The table comes from the server: a negative or huge entry must not make
  // the crash timer negative or overflow it.
  if (ticks < 0) ticks = 0;
  // Clamping happens before narrowing, so int(ticks) always fits: 5000000000 becomes 1073741824
  // (2^30), and -7 becomes 0.
  if (ticks > kKnockoutMax) ticks = kKnockoutMax;
  w->knockout[i] = int(ticks);
}

// ---------------------------------------------------------------------------
// Bodies, masses and joints
// ---------------------------------------------------------------------------

namespace {

// Any index other than the six named bodies falls to the default and gets rider_pos, which is how
// kBikeRider gets its place.
V3 rest_position(const BikeInfo &info, int body) {
  switch (body) {
  case kBikeFrame:
    return v3(info.frame_pos);
  case kBikeFrontWheel:
    return v3(info.front_axle);
  case kBikeRearWheel:
    return v3(info.rear_axle);
  case kBikeForkUpper:
    return v3(info.fork_upper_pos);
  case kBikeForkLower:
    return v3(info.fork_lower_pos);
  case kBikeSwingarm:
    return v3(info.swingarm_pos);
  default:
    return v3(info.rider_pos);
  }
}

// ODE wants the centre of mass at the body origin; the symmetric layouts
// below put it there up to rounding, which is removed here.
void centre_mass(dMass *m) {
  dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
  m->c[0] = m->c[1] = m->c[2] = 0;
}

// A hub sphere plus kBikeWheelRingBalls balls sharing ring_mass equally, set in the y-z plane so
// the axle is x; ball k sits at angle k*pi/8, so k = 4 lands at (0, 0, ring_radius).
void wheel_mass(dMass *out, const WheelMass &w) {
  dMassSetSphereTotal(out, w.hub_mass, w.hub_radius);
  for (int k = 0; k < kBikeWheelRingBalls; k++) {
    const double a = k * M_PI / 8;
    dMass ball;
    dMassSetSphereTotal(&ball, w.ring_mass / kBikeWheelRingBalls, w.ring_ball_radius);
    dMassTranslate(&ball, 0, w.ring_radius * std::cos(a), w.ring_radius * std::sin(a));
    dMassAdd(out, &ball);
  }
  centre_mass(out);
}

// A turn about the body x axis, the lateral axis shared by the axles and the swingarm pivot, used
// to tilt the fork and swingarm masses.
void rotate_mass_about_x(dMass *m, double angle) {
  dMatrix3 R;
  dRFromAxisAndAngle(R, 1, 0, 0, angle);
  dMassRotate(m, R);
}

// Two cylinders (ODE direction 2, along z), each with half of fork_mass, radius fork_spacing/8 and
// length two thirds of fork_length, at x = +-fork_spacing/2; spacing 0.5 gives radius 0.0625 and
// tubes at x = +-0.25.
void fork_mass(dMass *out, const BikeInfo &info) {
  dMass left, right;
  const double radius = info.fork_spacing / 8, length = 2.0 / 3.0 * info.fork_length;
  dMassSetCylinderTotal(&left, info.fork_mass / 2, 2, radius, length);
  dMassSetCylinderTotal(&right, info.fork_mass / 2, 2, radius, length);
  dMassTranslate(&left, info.fork_spacing / 2, 0, 0);
  dMassTranslate(&right, -info.fork_spacing / 2, 0, 0);
  dMassAdd(&left, &right);
  const double dy = info.fork_lower_pos.y - info.fork_upper_pos.y,
               dz = info.fork_lower_pos.z - info.fork_upper_pos.z;
  // Tilted by the fork line's angle in the y-z plane; dy == 0 is guarded to avoid dividing by zero
  // and then gives no tilt.
  rotate_mass_about_x(&left, dy != 0 ? std::atan(dz / dy) : 0.0);
  centre_mass(&left);
  *out = left;
}

void swingarm_mass(dMass *out, const BikeInfo &info) {
  const V3 d = v3(info.rear_axle) - v3(info.swingarm_pivot);
  // L is the pivot-to-axle distance; each box is side x side x L with side a quarter of the frame
  // width, one box on each side of the frame.
  const double L = len(d), side = info.frame_size.x / 4;
  dMass left, right;
  dMassSetBoxTotal(&left, info.swingarm_mass, side, side, L);
  dMassSetBoxTotal(&right, info.swingarm_mass, side, side, L);
  dMassTranslate(&left, info.frame_size.x / 2, 0, 0);
  dMassTranslate(&right, -info.frame_size.x / 2, 0, 0);
  dMassAdd(&left, &right);
  // Tilt from the pivot-to-axle direction; d.z == 0 is guarded and leaves the boxes untilted.
  rotate_mass_about_x(&left, d.z != 0 ? -std::atan(d.y / d.z) : 0.0);
  centre_mass(&left);
  *out = left;
}

} // namespace

// Computes the mount from the frame's current pose, so it must be called again whenever the frame
// moves to a new pose before the joint is reattached, as bike_reset_pose does.
void bike_detail::set_rider_mount_geometry(Bike *bike) {
  dJointID j = bike->joint[kBikeRiderMount];
  dBodyID frame = bike->body[kBikeFrame];
  const V3 anchor = body_point(frame, v3(0, bike->info.rider_pos.y, -50) - v3(bike->info.frame_pos));
  const double s = 1 / std::sqrt(2.0);
  // Axis 1 lies halfway between the frame's up and back axes, axis 2 is the frame's x; the zero
  // stops below pin axis 1, leaving rotation about axis 2.
  const V3 a1 = body_vector_to_world(frame, v3(0, s, s)), a2 = body_vector_to_world(frame, v3(1, 0, 0));
  dJointSetHinge2Anchor(j, anchor.x, anchor.y, anchor.z);
  const dReal axis1[3] = {a1.x, a1.y, a1.z}, axis2[3] = {a2.x, a2.y, a2.z};
  dJointSetHinge2Axes(j, axis1, axis2);
  dJointSetHinge2Param(j, dParamLoStop, 0);
  dJointSetHinge2Param(j, dParamHiStop, 0);
}

void bike_build_bodies(Bike *bike) {
  const BikeInfo &info = bike->info;
  dWorldID world = bike->world->world;
  dMass mass[kBikeBodyCount];
  // The frame box carries frame_mass plus two thirds of rider_mass, and the rider sphere below
  // carries the remaining third, so the rider's full mass is shared between the two bodies.
  dMassSetBoxTotal(&mass[kBikeFrame], info.frame_mass + 2.0 / 3.0 * info.rider_mass, info.frame_size.x,
                   info.frame_size.y, info.frame_size.z);
  wheel_mass(&mass[kBikeFrontWheel], info.front_wheel_mass);
  wheel_mass(&mass[kBikeRearWheel], info.rear_wheel_mass);
  fork_mass(&mass[kBikeForkUpper], info);
  // The lower fork body gets a copy of the upper one's mass, so total_mass counts the fork mass
  // twice.
  mass[kBikeForkLower] = mass[kBikeForkUpper];
  swingarm_mass(&mass[kBikeSwingarm], info);
  dMassSetSphereTotal(&mass[kBikeRider], info.rider_mass / 3.0, 1.0);

  bike->total_mass = 0;
  for (int i = 0; i < kBikeBodyCount; i++) {
    dBodyID b = dBodyCreate(world);
    const V3 p = rest_position(info, i);
    dBodySetPosition(b, p.x, p.y, p.z);
    dBodySetMass(b, &mass[i]);
    bike->body[i] = b;
    bike->total_mass += mass[i].mass;
  }
  for (int i : {kBikeFrontWheel, kBikeRearWheel}) {
    // ODE's finite rotation mode for the two fast-spinning wheels.
    dBodySetFiniteRotationMode(bike->body[i], 1);
  }

  dBodyID *b = bike->body;
  // Shared by the steering hinge and the fork slider, so the fork slides along the same line it
  // steers about.
  const V3 steer_axis = v3(info.fork_upper_pos) - v3(info.fork_lower_pos);
  dJointID j;

  j = dJointCreateHinge(world, nullptr);
  dJointAttach(j, b[kBikeForkLower], b[kBikeFrontWheel]);
  dJointSetHingeAnchor(j, info.front_axle.x, info.front_axle.y, info.front_axle.z);
  dJointSetHingeAxis(j, 1, 0, 0);
  bike->joint[kBikeFrontAxleJoint] = j;

  j = dJointCreateHinge(world, nullptr);
  dJointAttach(j, b[kBikeSwingarm], b[kBikeRearWheel]);
  dJointSetHingeAnchor(j, info.rear_axle.x, info.rear_axle.y, info.rear_axle.z);
  dJointSetHingeAxis(j, 1, 0, 0);
  bike->joint[kBikeRearAxleJoint] = j;

  j = dJointCreateHinge(world, nullptr);
  dJointAttach(j, b[kBikeForkUpper], b[kBikeFrame]);
  dJointSetHingeAnchor(j, info.fork_upper_pos.x, info.fork_upper_pos.y, info.fork_upper_pos.z);
  dJointSetHingeAxis(j, steer_axis.x, steer_axis.y, steer_axis.z);
  dJointSetHingeParam(j, dParamLoStop, -M_PI / 4);
  dJointSetHingeParam(j, dParamHiStop, M_PI / 4);
  bike->joint[kBikeSteeringHead] = j;

  j = dJointCreateSlider(world, nullptr);
  dJointAttach(j, b[kBikeForkUpper], b[kBikeForkLower]);
  dJointSetSliderAxis(j, steer_axis.x, steer_axis.y, steer_axis.z);
  dJointSetSliderParam(j, dParamBounce, 0);
  // ODE measures slider position from where the bodies were at attach time, the rest pose, so the
  // fork moves only between -fork_travel and rest, without bounce at the stops.
  dJointSetSliderParam(j, dParamLoStop, -info.fork_travel);
  dJointSetSliderParam(j, dParamHiStop, 0);
  bike->joint[kBikeForkSlider] = j;

  j = dJointCreateHinge(world, nullptr);
  dJointAttach(j, b[kBikeSwingarm], b[kBikeFrame]);
  dJointSetHingeAnchor(j, info.swingarm_pivot.x, info.swingarm_pivot.y, info.swingarm_pivot.z);
  dJointSetHingeAxis(j, 1, 0, 0);
  dJointSetHingeParam(j, dParamBounce, 0);
  // The hinge angle is likewise 0 at the rest pose; the swingarm swings through swingarm_travel on
  // one side of it.
  dJointSetHingeParam(j, dParamLoStop, -info.swingarm_travel);
  dJointSetHingeParam(j, dParamHiStop, 0);
  bike->joint[kBikeSwingarmJoint] = j;

  j = dJointCreateHinge2(world, nullptr);
  dJointAttach(j, b[kBikeRider], b[kBikeFrame]);
  bike->joint[kBikeRiderMount] = j;
  set_rider_mount_geometry(bike);

  for (int i = 0; i < kBikeJointCount; i++) {
    // The feedback targets live in the Bike itself, so bike_reset_pose can clear them in place
    // without re-registering.
    dJointSetFeedback(bike->joint[i], &bike->joint_feedback[i]);
  }
}

void bike_default_setup(Bike *bike) {
  const BikeInfo &i = bike->info;
  BikeSetup &s = bike->setup;
  s.fork_comp_coef = i.fork_compression_damping;
  s.fork_reb_coef = i.fork_rebound_damping;
  // Springs and preloads start at mid range: a spring range of 100..300 gives 200.
  s.fork_spring = 0.5 * (i.fork_spring_min + i.fork_spring_max);
  s.fork_preload = 0.5 * (i.fork_preload_min + i.fork_preload_max);
  s.fork_air_gap = i.fork_air_min;
  s.shock_comp_coef = i.shock_compression_damping;
  s.shock_reb_coef = i.shock_rebound_damping;
  s.shock_spring = 0.5 * (i.shock_spring_min + i.shock_spring_max);
  s.shock_preload = 0.5 * (i.shock_preload_min + i.shock_preload_max);
  s.rider_vertical_spring = s.rider_vertical_damping = 0.5;
  s.rider_forward_spring = s.rider_forward_damping = 0.5;
  // Teeth ratio, e.g. 50 rear over 13 front gives about 3.846; a zero or negative countershaft
  // count falls back to 1 instead of dividing by it.
  bike->final_drive = i.countershaft_teeth > 0 ? double(i.rear_sprocket_teeth) / i.countershaft_teeth : 1.0;
  bike->engine_inertia = i.engine_inertia;
}

Bike *bike_create(BikeWorld *world, const char *name, int slot, const char *number, const char *body_texture,
                  const char *head_texture, const char *bike_texture, const char *wheels_texture,
                  const BikeAssetHooks *hooks) {
  if (!world || !world->world) return nullptr;
  Bike *bike = new Bike;
  bike->world = world;
  // info and world are set first because bike_build_bodies reads both; bike_reset_pose must follow
  // the build, since it moves the bodies and reattaches the rider joint.
  bike->info = *bike_info_resolve(name);
  bike_assets_load(&bike->assets, bike->info, number, body_texture, head_texture, bike_texture,
                   wheels_texture, hooks);
  bike_build_bodies(bike);
  bike_default_setup(bike);
  bike_reset_pose(bike);
  bike->slot = slot;
  return bike;
}

void bike_destroy(Bike *bike) {
  if (!bike) return;
  // Joints go before the bodies they connect; null handles are skipped.
  for (dJointID j : bike->joint)
    if (j) dJointDestroy(j);
  for (dBodyID b : bike->body)
    if (b) dBodyDestroy(b);
  bike_assets_free(&bike->assets);
  delete bike;
}

// ---------------------------------------------------------------------------
// Pose
// ---------------------------------------------------------------------------

void bike_reset_pose(Bike *bike) {
  dMatrix3 identity;
  dRSetIdentity(identity);
  for (int i = 0; i < kBikeBodyCount; i++) {
    dBodyID b = bike->body[i];
    const V3 p = rest_position(bike->info, i);
    dBodySetPosition(b, p.x, p.y, p.z);
    dBodySetRotation(b, identity);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
    dBodySetForce(b, 0, 0, 0);
    dBodySetTorque(b, 0, 0, 0);
    dBodyEnable(b);
  }
  // Attaches the rider to the frame again before the mount geometry is recomputed from the frame's
  // reset pose.
  dJointAttach(bike->joint[kBikeRiderMount], bike->body[kBikeRider], bike->body[kBikeFrame]);
  set_rider_mount_geometry(bike);
  // Motors start slack: the first bike_step sets them.
  dJointSetHingeParam(bike->joint[kBikeFrontAxleJoint], dParamFMax, 0);
  dJointSetHingeParam(bike->joint[kBikeRearAxleJoint], dParamFMax, 0);
  dJointSetSliderParam(bike->joint[kBikeForkSlider], dParamFMax, 0);
  dJointSetHingeParam(bike->joint[kBikeSwingarmJoint], dParamFMax, 0);

  bike->controls = BikeControls{};
  bike->engine_speed = 0;
  bike->drive_angle = 0;
  bike->last_engine_torque = 0;
  bike->crash_timer = 0;
  bike->crash_count = 0;
  bike->crash_guard = 0;
  bike->dab = 0;
  std::memset(bike->rider_accel_ring, 0, sizeof bike->rider_accel_ring);
  // Clears the feedback in place; the joints still point into this array.
  std::memset(bike->joint_feedback, 0, sizeof bike->joint_feedback);
  bike->left_foot = FreeFoot{};
  bike->right_foot = FreeFoot{};
  for (int w = 0; w < 2; w++) {
    // Index 0 is the front wheel and 1 the rear, matching the wheel array's order.
    const WheelMass &m = w == 0 ? bike->info.front_wheel_mass : bike->info.rear_wheel_mass;
    bike->wheel[w] = WheelContact{};
    bike->wheel[w].body = w == 0 ? kBikeFrontWheel : kBikeRearWheel;
    bike->wheel[w].ring_radius = m.ring_radius;
    bike->wheel[w].ring_ball_radius = m.ring_ball_radius;
  }
  bike->erosion_read = bike->erosion_write = 0;
  // -1 marks no bike contact yet.
  bike->last_bike_contact_frame = -1;
  bike->first_bike_contact_frame = -1;
  bike->presence = 1;
  // The rest position becomes the last good one, so bike_repair_state always has a place to return
  // to after a reset.
  const V3 f = body_pos(bike->body[kBikeFrame]);
  store(f, bike->last_good_frame_position);
  bike->has_last_good = true;
}

void bike_rotate(Bike *bike, double ax, double ay, double az, double angle) {
  // Non-finite input or a zero-length axis leaves every body untouched, since ODE cannot build a
  // rotation from either.
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az) || !std::isfinite(angle)) return;
  if (ax * ax + ay * ay + az * az <= 0) return;
  dMatrix3 R;
  dRFromAxisAndAngle(R, ax, ay, az, angle);
  // Each orientation is replaced by R rather than combined with it, while positions turn about the
  // world origin; a half turn about y takes (1, 0, 2) to (-1, 0, -2). The row indices skip 3 and 7
  // because a dMatrix3 row is four wide.
  for (dBodyID b : bike->body) {
    const V3 p = body_pos(b);
    const V3 q = {R[0] * p.x + R[1] * p.y + R[2] * p.z, R[4] * p.x + R[5] * p.y + R[6] * p.z,
                  R[8] * p.x + R[9] * p.y + R[10] * p.z};
    dBodySetRotation(b, R);
    dBodySetPosition(b, q.x, q.y, q.z);
  }
}

void bike_translate(Bike *bike, double dx, double dy, double dz) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) return;
  // Only positions move; orientations and velocities are kept.
  for (dBodyID b : bike->body) {
    const V3 p = body_pos(b);
    dBodySetPosition(b, p.x + dx, p.y + dy, p.z + dz);
  }
}

void bike_set_presence(Bike *bike, float p) {
  // NaN or infinity counts as 0; 1.7 becomes 1 and -0.2 becomes 0.
  p = std::isfinite(p) ? float(clampd(p, 0, 1)) : 0.0f;
  // Tests the old presence: a bike returning from 0 drops stale forces and torques and forgets its
  // first bike contact frame.
  if (bike->presence == 0) {
    for (dBodyID b : bike->body) {
      dBodySetForce(b, 0, 0, 0);
      dBodySetTorque(b, 0, 0, 0);
    }
    bike->first_bike_contact_frame = -1;
  }
  bike->presence = p;
  for (dBodyID b : bike->body) {
    if (p > 0)
      dBodyEnable(b);
    else
      dBodyDisable(b);
  }
}

// ---------------------------------------------------------------------------
// Non-finite guard
// ---------------------------------------------------------------------------

bool bike_state_finite(const Bike *bike) {
  // x * 0 is 0 for a finite x and NaN for an infinite or NaN one, and a NaN
  // stays in the sum: one test at the end instead of one per number (this
  // runs several times per bike and tick).
  double sum = bike->engine_speed * 0 + bike->drive_angle * 0;
  for (dBodyID b : bike->body) {
    // q is the four-element quaternion, so all thirteen pose and velocity numbers of each body are
    // checked.
    const dReal *p = dBodyGetPosition(b), *q = dBodyGetQuaternion(b);
    const dReal *v = dBodyGetLinearVel(b), *w = dBodyGetAngularVel(b);
    for (int k = 0; k < 3; k++)
      sum += p[k] * 0 + v[k] * 0 + w[k] * 0;
    for (int k = 0; k < 4; k++)
      sum += q[k] * 0;
  }
  return std::isfinite(sum);
}

bool bike_repair_state(Bike *bike) {
  // A finite state is left untouched and reports false.
  if (bike_state_finite(bike)) return false;
  // Logged once per bike; the flag is never cleared here.
  if (!bike->nonfinite_logged) {
    log_print("Bike in slot %d (%s): non-finite physics state, pose reset\n", bike->slot, bike->info.name);
    bike->nonfinite_logged = true;
  }
  // Saved before the reset, which overwrites the last good position with the rest pose and sets
  // presence to 1.
  const bool had_good = bike->has_last_good;
  const V3 at = v3(bike->last_good_frame_position);
  const float presence = bike->presence;
  bike_reset_pose(bike);
  if (had_good && finite(at)) {
    // d carries the frame from its rest place to the saved one: rest (0, 2, 0) and saved (100, 3,
    // -40) give a move of (100, 1.25, -40).
    const V3 d = at - v3(bike->info.frame_pos);
    // A little above where it was, so it settles instead of starting buried.
    bike_translate(bike, d.x, d.y + 0.25, d.z);
    // Stored again because bike_reset_pose replaced it with the rest position.
    store(at, bike->last_good_frame_position);
  }
  // Presence comes back last, so a bike that was absent stays disabled.
  bike_set_presence(bike, presence);
  return true;
}

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

double bike_forward_speed(const Bike *bike) {
  dBodyID f = bike->body[kBikeFrame];
  // Forward is the frame's -z axis, hence the sign.
  return -dot(body_axis(f, 2), body_vel(f));
}

double bike_speed_mph(const Bike *bike) {
  // Feet per second to miles per hour: 88 ft/s gives 60.
  return bike_forward_speed(bike) * 15.0 / 22.0;
}

double bike_engine_rpm(const Bike *bike) {
  // Radians per second to revolutions per minute: about 1047.2 rad/s gives 10000.
  return bike->engine_speed * 60.0 / (2 * M_PI);
}

double bike_lean_angle(dBodyID frame) {
  const V3 u = body_axis(frame, 1), f = -body_axis(frame, 2);
  // The level direction to the rider's right: facing (0, 0, -1) gives (1, 0).
  double hx = -f.z, hz = f.x;
  double n = std::sqrt(hx * hx + hz * hz);
  if (!(n > 1e-9)) {
    // Standing on its nose or tail: the forward axis has no level part, so
    // take the rider's right from the frame's x axis laid on the ground.
    const V3 x = body_axis(frame, 0);
    hx = x.x;
    hz = x.z;
    n = std::sqrt(hx * hx + hz * hz);
    if (!(n > 1e-9)) return 0;
  }
  // The up axis's part along the level right direction: upright gives 0 and a lean of 0, tilting
  // right gives c > 0 and a negative angle, lying on the right side gives -pi/2.
  const double c = (u.x * hx + u.z * hz) / n;
  if (!std::isfinite(c)) return 0;
  return std::acos(clampd(c, -1, 1)) - M_PI / 2;
}

int bike_gear(const Bike *bike) {
  return bike->controls.gear;
}

dBodyID bike_frame(const Bike *bike) {
  return bike->body[kBikeFrame];
}

// ---------------------------------------------------------------------------
// Control setters
// ---------------------------------------------------------------------------

namespace {
float clamp_control(float v, float lo, float hi) {
  // A non-finite input becomes 0, not the nearest bound.
  if (!std::isfinite(v)) return 0;
  return v < lo ? lo : (v > hi ? hi : v);
}
bool crashed(const Bike *bike) {
  return bike->crash_timer > 0;
}
} // namespace

int bike_detail::existing_gear(const Bike *bike, int g) {
  g = g < 0 ? 0 : (g > kBikeGearCount - 1 ? kBikeGearCount - 1 : g);
  // Walks down to the nearest gear with a positive ratio; if gears 4 and 5 have none, a request
  // for 5 gives 3. Gear 0 is returned whatever its ratio.
  while (g > 0 && !(bike->info.gear_ratios[g] > 0))
    g--;
  return g;
}

void bike_set_throttle(Bike *bike, float v) {
  // While crashed the throttle is forced to 0; the clutch, brakes and steer are still taken.
  bike->controls.throttle = crashed(bike) ? 0 : clamp_control(v, 0, 1);
}
void bike_set_clutch(Bike *bike, float v) {
  bike->controls.clutch = clamp_control(v, 0, 1);
}
void bike_set_front_brake(Bike *bike, float v) {
  bike->controls.front_brake = clamp_control(v, 0, 1);
}
void bike_set_rear_brake(Bike *bike, float v) {
  bike->controls.rear_brake = clamp_control(v, 0, 1);
}
void bike_set_steer(Bike *bike, float v) {
  bike->controls.steer = clamp_control(v, -1, 1);
}
void bike_set_sit_dab(Bike *bike, float v) {
  bike->controls.sit_dab = crashed(bike) ? 0 : clamp_control(v, 0, 1);
}
void bike_set_back_up(Bike *bike, float v) {
  bike->controls.back_up = crashed(bike) ? 0 : clamp_control(v, 0, 1);
}
void bike_set_lean(Bike *bike, float v) {
  bike->controls.lean = crashed(bike) ? 0 : clamp_control(v, -1, 1);
}
void bike_set_gear(Bike *bike, int gear) {
  bike->controls.gear = existing_gear(bike, gear);
}
void bike_shift(Bike *bike, int request) {
  // Acts only when the request changes: holding +1 shifts once, and +1, +1, 0, +1 shifts up twice.
  // Requests ignored while crashed are not recorded.
  if (crashed(bike) || request < -1 || request > 1 || request == bike->controls.shift_request) return;
  bike->controls.shift_request = request;
  bike->controls.gear = existing_gear(bike, bike->controls.gear + request);
}
