// The rider's pose without GL: the two-bone limb solution and its degenerate
// inputs, the bone bases, the lean back close to the bars, the nine bones of
// a catalogue bike at rest (hands and feet of the skinned model land on the
// grips and pegs) and the head's look.
#include "render/rider_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bike/bike_info.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Vec3 bv(const BikeVec3 &v) {
  return Vec3{v.x, v.y, v.z};
}

void expect_near(Vec3 a, Vec3 b, double tol, const char *what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

// tol: 1e-9 for doubles, 1e-6 for the pose's floats.
void expect_orthonormal(const Vec3 axis[3], const char *what, double tol = 1e-9) {
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(is_finite(axis[i])) << what;
    EXPECT_NEAR(length(axis[i]), 1, tol) << what << " axis " << i;
    for (int j = i + 1; j < 3; j++)
      EXPECT_NEAR(dot(axis[i], axis[j]), 0, tol) << what << " axes " << i << ", " << j;
  }
  // Right-handed: z = x cross y.
  expect_near(cross(axis[0], axis[1]), axis[2], tol, what);
}

// ---- Limbs ------------------------------------------------------------------------

TEST(LimbIk, JointForReachableAndOutOfReachTargets) {
  struct Case {
    const char *name;
    Vec3 root;
    double a;
    Vec3 target;
    double b;
    Vec3 hint;
    Vec3 joint;
  };
  const double s = std::sqrt(1 - 0.95 * 0.95);
  const Case cases[] = {
      // 3-4-5 triangle on the hint's side.
      {"right triangle", {0, 0, 0}, 3, {5, 0, 0}, 4, {0, 1, 0}, {1.8, 2.4, 0}},
      {"hint below", {0, 0, 0}, 3, {5, 0, 0}, 4, {2, -7, 0}, {1.8, -2.4, 0}},
      {"hint off the plane", {0, 0, 0}, 1, {1.2, 0, 0}, 1, {0.3, 0, -2}, {0.6, 0, -0.8}},
      {"moved root", {1, 2, 3}, 1, {2.2, 2, 3}, 1, {1, 5, 3}, {1.6, 2.8, 3}},
      // Farther than 0.95 of the length: where a target at 1.9 on the same line would put it.
      {"out of reach", {0, 0, 0}, 1, {5, 0, 0}, 1, {0, 1, 0}, {0.95, s, 0}},
      {"exactly at the limit", {0, 0, 0}, 1, {1.9, 0, 0}, 1, {0, 1, 0}, {0.95, s, 0}},
  };
  for (const Case &c : cases) {
    const Vec3 j = limb_ik(c.root, c.a, c.target, c.b, c.hint);
    expect_near(j, c.joint, 1e-9, c.name);
  }
}

// Degenerate limbs never give NaN: zero or broken lengths take defaults, a
// target on the root or closer than |a - b| keeps a reach of at least
// |a - b| + margin, and a hint on the limb's line still picks a side.
TEST(LimbIk, DegenerateInputsStayFinite) {
  struct Case {
    const char *name;
    Vec3 root;
    double a;
    Vec3 target;
    double b;
    Vec3 hint;
    double used_a; // the first length the joint must keep from the root
  };
  const Case cases[] = {
      {"target on the root", {1, 1, 1}, 1, {1, 1, 1}, 1, {1, 2, 1}, 1},
      {"equal lengths, target on the root", {0, 0, 0}, 0.9, {0, 0, 0}, 0.9, {0, 0, 1}, 0.9},
      {"target nearer than the difference", {0, 0, 0}, 2, {0.5, 0, 0}, 0.5, {0, 1, 0}, 2},
      {"first length zero", {0, 0, 0}, 0, {1, 0, 0}, 1, {0, 1, 0}, 1},
      {"second length zero", {0, 0, 0}, 1, {1, 0, 0}, 0, {0, 1, 0}, 1},
      {"both lengths zero", {0, 0, 0}, 0, {0.5, 0, 0}, 0, {0, 1, 0}, kLimbDefaultLength},
      {"negative length", {0, 0, 0}, -1, {1, 0, 0}, 1.2, {0, 1, 0}, 1.2},
      {"NaN length", {0, 0, 0}, kNaN, {1, 0, 0}, 1, {0, 1, 0}, 1},
      {"infinite length", {0, 0, 0}, 1, {1, 0, 0}, kInf, {0, 1, 0}, 1},
      {"hint on the line", {0, 0, 0}, 1, {1.5, 0, 0}, 1, {3, 0, 0}, 1},
      {"hint on the root", {0, 0, 0}, 1, {1.5, 0, 0}, 1, {0, 0, 0}, 1},
      {"tiny target distance", {0, 0, 0}, 1, {1e-300, 0, 0}, 1, {0, 1, 0}, 1},
  };
  for (const Case &c : cases) {
    const Vec3 j = limb_ik(c.root, c.a, c.target, c.b, c.hint);
    ASSERT_TRUE(is_finite(j)) << c.name;
    EXPECT_NEAR(length(j - c.root), c.used_a, 1e-6) << c.name;
  }
  // A folded limb bends to the hint's side, not through the target.
  const Vec3 j = limb_ik({0, 0, 0}, 2, {0.5, 0, 0}, 0.5, {0, 1, 0});
  EXPECT_GT(j.y, 0);
}

