// The rider's bones and head from the bodies. Contents:
//   [bodies]  frames read from ODE
//   [tilt]    lean back close to the bars
//   [limbs]   two-bone inverse kinematics and the bone bases
//   [pose]    the nine bones
//   [head]    where the head looks
#include "render/rider_pose.h"

#include <algorithm>
#include <cmath>

namespace {

Vec3 vec(const BikeVec3 &v) {
  return Vec3{v.x, v.y, v.z};
}

double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

} // namespace

// ---- [bodies] -------------------------------------------------------------------

BodyFrame body_frame_of(dBodyID body) {
  BodyFrame f;
  if (!body) return f;
  const dReal *p = dBodyGetPosition(body);
  const dReal *r = dBodyGetRotation(body); // rows of 4; column k is body axis k
  const dReal *v = dBodyGetLinearVel(body);
  f.position = Vec3{p[0], p[1], p[2]};
  for (int k = 0; k < 3; k++)
    f.axis[k] = Vec3{r[k], r[4 + k], r[8 + k]};
  f.velocity = Vec3{v[0], v[1], v[2]};
  return f;
}

RiderPoseInput rider_pose_input(const Bike *bike) {
  RiderPoseInput in;
  in.rider = body_frame_of(bike->body[kBikeRider]);
  in.fork_upper = body_frame_of(bike->body[kBikeForkUpper]);
  in.frame = body_frame_of(bike->body[kBikeFrame]);
  in.throttle = bike->controls.throttle;
  in.feet = rider_feet(bike);
  return in;
}

// ---- [tilt] -------------------------------------------------------------------

namespace {

constexpr double kTiltReach = 1.25; // feet: shoulders nearer the bars than this lean back
constexpr double kTiltRate = 0.375; // back-axis share added to the up axis per unit of tilt

} // namespace

double rider_tilt_amount(const BikeInfo &info, const BodyFrame &rider, const BodyFrame &fork_upper) {
  const Vec3 shoulder = rider.point(Vec3{0, info.shoulder_left.y, info.shoulder_left.z});
  const Vec3 bars = fork_upper.point(Vec3{0, info.grip_left.y, info.grip_left.z});
  const double amount = kTiltReach - length(shoulder - bars);
  return std::isfinite(amount) ? clamp01(amount) : 0.0;
}

BodyFrame rider_tilted(const BikeInfo &info, const BodyFrame &rider, double amount) {
  if (!(amount > kRiderTiltThreshold)) return rider;
  BodyFrame out = rider;
  const Vec3 x = rider.axis[0];
  const Vec3 up = normalise_or(rider.axis[1] + rider.axis[2] * (kTiltRate * amount), rider.axis[1]);
  const Vec3 back = cross(x, up);
  out.axis[1] = cross(back, x);
  out.axis[2] = back;
  // Turned about the left hip, not the body's centre.
  out.position = out.position + (rider.point(info.hip_left) - out.point(info.hip_left));
  return out;
}

// ---- [limbs] ------------------------------------------------------------------

namespace {

constexpr double kLimbReachLimit = 0.95; // share of the full length a limb stretches to

bool usable_length(double v) {
  return std::isfinite(v) && v > 0;
}

} // namespace

Vec3 limb_ik(Vec3 root, double a, Vec3 target, double b, Vec3 hint) {
  if (!usable_length(a)) a = usable_length(b) ? b : kLimbDefaultLength;
  if (!usable_length(b)) b = a;
  const Vec3 d = target - root;
  // A target on the root gives no direction: the limb folds downwards.
  const Vec3 u = normalise_or(d, Vec3{0, -1, 0});
  const double reach_max = kLimbReachLimit * (a + b);
  const double reach_min = std::min(std::fabs(a - b) + kLimbReachMargin, reach_max);
  const double L = std::clamp(length(d), reach_min, reach_max);
  const double k = (a * a + L * L - b * b) / (2 * L);
  const Vec3 h = hint - root;
  const Vec3 side = normalise_or(h - u * dot(h, u), any_perpendicular(u));
  return root + u * k + side * std::sqrt(std::max(a * a - k * k, 0.0));
}

BoneBasis bone_form1(Vec3 a, Vec3 r) {
  BoneBasis f;
  f.x = normalise_or(a, Vec3{1, 0, 0});
  f.y = normalise_or(cross(r, f.x), any_perpendicular(f.x));
  f.z = cross(f.x, f.y);
  return f;
}

BoneBasis bone_form2(Vec3 a, Vec3 r) {
  BoneBasis f;
  f.y = normalise_or(a, Vec3{0, 1, 0});
  f.z = normalise_or(cross(r, f.y), any_perpendicular(f.y));
  f.x = cross(f.y, f.z);
  return f;
}

