// Packing a bike's state into 39 bytes, decoding it again, and the body
// poses a decoded state stands for.
#include "bike/bike_state.h"

#include <algorithm>
#include <cmath>

#include "bike/bike_internal.h"

using namespace bike_detail;

namespace {

constexpr double kSteerLimit = M_PI / 4; // the steering head's stops

// The largest raw value an n-byte field holds, 2^(8n) - 1; 3 bytes gives 16777215. This is the
// divisor that turns a raw value into a 0..1 fraction.
double field_max(int bytes) {
  return double((uint64_t(1) << (8 * bytes)) - 1);
}

// A quaternion component -1..1 as 16 bits.
void set_component(uint8_t *s, int offset, double v) {
  // Maps -1..1 onto 0..1 before storing 16 bits. A component of 0 stores floor(0.5 * 65535) =
  // 32767 and decodes as about -0.0000153, so decoded quaternions are slightly off unit until
  // get_quat normalises them.
  state_set_fraction(s, offset, 2, (clampd(v, -1, 1) + 1) / 2);
}
double component(const uint8_t *s, int offset) {
  return 2 * state_fraction(s, offset, 2) - 1;
}

// Writes the four components in the order w, x, y, z, which is ODE's quaternion order, into eight
// consecutive bytes.
void set_quat(uint8_t *s, int offset, const dReal *q) {
  for (int k = 0; k < 4; k++)
    set_component(s, offset + 2 * k, q[k]);
}
Quat get_quat(const uint8_t *s, int offset) {
  return quat_normalised(Quat{component(s, offset), component(s, offset + 2), component(s, offset + 4),
                              component(s, offset + 6)});
}

// A suspension byte, bit 0 reserved.
uint8_t suspension_byte(double value, double travel) {
  // A travel that is zero, negative or NaN stores 0xfe, so the division below never runs on it.
  if (!(travel > 0)) return 0xfe;
  // Clamps value to -travel..0 and rescales it to 0..1. With travel 0.5 and value -0.25, f is 0.5;
  // floor(127.5) is 127, and masking gives 126, which decodes as -0.253.
  const double f = (clampd(value, -travel, 0) + travel) / travel;
  // Clearing bit 0 keeps the reserved bit at zero. This limits the top value to 254, so full
  // extension decodes slightly below 0.
  return uint8_t(std::min(255.0, std::floor(f * 255))) & 0xfe;
}

uint8_t wheel_byte(double angle) {
  // A non-finite angle is stored as 0. An angle of 0 maps to floor(0.5 * 255) = 127.
  const double a = clampd(std::isfinite(angle) ? angle : 0, -M_PI, M_PI);
  return uint8_t(std::min(255.0, std::floor((a + M_PI) / (2 * M_PI) * 255)));
}

uint8_t drive_byte(const Bike *bike) {
  // While crashed, the low three bits hold kDriveCrashed and the high nibble holds the remaining
  // crash time in fifteenths of kCrashTimeScale ticks. A timer of 128 or more gives 15, since
  // (1920 - 15) / 127 = 15. A timer of 9 gives 0.
  if (bike->crash_timer > 0) {
    const long long t = bike->crash_timer;
    const long long left = std::min<long long>(15, (t * 15 - 15) / kCrashTimeScale);
    return uint8_t(kDriveCrashed | (left << kDriveHighShift));
  }
  // The gear is clamped to 0..6, so a riding bike never writes 7, the crashed marker. Throttle 0.5
  // rounds to 8. Gear 3 with a dab then gives 3 | 8 | 128 = 139.
  const int gear = std::clamp(bike->controls.gear, 0, 6);
  const int throttle = int(std::lround(clampd(bike->controls.throttle, 0, 1) * 15));
  return uint8_t(gear | (bike->dab > 0 ? kDriveDabBit : 0) | (throttle << kDriveHighShift));
}

} // namespace

// Little-endian read: the loop starts at the highest byte, so bytes {01, 02, 03} give 0x030201.
// More than 4 bytes would overflow the uint32_t.
uint32_t state_field(const uint8_t *s, int offset, int bytes) {
  uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; k--)
    v = (v << 8) | s[offset + k];
  return v;
}

double state_fraction(const uint8_t *s, int offset, int bytes) {
  return state_field(s, offset, bytes) / field_max(bytes);
}