TEST(BoneForms, OrthonormalWithTheAxisWhereEachFormPutsIt) {
  struct Case {
    const char *name;
    Vec3 a, r;
  };
  const Case cases[] = {
      {"plain", {1, 2, 0.5}, {0, 0, 1}},   {"reference along the axis", {0, 3, 0}, {0, 1, 0}},
      {"zero axis", {0, 0, 0}, {1, 0, 0}}, {"zero reference", {1, 1, 1}, {0, 0, 0}},
      {"both zero", {0, 0, 0}, {0, 0, 0}}, {"NaN axis", {kNaN, 0, 0}, {0, 1, 0}},
  };
  for (const Case &c : cases) {
    const BoneBasis f1 = bone_form1(c.a, c.r), f2 = bone_form2(c.a, c.r), f3 = bone_form3(c.a, c.r);
    for (const BoneBasis *f : {&f1, &f2, &f3}) {
      const Vec3 axes[3] = {f->x, f->y, f->z};
      expect_orthonormal(axes, c.name);
    }
  }
  // Plain inputs: the axis along a, the second axis across the reference.
  const Vec3 a{1, 2, 0.5}, r{0, 0, 1}, ua = a * (1 / length(a));
  expect_near(bone_form1(a, r).x, ua, 1e-12, "form 1 x");
  EXPECT_NEAR(dot(bone_form1(a, r).y, r), 0, 1e-12);
  expect_near(bone_form2(a, r).y, ua, 1e-12, "form 2 y");
  EXPECT_NEAR(dot(bone_form2(a, r).z, r), 0, 1e-12);
  expect_near(bone_form3(a, r).x, ua, 1e-12, "form 3 x");
  EXPECT_NEAR(dot(bone_form3(a, r).z, r), 0, 1e-12);
  // Form 3's y leans toward the reference.
  EXPECT_GT(dot(bone_form3(a, r).y, r), 0);
}

// ---- A catalogue bike -----------------------------------------------------------

class RiderPoseTest : public ::testing::Test {
protected:
  const BikeInfo *info = bike_info_find("crf450(2013)");

  // The bodies at rest, feet on the pegs.
  RiderPoseInput at_rest() const {
    RiderPoseInput in;
    in.rider.position = bv(info->rider_pos);
    in.fork_upper.position = bv(info->fork_upper_pos);
    in.frame.position = bv(info->frame_pos);
    feet_on_pegs(in);
    return in;
  }
  void feet_on_pegs(RiderPoseInput &in) const {
    vec3_store(in.frame.point(info->peg_left), in.feet.left);
    vec3_store(in.frame.point(info->peg_right), in.feet.right);
    in.feet.left_weight = in.feet.right_weight = 0;
  }

  // Where the skinned model puts a point of its bind pose that bone k carries.
  static Vec3 skinned(const RiderPose &p, int k, Vec3 bind_point) {
    const Vec3 c = vec3(&p.centres[k * 3]), o = vec3(&p.translations[k * 3]);
    const Vec3 d = bind_point - c;
    return o + vec3(&p.rotations[k * 9]) * d.x + vec3(&p.rotations[k * 9 + 3]) * d.y +
           vec3(&p.rotations[k * 9 + 6]) * d.z;
  }
  // The model's hands and feet: the forearm and shin ends of the bind pose.
  Vec3 hand(const RiderPose &p, int side) const {
    const BikeVec3 &e = info->bind_pose->centre[kBoneLeftForearm + side];
    return skinned(p, kBoneLeftForearm + side, {e.x + (side ? 1 : -1) * info->forearm, e.y, e.z});
  }
  Vec3 foot(const RiderPose &p, int side) const {
    const BikeVec3 &k = info->bind_pose->centre[kBoneLeftShin + side];
    return skinned(p, kBoneLeftShin + side, {k.x, k.y - info->shin, k.z});
  }
};

