// The rider's pose for drawing, rebuilt every frame from the bike's bodies:
// the nine bones of the skinned rider model (hands on the grips, feet where
// rider_feet puts them, elbows and knees by two-bone inverse kinematics), the
// head that looks where the rider is going, and the lean back of a rider
// whose shoulders come close to the bars.
//
// Pure geometry apart from rider_pose_input, which reads the ODE bodies: the
// rest takes plain body frames, so tests pose riders without a physics world.
// Nothing here writes simulation state; the lean back is applied to a copy of
// the rider body.
#pragma once

#include "assets/model.h"
#include "bike/bike.h"
#include "core/vec3.h"

// A rigid body as the drawing sees it.
struct BodyFrame {
  Vec3 position;                                    // feet, world
  Vec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // body x (right), y (up), z (back) in world axes, unit
  Vec3 velocity;                                    // ft/s, world

  Vec3 point(Vec3 local) const { return position + dir(local); }
  Vec3 dir(Vec3 local) const { return axis[0] * local.x + axis[1] * local.y + axis[2] * local.z; }
  Vec3 point(const BikeVec3 &local) const { return point(Vec3{local.x, local.y, local.z}); }
};

// Everything the pose is built from.
struct RiderPoseInput {
  BodyFrame rider, fork_upper, frame;
  float throttle = 0; // 0..1
  RiderFeet feet{};   // world positions and weights, from rider_feet
};

// The bodies, throttle and feet of a bike as they stand.
RiderPoseInput rider_pose_input(const Bike *bike);
// A body's frame from ODE (position, rotation columns, linear velocity).
BodyFrame body_frame_of(dBodyID body);

// ---- Lean back close to the bars --------------------------------------------

// Above this the rider is leaned back for drawing.
constexpr double kRiderTiltThreshold = 1.0 / 32;

// How far the rider leans back, 0..1: 1.25 ft less the distance between the
// rider body point (0, shoulder.y, shoulder.z) and the fork point
// (0, grip.y, grip.z), clamped.
double rider_tilt_amount(const BikeInfo &info, const BodyFrame &rider, const BodyFrame &fork_upper);
// The rider body leaned back by amount (above kRiderTiltThreshold; otherwise
// returned as it is): its up axis turned toward its back axis by
// atan(0.375 amount) about its x axis, then moved so that the left hip keeps
// its world position.
BodyFrame rider_tilted(const BikeInfo &info, const BodyFrame &rider, double amount);

// ---- Limbs and bones ----------------------------------------------------------

// Small margin (feet) that keeps a folded limb from lying exactly straight
// back on itself, where its joint has no defined side.
constexpr double kLimbReachMargin = 1e-3;
// Length a missing limb segment gets when its partner is missing too (feet).
constexpr double kLimbDefaultLength = 1.0;

// The middle joint (elbow, knee) of a limb from root with segments a and b
// reaching for target, in the plane of root, target and hint on the hint's
// side. The reach is kept between |a - b| + kLimbReachMargin and 0.95 (a + b),
// so a target out of reach is met along the same line; a segment of zero,
// negative or non-finite length takes its partner's length (or
// kLimbDefaultLength); a target on the root or a hint on the limb's line
// picks a side of its own. Always finite for finite inputs.
Vec3 limb_ik(Vec3 root, double a, Vec3 target, double b, Vec3 hint);

// An orthonormal bone rotation: where the model's x, y and z axes go.
struct BoneBasis {
  Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};
// The three ways a bone is aimed, from an axis a along the limb and a
// reference r. Form 1: x along a, y = r x x. Form 2: y along a, z = r x y.
// Form 3: x along a, z = x x r. A zero axis or a reference along the axis
// falls back to some perpendicular, so the basis stays orthonormal.
BoneBasis bone_form1(Vec3 a, Vec3 r);
BoneBasis bone_form2(Vec3 a, Vec3 r);
BoneBasis bone_form3(Vec3 a, Vec3 r);

// Bone order of the rider model.
enum RiderBone {
  kBoneLeftForearm,  // at the elbow
  kBoneRightForearm, //
  kBoneLeftUpperArm, // at the shoulder
  kBoneRightUpperArm,
  kBoneLeftShin, // at the knee
  kBoneRightShin,
  kBoneLeftThigh, // at the hip
  kBoneRightThigh,
  kBoneTorso, // at the pelvis
};
static_assert(kBoneTorso + 1 == kRiderBindBones, "nine bones");

// The posed bones in the layout model_draw takes: bind centres, the joints'
// world positions and rotations (rows: where the model's x, y, z axes go).
struct RiderPose {
  float centres[kRiderBindBones * 3] = {};
  float translations[kRiderBindBones * 3] = {};
  float rotations[kRiderBindBones * 9] = {};
  // The limb ends the bones were aimed at (world): shoulders, grips, hips
  // and feet, with the elbows and knees found for them.
  Vec3 shoulder[2], elbow[2], grip[2], hip[2], knee[2], foot[2]; // [0] left, [1] right

  BoneData bones() const { return BoneData{kRiderBindBones, centres, translations, rotations}; }
};

// The nine bones for the bodies in input (with the rider body already leaned
// back where rider_tilted applies).
RiderPose rider_pose(const BikeInfo &info, const RiderPoseInput &input);

// Where the head model goes: its position and the world directions of the
// model's x, y and z axes.
struct HeadPose {
  Vec3 position;
  Vec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
// The head at head_point of the rider body, turned toward where the rider is
// going (its velocity) within the reach of the neck.
HeadPose rider_head_pose(const BikeInfo &info, const BodyFrame &rider);
