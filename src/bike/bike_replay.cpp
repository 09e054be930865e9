// Bikes that move by recorded states. A ghost (presence 0) has its disabled
// bodies placed exactly where the states say, with velocities from the two
// stored states around the shown one, so that whatever reads them (roost,
// sound) sees the recorded motion. A present bike (a network rider near the
// local one) stays simulated: capped forces pull its frame towards the
// recorded pose and its controls come from the state, so that it collides
// and reacts while its own model drives wheels, suspension and rider.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bike/bike_internal.h"
#include "bike/bike_state.h"

using namespace bike_detail;

namespace {

// The pull of a present bike towards its recorded frame pose.
constexpr double kFollowNearPresence = 0.667; // full stiffness up to about 1/3 presence
constexpr double kFollowPresenceSpan = 0.334;
constexpr double kFollowStiffnessBase = 400;   // lbf/ft at any presence
constexpr double kFollowStiffnessNear = 49600; // added as the bike gets near
constexpr double kFollowDamping = 100;         // lbf per ft/s
constexpr double kFollowSpringCap = 1000;      // lbf and lb ft
constexpr double kFollowDampingCap = 500;
// After its first touch of another bike the pull is off for 32 ticks and
// returns over the next 32, so that a collision is not fought.
constexpr int kContactFadeDelay = 32;
constexpr int kContactFadeTicks = 32;
constexpr double kSteerGain = 0.25;
constexpr double kDabRise = 8; // dab blend per second while the state shows the foot down

Vec3 capped(Vec3 v, double cap) {
  const double l = length(v);
  return l > cap ? v * (cap / l) : v;
}

bool crashed_state(int drive) {
  return (drive & kDriveGearMask) == kDriveCrashed;
}

void set_body(dBodyID b, const BodyPose &pose) {
  dBodySetPosition(b, pose.position.x, pose.position.y, pose.position.z);
  const Quat q = quat_normalised(pose.orientation);
  const dQuaternion dq = {q.w, q.x, q.y, q.z};
  dBodySetQuaternion(b, dq);
}

Quat body_quat(dBodyID b) {
  const dReal *q = dBodyGetQuaternion(b);
  return Quat{q[0], q[1], q[2], q[3]};
}

// Falls, remounts and the drive values the state shows.
void apply_drive(Bike *bike, int drive) {
  if (crashed_state(drive)) {
    if (bike->crash_timer == 0) bike_crash(bike);
    bike->controls.throttle = 0;
    bike->crash_timer = (drive >> kDriveHighShift) * kCrashTimeScale / 15 + 1;
    return;
  }
  if (bike->crash_timer > 0) {
    // The mount is made with the rider on the seat, then he goes back to
    // where the state has him: the mount's springs hold him there.
    dBodyID rider = bike->body[kBikeRider], frame = bike->body[kBikeFrame];
    const V3 keep = body_pos(rider);
    const Quat keep_q = body_quat(rider);
    const V3 seat = body_point(frame, seat_point(bike));
    dBodySetPosition(rider, seat.x, seat.y, seat.z);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(bike->joint[kBikeRiderMount], rider, frame);
    set_rider_mount_geometry(bike);
    set_body(rider, BodyPose{keep, keep_q});
  }
  bike->crash_timer = 0;
  bike->controls.gear = existing_gear(bike, std::min(drive & kDriveGearMask, 5));
  bike->controls.throttle = float(clampd((drive >> kDriveHighShift) / 15.0, 0, 1));
}

// Drive state, feet and dab, engine speed: what follows the bodies.
void finish_pose(Bike *bike, const DecodedState &d) {
  apply_drive(bike, d.drive);
  feet_step(bike);
  if (crashed_state(d.drive) || (d.drive & kDriveDabBit))
    bike->dab = std::min(bike->dab + float(kDabRise * sim_step), 1.0f);
  bike->engine_speed = d.rpm * 2 * M_PI / 60;
}

void ghost(Bike *bike, const uint8_t *state, const uint8_t *earlier, const uint8_t *later, int frames,
           int version, const StateSpace &space) {
  GhostMotion &m = bike->ghost_motion;
  const size_t size = version == 4 ? kPackedStateSizeV4 : kPackedStateSize;
  static_assert(sizeof m.earlier == kPackedStateSize && int(kBikeBodyCount) == 7, "ghost motion sizes");
  if (m.frames != frames || m.version != version || std::memcmp(m.earlier, earlier, size) != 0 ||
      std::memcmp(m.later, later, size) != 0) {
    BodyPose from[kBikeBodyCount], to[kBikeBodyCount];
    state_body_poses(state_decode(earlier, version, bike->info, space), bike->info, from);
    state_body_poses(state_decode(later, version, bike->info, space), bike->info, to);
    const double n = std::max(frames, 1);
    for (int i = 0; i < kBikeBodyCount; i++) {
      store((to[i].position - from[i].position) * (1 / (n * sim_step)), m.linear[i]);
      store(rotation_velocity(from[i].orientation, to[i].orientation) * (1 / n), m.angular[i]);
    }
    std::memcpy(m.earlier, earlier, size);
    std::memcpy(m.later, later, size);
    m.frames = frames;
    m.version = version;
  }
  BodyPose show[kBikeBodyCount];
  const DecodedState shown = state_decode(state, version, bike->info, space);
  state_body_poses(shown, bike->info, show);
  for (int i = 0; i < kBikeBodyCount; i++) {
    dBodyID b = bike->body[i];
    set_body(b, show[i]);
    dBodySetLinearVel(b, m.linear[i][0], m.linear[i][1], m.linear[i][2]);
    dBodySetAngularVel(b, m.angular[i][0], m.angular[i][1], m.angular[i][2]);
  }
  finish_pose(bike, shown);

  // A wheel sunk into the ground (rutted since, or a coarse state) lifts the
  // whole bike out of it.
  dBodyID frame = bike->body[kBikeFrame];
  const V3 q = body_pos(bike->body[kBikeRearWheel]) - body_axis(frame, 1) * bike->wheel[1].ring_radius;
  const double ground = ground_height(bike->world, q.x, q.z);
  if (q.y < ground)
    for (dBodyID b : bike->body) {
      const V3 p = body_pos(b);
      dBodySetPosition(b, p.x, p.y + (ground - q.y), p.z);
    }
}

void follow(Bike *bike, const uint8_t *state, const uint8_t *earlier, const uint8_t *later, int frames,
            int version, const StateSpace &space) {
  const DecodedState d = state_decode(state, version, bike->info, space);
  const DecodedState e = state_decode(earlier, version, bike->info, space);
  const DecodedState l = state_decode(later, version, bike->info, space);
  dBodyID frame = bike->body[kBikeFrame];

  const double I = clampd((kFollowNearPresence - bike->presence) / kFollowPresenceSpan, 0, 1);
  double H = 1;
  if (bike->first_bike_contact_frame >= 1)
    H = clampd(double(bike->world->race_frame - bike->first_bike_contact_frame - kContactFadeDelay) /
                   kContactFadeTicks,
               0, 1);
  const double k = H * (kFollowStiffnessBase + kFollowStiffnessNear * I), c = -kFollowDamping * H;
  const Vec3 target_velocity = (l.position - e.position) * (1 / (std::max(frames, 1) * sim_step));
  add_force(frame, capped((d.position - body_pos(frame)) * k, kFollowSpringCap));
  add_force(frame, capped((body_vel(frame) - target_velocity) * c, kFollowDampingCap));
  add_torque(frame,
             capped(rotation_velocity(body_quat(frame), d.orientation) * (k * sim_step), kFollowSpringCap));
  add_torque(frame, capped(body_angvel(frame) * c, kFollowDampingCap));

  dJointID head = bike->joint[kBikeSteeringHead];
  bike_set_steer(
      bike, float(clampd((d.steer - dJointGetHingeAngle(head) - dJointGetHingeAngleRate(head)) * kSteerGain,
                         -1, 1)));
  apply_drive(bike, d.drive);
  const bool crashed = bike->crash_timer > 0;
  const float sit_dab = (d.drive & kDriveDabBit) && !crashed ? 1.0f : 0.0f;
  bike_set_sit_dab(bike, sit_dab);

  float lean = 0;
  if (!crashed) {
    const Vec3 seat = v3(bike->info.rider_pos) - v3(bike->info.frame_pos);
    const Vec3 o = d.rider_pose ? d.rider_offset : quat_rotate(d.orientation, seat);
    const Vec3 y = quat_rotate(d.orientation, Vec3{0, 1, 0}), z = quat_rotate(d.orientation, Vec3{0, 0, 1});
    const double dy = seat.y - dot(o, y), dz = seat.z - dot(o, z);
    lean = float(clampd(dy * (0.5 * sit_dab + 0.5) - dz, -1, 1));
  }
  bike_set_lean(bike, lean);
  bike->engine_speed = d.rpm * 2 * M_PI / 60;
}

} // namespace

void bike_pose_from_state(Bike *bike, const uint8_t *state, int version, const StateSpace &space) {
  const DecodedState d = state_decode(state, version, bike->info, space);
  BodyPose poses[kBikeBodyCount];
  state_body_poses(d, bike->info, poses);
  for (int i = 0; i < kBikeBodyCount; i++)
    set_body(bike->body[i], poses[i]);
  finish_pose(bike, d);
}

void bike_apply_states(Bike *bike, const uint8_t *state, const uint8_t *earlier, const uint8_t *later,
                       int frames, int version, const StateSpace &space) {
  if (bike->presence == 0)
    ghost(bike, state, earlier, later, frames, version, space);
  else
    follow(bike, state, earlier, later, frames, version, space);
}