TEST_F(RiderPoseTest, HandsOnTheGripsAndFeetOnThePegs) {
  ASSERT_NE(info, nullptr);
  // At rest, and with the whole bike turned and leaned (a rotation about a
  // slanted axis), the skinned hands meet the grips and the feet the pegs.
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "at rest");
    RiderPoseInput in = at_rest();
    if (turned) {
      // Rotation by 0.7 rad about the unit axis (0.3, 0.9, 0.3) / |...|, about the origin.
      const Vec3 u = Vec3{0.3, 0.9, 0.3} * (1 / std::sqrt(0.99));
      const double c = std::cos(0.7), s = std::sin(0.7);
      auto rot = [&](Vec3 v) { return v * c + cross(u, v) * s + u * (dot(u, v) * (1 - c)); };
      for (BodyFrame *b : {&in.rider, &in.fork_upper, &in.frame}) {
        b->position = rot(b->position);
        for (Vec3 &axis : b->axis)
          axis = rot(axis);
      }
      feet_on_pegs(in);
    }
    const RiderPose p = rider_pose(*info, in);
    for (int side = 0; side < 2; side++) {
      expect_near(hand(p, side), p.grip[side], 1e-5, side ? "right hand" : "left hand");
      expect_near(foot(p, side), vec3(side ? in.feet.right : in.feet.left), 1e-5,
                  side ? "right foot" : "left foot");
      // Upper arms and thighs leave the shoulders and hips at their lengths.
      EXPECT_NEAR(length(p.elbow[side] - p.shoulder[side]), info->upper_arm, 1e-5);
      EXPECT_NEAR(length(p.knee[side] - p.hip[side]), info->thigh, 1e-5);
    }
    // Elbows out and behind the grips, knees ahead of the hips and out.
    const Vec3 x = in.rider.axis[0], z = in.rider.axis[2];
    EXPECT_LT(dot(p.elbow[0] - p.grip[0], x), 0.2);
    EXPECT_GT(dot(p.elbow[1] - p.grip[1], x), -0.2);
    EXPECT_GT(dot(p.elbow[0] - p.grip[0], z), 0);
    EXPECT_LT(dot(p.knee[0] - p.hip[0], z), 0);
    EXPECT_LT(dot(p.knee[0] - p.hip[0], x), dot(p.knee[1] - p.hip[1], x));
    for (int k = 0; k < kRiderBindBones; k++) {
      const Vec3 axes[3] = {vec3(&p.rotations[k * 9]), vec3(&p.rotations[k * 9 + 3]),
                            vec3(&p.rotations[k * 9 + 6])};
      expect_orthonormal(axes, "bone", 1e-6);
    }
  }
}

// With both feet on the pegs (weights 0) the shins are turned by the hip span;
// a foot put down with weight 1 turns its shin by its own leg's bend.
TEST_F(RiderPoseTest, ShinReferenceFollowsTheFootWeight) {
  ASSERT_NE(info, nullptr);
  RiderPoseInput in = at_rest();
  const RiderPose p = rider_pose(*info, in);
  const Vec3 span = p.hip[1] - p.hip[0];
  for (int side = 0; side < 2; side++) {
    const Vec3 z = vec3(&p.rotations[(kBoneLeftShin + side) * 9 + 6]);
    const Vec3 y = vec3(&p.rotations[(kBoneLeftShin + side) * 9 + 3]);
    expect_near(z, normalise_or(cross(span, y), {}), 1e-6, "shin z from the hip span");
  }
  // The left foot put down ahead, outside and within reach, fully weighted.
  const Vec3 down = p.hip[0] + Vec3{-0.5, -2.0, -0.8};
  vec3_store(down, in.feet.left);
  in.feet.left_weight = 1;
  const RiderPose q = rider_pose(*info, in);
  const Vec3 n = cross(q.hip[0] - q.knee[0], q.foot[0] - q.knee[0]);
  ASSERT_GE(length_squared(n), 0.001);
  const Vec3 y = vec3(&q.rotations[kBoneLeftShin * 9 + 3]), z = vec3(&q.rotations[kBoneLeftShin * 9 + 6]);
  expect_near(z, normalise_or(cross(n, y), {}), 1e-6, "shin z from the leg's bend");
  expect_near(foot(q, 0), down, 1e-5, "foot put down");
}