// Writes the low byte first. Any bits above 8 * bytes are dropped.
void state_set_field(uint8_t *s, int offset, int bytes, uint32_t value) {
  for (int k = 0; k < bytes; k++)
    s[offset + k] = uint8_t(value >> (8 * k));
}

void state_set_fraction(uint8_t *s, int offset, int bytes, double f) {
  const double m = field_max(bytes);
  // NaN and infinity store 0. Out-of-range fractions are clamped, then floored; with 2 bytes, f =
  // 0.5 stores 32767.
  const double v = std::isfinite(f) ? std::floor(clampd(f, 0, 1) * m) : 0;
  state_set_field(s, offset, bytes, uint32_t(std::min(v, m)));
}

// ---------------------------------------------------------------------------
// Packing and decoding
// ---------------------------------------------------------------------------

void state_pack(const Bike *bike, const StateSpace &space, PackedState *out) {
  uint8_t *s = out->b;
  const BikeInfo &info = bike->info;
  dBodyID frame = bike->body[kBikeFrame], rider = bike->body[kBikeRider];
  const V3 p = body_pos(frame);
  const double E = space.extent;
  // Positions outside the field are pinned to its edge. With E = 1000 and x = 250, the stored
  // value is floor(0.25 * 16777215) = 4194303, a step of about 0.00006 ft.
  if (E > 0) {
    state_set_fraction(s, kStateX, 3, clampd(p.x, 0, E) / E);
    state_set_fraction(s, kStateY, 3, (clampd(p.y, space.base, space.base + E) - space.base) / E);
    state_set_fraction(s, kStateZ, 3, clampd(p.z, 0, E) / E);
  } else {
    for (int offset : {kStateX, kStateY, kStateZ})
      state_set_field(s, offset, 3, 0);
  }
  set_quat(s, kStateOrientation, dBodyGetQuaternion(frame));
  const double steer = clampd(dJointGetHingeAngle(bike->joint[kBikeSteeringHead]), -kSteerLimit, kSteerLimit);
  // (steer + π/4) * (2/π) maps -π/4..π/4 to 0..1.
  s[kStateSteer] = uint8_t(std::min(255.0, std::floor((steer + kSteerLimit) * (2 / M_PI) * 255)));
  s[kStateSwingarm] =
      suspension_byte(dJointGetHingeAngle(bike->joint[kBikeSwingarmJoint]), info.swingarm_travel);
  s[kStateFork] = suspension_byte(dJointGetSliderPosition(bike->joint[kBikeForkSlider]), info.fork_travel);
  // The rider offset is kept in world axes, not the frame's. Each axis gets 2 bytes at offsets 20,
  // 22 and 24, over ±16 ft; an offset of 0 decodes as about -0.00024 ft.
  const V3 offset = body_pos(rider) - p;
  const double o[3] = {offset.x, offset.y, offset.z};
  for (int k = 0; k < 3; k++)
    state_set_fraction(s, kStateRiderOffset + 2 * k, 2,
                       (clampd(o[k], -kRiderOffsetRange, kRiderOffsetRange) + kRiderOffsetRange) /
                           (2 * kRiderOffsetRange));
  set_quat(s, kStateRiderOrientation, dBodyGetQuaternion(rider));
  s[kStateFrontWheel] = wheel_byte(dJointGetHingeAngle(bike->joint[kBikeFrontAxleJoint]));
  s[kStateRearWheel] = wheel_byte(dJointGetHingeAngle(bike->joint[kBikeRearAxleJoint]));
  s[kStateDrive] = drive_byte(bike);
  // Converts rad/s to rpm: 1000 rad/s is about 9549 rpm, a fraction of 0.291 of the field.
  // Negative and non-finite speeds store 0.
  const double rpm = bike->engine_speed * 60 / (2 * M_PI);
  state_set_fraction(s, kStateEngine, 2,
                     clampd(std::isfinite(rpm) ? rpm : 0, 0, kStateRpmRange) / kStateRpmRange);
}