BoneBasis bone_form3(Vec3 a, Vec3 r) {
  BoneBasis f;
  f.x = normalise_or(a, Vec3{1, 0, 0});
  f.z = normalise_or(cross(f.x, r), any_perpendicular(f.x));
  f.y = cross(f.z, f.x);
  return f;
}

// ---- [pose] -------------------------------------------------------------------

namespace {

// Elbow hints: beside and below the shoulder, 2 ft behind it, pushed out past
// the grips; the lower shoulder's elbow drops further, and the throttle hand's
// elbow drops a little with the throttle.
constexpr double kElbowOut = 0.5, kElbowBack = 2, kElbowDropLeft = 1, kElbowDropRight = 0.9;
constexpr double kElbowDropPerShoulder = 1.5, kElbowDropPerThrottle = 0.125;
// Knee hints: beside the hip and 2 ft ahead of it.
constexpr double kKneeOut = 0.5, kKneeAhead = 2;
// Below this |n|^2 a leg is too straight to say which way its knee bends.
constexpr double kLegBendMin = 0.001;

void set_bone(RiderPose &p, int k, Vec3 at, const BoneBasis &f) {
  vec3_store(at, &p.translations[k * 3]);
  vec3_store(f.x, &p.rotations[k * 9]);
  vec3_store(f.y, &p.rotations[k * 9 + 3]);
  vec3_store(f.z, &p.rotations[k * 9 + 6]);
}

void pose_arms(const BikeInfo &info, const RiderPoseInput &in, RiderPose &p) {
  const BodyFrame &rider = in.rider;
  const Vec3 sl = vec(info.shoulder_left), sr = vec(info.shoulder_right), hl = vec(info.hip_left);
  const Vec3 SL = rider.point(sl), SR = rider.point(sr);
  const Vec3 GL = in.fork_upper.point(info.grip_left), GR = in.fork_upper.point(info.grip_right);
  const Vec3 Gs = GR - GL;
  const double delta = (SR - SL).y;
  const Vec3 u = rider.dir(Vec3{0, sl.y - hl.y, sl.z - hl.z});
  const Vec3 hint_l = rider.point(Vec3{sl.x - kElbowOut,
                                       sl.y - (kElbowDropPerShoulder * std::max(delta, 0.0) + kElbowDropLeft),
                                       sl.z + kElbowBack}) -
                      Gs;
  const Vec3 hint_r =
      rider.point(Vec3{sr.x + kElbowOut,
                       sr.y - (kElbowDropPerThrottle * in.throttle +
                               kElbowDropPerShoulder * std::max(-delta, 0.0) + kElbowDropRight),
                       sr.z + kElbowBack}) +
      Gs;
  const Vec3 EL = limb_ik(SL, info.upper_arm, GL, info.forearm, hint_l);
  const Vec3 ER = limb_ik(SR, info.upper_arm, GR, info.forearm, hint_r);
  set_bone(p, kBoneLeftForearm, EL, bone_form1(EL - GL, -Gs));
  set_bone(p, kBoneRightForearm, ER, bone_form1(GR - ER, Gs));
  set_bone(p, kBoneLeftUpperArm, SL, bone_form3(SL - EL, u));
  set_bone(p, kBoneRightUpperArm, SR, bone_form3(ER - SR, u));
  p.shoulder[0] = SL, p.shoulder[1] = SR;
  p.elbow[0] = EL, p.elbow[1] = ER;
  p.grip[0] = GL, p.grip[1] = GR;
}

// The shin's reference: the hip span, turned toward the leg's own bend as
// the foot's weight (how far it left the peg) grows.
Vec3 shin_reference(Vec3 hip, Vec3 knee, Vec3 foot, Vec3 span, double weight) {
  const Vec3 n = cross(hip - knee, foot - knee);
  if (!(length_squared(n) >= kLegBendMin)) return span;
  return span + (n - span) * weight;
}

void pose_legs(const BikeInfo &info, const RiderPoseInput &in, RiderPose &p) {
  const BodyFrame &rider = in.rider;
  const Vec3 hl = vec(info.hip_left), hr = vec(info.hip_right);
  const Vec3 HL = rider.point(hl), HR = rider.point(hr), S = HR - HL;
  const Vec3 FL = vec3(in.feet.left), FR = vec3(in.feet.right);
  const Vec3 KL =
      limb_ik(HL, info.thigh, FL, info.shin, rider.point(Vec3{hl.x - kKneeOut, hl.y, hl.z - kKneeAhead}));
  const Vec3 KR =
      limb_ik(HR, info.thigh, FR, info.shin, rider.point(Vec3{hr.x + kKneeOut, hr.y, hr.z - kKneeAhead}));
  set_bone(p, kBoneLeftThigh, HL, bone_form2(HL - KL, S));
  set_bone(p, kBoneRightThigh, HR, bone_form2(HR - KR, S));
  set_bone(p, kBoneLeftShin, KL, bone_form2(KL - FL, shin_reference(HL, KL, FL, S, in.feet.left_weight)));
  set_bone(p, kBoneRightShin, KR, bone_form2(KR - FR, shin_reference(HR, KR, FR, S, in.feet.right_weight)));
  p.hip[0] = HL, p.hip[1] = HR;
  p.knee[0] = KL, p.knee[1] = KR;
  p.foot[0] = FL, p.foot[1] = FR;
}

void pose_torso(const BikeInfo &info, const BodyFrame &rider, RiderPose &p) {
  const Vec3 P = rider.point(Vec3{0, info.hip_left.y, info.hip_left.z});
  const Vec3 C = rider.point(Vec3{0, info.shoulder_left.y, info.shoulder_left.z});
  BoneBasis f;
  f.x = rider.axis[0];
  f.y = normalise_or(C - P, rider.axis[1]);
  f.z = cross(f.x, f.y);
  set_bone(p, kBoneTorso, P, f);
}

} // namespace

