// The packed bike state: the whole visible pose of one bike in 39 bytes
// (demo files, state histories and network packets all carry it), and the
// bikes driven from recorded states: ghosts placed exactly, present bikes
// pulled towards the recorded pose.
//
// Layout (multi-byte fields little-endian, unsigned; a field of n bytes with
// raw value r stands for r / (2^(8n) - 1) of its range):
//   0-2, 3-5, 6-8  frame position x, y, z over the field (y from its base)
//   9-16           frame orientation quaternion w, x, y, z, 16 bits each
//   17             steering angle, -pi/4..pi/4
//   18             swing arm angle, -travel..0 (bit 0 reserved, written 0)
//   19             fork slider position, -travel..0 (bit 0 reserved, written 0)
//   20-25          rider position minus frame position, -16..16 ft per axis
//   26-33          rider orientation quaternion
//   34, 35         front and rear wheel angle, -pi..pi
//   36             drive: gear | dab << 3 | throttle15 << 4, or 7 | crash << 4
//   37-38          engine speed, 0..32768 rpm
// Older demos (format 4) carry 26-byte states: bytes 0-19 as above, the
// rider's slide along the mount, the wheel angles, the drive and the engine
// speed, and no rider orientation.
//
// [SECTION] Layout
// [SECTION] Packing and decoding
// [SECTION] Poses
// [SECTION] Driving a bike from states
#pragma once

#include <cstdint>

#include "bike/bike.h"
#include "core/vec3.h"

// ---------------------------------------------------------------------------
// [SECTION] Layout
// ---------------------------------------------------------------------------

constexpr int kPackedStateSize = 39;   // formats 5 and 6
constexpr int kPackedStateSizeV4 = 26; // format 4
constexpr int kStateVersionCurrent = 6;

// Byte offsets of the fields.
enum PackedField {
  kStateX = 0,
  kStateY = 3,
  kStateZ = 6,
  kStateOrientation = 9,
  kStateSteer = 17,
  kStateSwingarm = 18,
  kStateFork = 19,
  kStateRiderOffset = 20,
  kStateRiderOrientation = 26,
  kStateFrontWheel = 34,
  kStateRearWheel = 35,
  kStateDrive = 36,
  kStateEngine = 37,
};
// Format 4's fields after byte 19.
enum PackedFieldV4 {
  kStateV4Slide = 20,
  kStateV4FrontWheel = 21,
  kStateV4RearWheel = 22,
  kStateV4Drive = 23,
  kStateV4Engine = 24,
};

// Drive state byte.
constexpr int kDriveCrashed = 7;         // low three bits while the rider is off
constexpr int kDriveGearMask = 7;        // low three bits: the gear 0..6
constexpr int kDriveDabBit = 8;          // the foot is down
constexpr int kDriveHighShift = 4;       // throttle fifteenths, or the crash time left
constexpr int kCrashTimeScale = 127;     // crash ticks per fifteenth of the high nibble
constexpr double kStateRpmRange = 32768; // engine speed field, rpm
constexpr double kRiderOffsetRange = 16; // rider offset field, feet either way

struct PackedState {
  uint8_t b[kPackedStateSize] = {};
  bool operator==(const PackedState &) const = default;
};

// The field the positions are encoded over: the terrain's extent and base
// height, fixed for a loaded track.
struct StateSpace {
  double extent = 0; // feet; 0 packs every position as 0
  double base = 0;   // feet
};

// Raw field of n (1..3, or 2 for the 16-bit ones) bytes at offset, and its
// fraction of the field's range (raw / (2^(8n) - 1)).
uint32_t state_field(const uint8_t *state, int offset, int bytes);
double state_fraction(const uint8_t *state, int offset, int bytes);
// Stores value (0..2^(8n) - 1) little-endian.
void state_set_field(uint8_t *state, int offset, int bytes, uint32_t value);
// Encodes a fraction 0..1 (clamped) into an n-byte field, floored.
void state_set_fraction(uint8_t *state, int offset, int bytes, double f);

// ---------------------------------------------------------------------------
// [SECTION] Packing and decoding
// ---------------------------------------------------------------------------

// Encodes a bike's current state.
void state_pack(const Bike *bike, const StateSpace &space, PackedState *out);

struct Quat {
  double w = 1, x = 0, y = 0, z = 0;
};

// A state turned back into values (feet, radians, rpm).
struct DecodedState {
  Vec3 position;                  // frame body
  Quat orientation;               // frame body, normalised
  double steer = 0;               // steering angle, -pi/4..pi/4
  double swingarm = 0;            // swing arm angle, -travel..0
  double fork = 0;                // fork slider, -travel..0
  Vec3 rider_offset;              // rider minus frame position, world axes
  Quat rider_orientation;         // normalised
  bool rider_pose = true;         // false for format 4: the rider sits at its slide
  double rider_slide = 0;         // format 4: slide along the mount, feet
  double wheel_angle[2] = {0, 0}; // front, rear, -pi..pi
  int drive = 0;                  // drive state byte
  double rpm = 0;                 // engine speed, rpm
};
// Decodes a state of the given format (4: 26 bytes, else 39) for a bike
// built from info.
DecodedState state_decode(const uint8_t *state, int version, const BikeInfo &info, const StateSpace &space);

// ---------------------------------------------------------------------------
// [SECTION] Poses
// ---------------------------------------------------------------------------

struct BodyPose {
  Vec3 position;
  Quat orientation;
};
// The seven bodies' poses a decoded state stands for (body order of BikeBody).
void state_body_poses(const DecodedState &state, const BikeInfo &info, BodyPose out[kBikeBodyCount]);

// The front wheel's centre alone (a forward seek tests gates with it).
Vec3 state_front_wheel(const uint8_t *state, int version, const BikeInfo &info, const StateSpace &space);

Quat quat_normalised(Quat q);
Quat quat_multiply(Quat a, Quat b);
Quat quat_axis_angle(Vec3 axis, double angle);
Vec3 quat_rotate(Quat q, Vec3 v);
// The angular velocity (world axes) that turns a into b within one tick:
// the unit rotation axis times the angle (0..pi), over the step; zero when
// they are the same.
Vec3 rotation_velocity(Quat a, Quat b);

// ---------------------------------------------------------------------------
// [SECTION] Driving a bike from states
// ---------------------------------------------------------------------------

// Sets the seven bodies, the crash state and the drive values from one state.
void bike_pose_from_state(Bike *bike, const uint8_t *state, int version, const StateSpace &space);
// Once per tick for a replayed or remote bike: the state to show, the two
// stored states around the wanted frame, their distance in frames (>= 1) and
// the format version (5 when no demo is open). A ghost (presence 0) is placed
// exactly, with velocities from the two stored states; a present bike keeps
// being simulated and is pulled towards the state by capped forces.
void bike_apply_states(Bike *bike, const uint8_t *state, const uint8_t *earlier, const uint8_t *later,
                       int frames, int version, const StateSpace &space);