DecodedState state_decode(const uint8_t *s, int version, const BikeInfo &info, const StateSpace &space) {
  DecodedState d;
  const double E = space.extent;
  // An extent of 0 decodes every position as (0, base, 0).
  d.position = Vec3{E * state_fraction(s, kStateX, 3), space.base + E * state_fraction(s, kStateY, 3),
                    E * state_fraction(s, kStateZ, 3)};
  d.orientation = get_quat(s, kStateOrientation);
  d.steer = state_fraction(s, kStateSteer, 1) * M_PI / 2 - M_PI / 4;
  d.swingarm = info.swingarm_travel * state_fraction(s, kStateSwingarm, 1) - info.swingarm_travel;
  d.fork = info.fork_travel * state_fraction(s, kStateFork, 1) - info.fork_travel;
  int front = kStateFrontWheel, rear = kStateRearWheel, drive = kStateDrive, engine = kStateEngine;
  // Format 4 has no rider pose, only a one-byte slide between rider_slide_min and rider_slide_max.
  // rider_offset and rider_orientation keep their defaults, and the later fields move to offsets
  // 21..25. Every other version is read with the 39-byte layout.
  if (version == 4) {
    d.rider_pose = false;
    d.rider_slide = info.rider_slide_min +
                    state_fraction(s, kStateV4Slide, 1) * (info.rider_slide_max - info.rider_slide_min);
    front = kStateV4FrontWheel;
    rear = kStateV4RearWheel;
    drive = kStateV4Drive;
    engine = kStateV4Engine;
  } else {
    double o[3];
    for (int k = 0; k < 3; k++)
      o[k] = 2 * kRiderOffsetRange * state_fraction(s, kStateRiderOffset + 2 * k, 2) - kRiderOffsetRange;
    d.rider_offset = Vec3{o[0], o[1], o[2]};
    d.rider_orientation = get_quat(s, kStateRiderOrientation);
  }
  d.wheel_angle[0] = 2 * M_PI * state_fraction(s, front, 1) - M_PI;
  d.wheel_angle[1] = 2 * M_PI * state_fraction(s, rear, 1) - M_PI;
  // The drive byte is passed on raw; its gear, dab, throttle and crash bits are not split here.
  d.drive = s[drive];
  d.rpm = state_fraction(s, engine, 2) * kStateRpmRange;
  return d;
}

// ---------------------------------------------------------------------------
// Quaternions
// ---------------------------------------------------------------------------

Quat quat_normalised(Quat q) {
  const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  // A zero, NaN or infinite norm returns Quat{}, the identity, since w defaults to 1.
  if (!(n > 1e-12) || !std::isfinite(n)) return Quat{};
  return Quat{q.w / n, q.x / n, q.y / n, q.z / n};
}