RiderPose rider_pose(const BikeInfo &info, const RiderPoseInput &input) {
  RiderPose p;
  const RiderBindPose &bind = info.bind_pose ? *info.bind_pose : rider_bind_pose;
  for (int k = 0; k < kRiderBindBones; k++)
    vec3_store(vec(bind.centre[k]), &p.centres[k * 3]);
  pose_arms(info, input, p);
  pose_legs(info, input, p);
  pose_torso(info, input.rider, p);
  return p;
}

// ---- [head] -------------------------------------------------------------------

namespace {

// Below 32 ft/s the look direction blends toward straight ahead.
constexpr double kHeadBlendSpeedSquared = 1024, kHeadBlendSpeed = 32;
// The head looks down toward the ground ahead: lift by horizontal length h.
constexpr double kLiftReach = 60, kLiftCurve = 0.0058333334, kLiftSlope = 0.25;
// Neck limits: up within 0.5 of the neck's rest, the look within 0.75.
constexpr double kNeckUpReach = 0.5, kNeckLookReach = 0.75;
constexpr double kNeckSquash = 3; // the look's nod component is worked on tripled

// p pulled to within reach of centre.
Vec3 pull_within(Vec3 p, Vec3 centre, double reach) {
  const double l = length(p - centre);
  if (!(l > reach)) return p;
  return centre + (p - centre) * (reach / l);
}

} // namespace

HeadPose rider_head_pose(const BikeInfo &info, const BodyFrame &rider) {
  const Vec3 y = rider.axis[1], z = rider.axis[2];
  Vec3 v = rider.velocity;
  if (!is_finite(v)) v = Vec3{};
  // Going backwards does not turn the head round.
  const double back = dot(v, z);
  if (back >= 0) v = v - z * back;
  Vec3 d = z - v;
  const double dl2 = length_squared(d);
  if (dl2 < kHeadBlendSpeedSquared) {
    const double s = std::sqrt(dl2) / kHeadBlendSpeed;
    d.x = z.x + (d.x - z.x) * s;
    d.z = z.z + (d.z - z.z) * s;
  }
  const double h = std::hypot(d.x, d.z);
  const double lift = std::max((kLiftReach - h) * h * kLiftCurve, 0.0) + kLiftSlope * h;
  const Vec3 look = normalise_or(Vec3{d.x, lift, d.z}, z);

  const double rest_norm = 1 / std::sqrt(3.25);
  const Vec3 N1 = (y * 1.5 - z) * rest_norm, N2 = (y * 1.5 + z) * rest_norm;
  const Vec3 U = pull_within(Vec3{0, 1, 0}, N1, kNeckUpReach);
  Vec3 B = look + N1 * ((kNeckSquash - 1) * dot(look, N1));
  B = pull_within(B, N2, kNeckLookReach);
  B = B - N1 * (dot(B, N1) * (1 - 1 / kNeckSquash));

  HeadPose out;
  out.position = rider.point(info.head_point);
  out.axis[2] = normalise_or(B, z);
  out.axis[0] = normalise_or(cross(U, out.axis[2]), any_perpendicular(out.axis[2]));
  out.axis[1] = cross(out.axis[2], out.axis[0]);
  return out;
}