// ---- Lean back ---------------------------------------------------------------------

TEST_F(RiderPoseTest, ShouldersOneFootFromTheBarsLeanBackAQuarter) {
  ASSERT_NE(info, nullptr);
  BodyFrame rider, fork;
  rider.position = {2, 3, 4};
  const Vec3 A = rider.point(Vec3{0, info->shoulder_left.y, info->shoulder_left.z});
  // The bars' point 1 ft ahead of the shoulder point.
  fork.position = A + Vec3{0, 0, -1} - Vec3{0, info->grip_left.y, info->grip_left.z};
  const double beta = rider_tilt_amount(*info, rider, fork);
  EXPECT_NEAR(beta, 0.25, 1e-6);

  const BodyFrame t = rider_tilted(*info, rider, beta);
  expect_orthonormal(t.axis, "tilted");
  // Up leaned toward the back by atan(0.375 * 0.25) about the unchanged x axis.
  expect_near(t.axis[0], rider.axis[0], 1e-12, "x axis");
  EXPECT_NEAR(std::atan2(t.axis[1].z, t.axis[1].y), std::atan(0.09375), 1e-6);
  // The left hip stays where it was.
  expect_near(t.point(info->hip_left), rider.point(info->hip_left), 1e-9, "left hip");

  // Far from the bars, and just under the threshold: no lean.
  struct Case {
    double gap; // feet between the two points
    double amount;
  };
  for (const Case &c : {Case{1.5, 0}, Case{1.25, 0}, Case{1.25 - 1.0 / 64, 1.0 / 64}, Case{0, 1}}) {
    BodyFrame f = fork;
    f.position = A + Vec3{0, 0, -c.gap} - Vec3{0, info->grip_left.y, info->grip_left.z};
    EXPECT_NEAR(rider_tilt_amount(*info, rider, f), c.amount, 1e-6) << c.gap;
  }
  const BodyFrame same = rider_tilted(*info, rider, 1.0 / 64);
  expect_near(same.axis[1], rider.axis[1], 0, "below the threshold");
  expect_near(same.position, rider.position, 0, "below the threshold");
}

// ---- Head ----------------------------------------------------------------------------

// The head's forward direction (minus its z axis) for a rider body at rest
// orientation moving with velocity v.
Vec3 head_forward(const BikeInfo &info, Vec3 velocity, const BodyFrame *body = nullptr) {
  BodyFrame rider = body ? *body : BodyFrame{};
  rider.velocity = velocity;
  const HeadPose h = rider_head_pose(info, rider);
  expect_orthonormal(h.axis, "head");
  return -h.axis[2];
}

TEST_F(RiderPoseTest, HeadLooksWhereTheRiderGoes) {
  ASSERT_NE(info, nullptr);
  BodyFrame rider;
  rider.position = {10, 1, -5};
  expect_near(rider_head_pose(*info, rider).position, rider.point(info->head_point), 1e-12, "head point");

  // At rest and going straight: ahead (-z) and a little down.
  const Vec3 still = head_forward(*info, {});
  EXPECT_LT(still.z, -0.5);
  EXPECT_NEAR(still.x, 0, 1e-12);
  EXPECT_LT(still.y, 0);
  // Backing up does not turn the head round.
  expect_near(head_forward(*info, {0, 0, 20}), still, 1e-12, "backing up");
  // Moving left or right: the head turns that way, symmetrically, and stays
  // within the neck's reach of straight ahead.
  const Vec3 left = head_forward(*info, {-40, 0, -10}), right = head_forward(*info, {40, 0, -10});
  EXPECT_LT(left.x, -0.1);
  EXPECT_NEAR(right.x, -left.x, 1e-12);
  EXPECT_LT(left.z, 0);
  // The faster the sideways motion, the further it turns, up to the limit.
  const Vec3 hard = head_forward(*info, {-400, 0, -10});
  EXPECT_LE(hard.x, left.x + 1e-12);
  EXPECT_GT(hard.x, -1);

  // A rider lying on his back (z up) with no motion: still a proper basis.
  BodyFrame lying;
  lying.axis[1] = {0, 0, -1};
  lying.axis[2] = {0, 1, 0};
  head_forward(*info, {}, &lying);
  head_forward(*info, {kNaN, 0, 0}, &lying);
}

} // namespace