// Hamilton product. a * b applies b first, so frame.orientation * local gives a rotation expressed
// in the frame's axes.
Quat quat_multiply(Quat a, Quat b) {
  return Quat{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
              a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quat quat_axis_angle(Vec3 axis, double angle) {
  // A zero axis falls back to x. The half-angle form gives a unit quaternion because u is unit
  // length.
  const Vec3 u = normalise_or(axis, Vec3{1, 0, 0});
  const double s = std::sin(angle / 2);
  return Quat{std::cos(angle / 2), u.x * s, u.y * s, u.z * s};
}

// This is the shortcut v + w t + u × t with t = 2 u × v, which is valid only for a unit q.
Vec3 quat_rotate(Quat q, Vec3 v) {
  const Vec3 u{q.x, q.y, q.z};
  const Vec3 t = 2.0 * cross(u, v);
  return v + q.w * t + cross(u, t);
}

Vec3 rotation_velocity(Quat a, Quat b) {
  // The rotation from a to b in world axes is b * conj(a); its shorter way
  // round is taken (a quaternion and its negative are the same rotation).
  Quat r = quat_multiply(b, Quat{a.w, -a.x, -a.y, -a.z});
  // Flipping to w ≥ 0 keeps the angle within 0..π.
  if (r.w < 0) r = Quat{-r.w, -r.x, -r.y, -r.z};
  const double s = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  if (!(s > 1e-12)) return Vec3{};
  // atan2 stays accurate near 0, where acos(w) would not. For example, 90° about y gives r = (cos
  // 45°, 0, sin 45°, 0) and a result of (0, π/2 / sim_step, 0).
  const double angle = 2 * std::atan2(s, r.w);
  return Vec3{r.x, r.y, r.z} * (angle / s / sim_step);
}

// ---------------------------------------------------------------------------
// Poses
// ---------------------------------------------------------------------------

void state_body_poses(const DecodedState &d, const BikeInfo &info, BodyPose out[kBikeBodyCount]) {
  // Turns a point in a body's local axes into a world point.
  auto point_on = [](const BodyPose &body, Vec3 p) {
    return body.position + quat_rotate(body.orientation, p);
  };
  // Info points are taken relative to frame_pos, giving points in the frame's local axes. The
  // poses are built in dependency order: the frame, then the upper fork, swing arm and lower fork,
  // and last the wheels, which hang off the lower fork and the swing arm.
  const Vec3 frame_pos = v3(info.frame_pos);
  BodyPose &frame = out[kBikeFrame];
  frame.position = d.position;
  frame.orientation = d.orientation;

  BodyPose &fork_upper = out[kBikeForkUpper];
  const Vec3 steer_axis = v3(info.fork_upper_pos) - v3(info.fork_lower_pos);
  fork_upper.position = point_on(frame, v3(info.fork_upper_pos) - frame_pos);
  fork_upper.orientation = quat_multiply(frame.orientation, quat_axis_angle(steer_axis, d.steer));

  BodyPose &swingarm = out[kBikeSwingarm];
  // The swing arm turns about the local x axis around its pivot, so only the offset from the pivot
  // is rotated.
  const Quat rx = quat_axis_angle(Vec3{1, 0, 0}, d.swingarm);
  const Vec3 pivot = v3(info.swingarm_pivot);
  swingarm.position = point_on(frame, pivot + quat_rotate(rx, v3(info.swingarm_pos) - pivot) - frame_pos);
  swingarm.orientation = quat_multiply(frame.orientation, rx);

  BodyPose &fork_lower = out[kBikeForkLower];
  const Vec3 down = v3(info.fork_lower_pos) - v3(info.fork_upper_pos);
  // d.fork is -travel..0, so moving along the unit down direction by it draws the lower fork up
  // towards the upper one. If the two fork points coincide, -y is used as the direction.
  fork_lower.position = point_on(fork_upper, down + normalise_or(down, Vec3{0, -1, 0}) * d.fork);
  fork_lower.orientation = fork_upper.orientation;

  BodyPose &rider = out[kBikeRider];
  if (d.rider_pose) {
    rider.position = frame.position + d.rider_offset;
    rider.orientation = d.rider_orientation;
  } else {
    // A zero slide direction falls back to the zero vector, so the rider stays at rider_pos.
    const Vec3 slide = normalise_or(v3(info.rider_slide_dir), Vec3{0, 0, 0});
    rider.position = point_on(frame, v3(info.rider_pos) - frame_pos + slide * d.rider_slide);
    rider.orientation = frame.orientation;
  }

  const Vec3 back_axle{-1, 0, 0}; // wheels turn forward about -x
  BodyPose &front = out[kBikeFrontWheel];
  front.position = point_on(fork_lower, v3(info.front_axle) - v3(info.fork_lower_pos));
  front.orientation = quat_multiply(fork_lower.orientation, quat_axis_angle(back_axle, d.wheel_angle[0]));
  BodyPose &rear = out[kBikeRearWheel];
  rear.position = point_on(swingarm, v3(info.rear_axle) - v3(info.swingarm_pos));
  rear.orientation = quat_multiply(swingarm.orientation, quat_axis_angle(back_axle, d.wheel_angle[1]));
}

// Repeats the frame, upper fork, lower fork and axle chain of state_body_poses without decoding
// the whole state. It reads only bytes 0..19, which are laid out the same in every format, so the
// version is not needed.
Vec3 state_front_wheel(const uint8_t *s, int, const BikeInfo &info, const StateSpace &space) {
  const double E = space.extent;
  const Vec3 position{E * state_fraction(s, kStateX, 3), space.base + E * state_fraction(s, kStateY, 3),
                      E * state_fraction(s, kStateZ, 3)};
  const Quat frame = get_quat(s, kStateOrientation);
  const double steer = state_fraction(s, kStateSteer, 1) * M_PI / 2 - M_PI / 4;
  const double fork = info.fork_travel * state_fraction(s, kStateFork, 1) - info.fork_travel;
  const Vec3 upper = v3(info.fork_upper_pos), lower = v3(info.fork_lower_pos);
  const Quat fork_q = quat_multiply(frame, quat_axis_angle(upper - lower, steer));
  const Vec3 down = lower - upper;
  const Vec3 on_fork = down + normalise_or(down, Vec3{0, -1, 0}) * fork + (v3(info.front_axle) - lower);
  // The upper fork's world position plus on_fork rotated by the steered fork orientation. This
  // equals the front wheel position that state_body_poses computes, because the lower fork shares
  // the upper fork's orientation.
  return position + quat_rotate(frame, upper - v3(info.frame_pos)) + quat_rotate(fork_q, on_fork);
}
