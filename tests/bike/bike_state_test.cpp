// The packed bike state and bikes driven from recorded states: what each
// byte stands for, a pose surviving the trip through 39 bytes, ghosts placed
// and moving at the recorded speed, and the capped pull of present bikes.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike_state.h"
#include "bike_sim_fixture.h"

namespace {

class BikeState : public bike_fixture::BikeSim {
protected:
  StateSpace space() const { return StateSpace{terrain->extent, terrain->base_height}; }

  static Vec3 pos(const Bike *b, int body) {
    const dReal *p = dBodyGetPosition(b->body[body]);
    return Vec3{p[0], p[1], p[2]};
  }

  // A state of a bike at rest at (x, y, z) facing 0, with the given drive byte.
  PackedState resting_state(double x, double y, double z, uint8_t drive = 0) {
    Bike *b = add_bike(64, 64);
    bike_translate(b, x - pos(b, kBikeFrame).x, y - pos(b, kBikeFrame).y, z - pos(b, kBikeFrame).z);
    PackedState s;
    state_pack(b, space(), &s);
    s.b[kStateDrive] = drive;
    return s;
  }
};

// A bike leaning and turned, its steering, suspension and rider moved: the
// state put on a second bike gives every body back within the precision of
// the fields (the frame to a few millionths of the field, the parts to the
// 1/255 steps of the joint angles).
TEST_F(BikeState, PoseSurvivesPacking) {
  struct Case {
    double ax, ay, az, angle; // the whole bike turned about an axis
  } cases[] = {{0, 1, 0, 0}, {0, 1, 0, 1.0}, {0.3, 1, 0.2, -2.5}, {0.1, 0.2, 1, 1.2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.angle);
    Bike *a = bike_create(&world, "crf450(2013)", int(bikes.size()));
    bikes.push_back(a);
    bike_rotate(a, c.ax, c.ay, c.az, c.angle);
    bike_translate(a, 60, 8, 70);
    const dReal *r = dBodyGetPosition(a->body[kBikeRider]);
    dBodySetPosition(a->body[kBikeRider], r[0] + 0.4, r[1] - 0.2, r[2] + 0.3);
    PackedState s;
    state_pack(a, space(), &s);
    EXPECT_EQ(s.b[kStateSwingarm] & 1, 0) << "reserved bit";
    EXPECT_EQ(s.b[kStateFork] & 1, 0) << "reserved bit";

    Bike *g = add_bike(10, 10);
    bike_set_presence(g, 0);
    bike_pose_from_state(g, s.b, 6, space());
    const double field = terrain->extent / 16777215.0;
    EXPECT_NEAR(length(pos(g, kBikeFrame) - pos(a, kBikeFrame)), 0, 2 * field);
    EXPECT_NEAR(length(pos(g, kBikeRider) - pos(a, kBikeRider)), 0, 1e-3);
    for (int body : {kBikeFrontWheel, kBikeRearWheel, kBikeForkUpper, kBikeForkLower, kBikeSwingarm})
      EXPECT_NEAR(length(pos(g, body) - pos(a, body)), 0, 0.05) << "body " << body;
    const dReal *qa = dBodyGetQuaternion(a->body[kBikeFrame]), *qg = dBodyGetQuaternion(g->body[kBikeFrame]);
    const double dot4 = qa[0] * qg[0] + qa[1] * qg[1] + qa[2] * qg[2] + qa[3] * qg[3];
    EXPECT_NEAR(std::fabs(dot4), 1, 1e-6);
  }
}

// The byte ends of the angle fields decode to the ends of their ranges.
TEST_F(BikeState, FieldEndsDecodeToRangeEnds) {
  Bike *b = add_bike();
  const BikeInfo &info = b->info;
  struct Case {
    int offset;
    uint8_t byte;
    double DecodedState::*field;
    double want;
  } cases[] = {
      {kStateSteer, 0, &DecodedState::steer, -M_PI / 4},
      {kStateSteer, 255, &DecodedState::steer, M_PI / 4},
      {kStateSwingarm, 255, &DecodedState::swingarm, 0},
      {kStateSwingarm, 0, &DecodedState::swingarm, -info.swingarm_travel},
      {kStateFork, 255, &DecodedState::fork, 0},
      {kStateFork, 0, &DecodedState::fork, -info.fork_travel},
  };
  for (const Case &c : cases) {
    PackedState s;
    s.b[c.offset] = c.byte;
    const DecodedState d = state_decode(s.b, 6, info, space());
    EXPECT_NEAR(d.*c.field, c.want, 1e-9) << "byte " << c.offset << " = " << int(c.byte);
  }
  // Wheel angles and engine speed.
  PackedState s;
  s.b[kStateFrontWheel] = 0;
  s.b[kStateRearWheel] = 255;
  state_set_field(s.b, kStateEngine, 2, 65535);
  const DecodedState d = state_decode(s.b, 6, info, space());
  EXPECT_NEAR(d.wheel_angle[0], -M_PI, 1e-9);
  EXPECT_NEAR(d.wheel_angle[1], M_PI, 1e-9);
  EXPECT_NEAR(d.rpm, 32768, 1e-9);
}

// Drive bytes: a fall with its time left, a remount, and a gear the bike
// does not have.
TEST_F(BikeState, DriveByteSetsCrashGearAndThrottle) {
  const PackedState crash = resting_state(60, 1, 60, 0x37);
  Bike *g = add_bike(20, 20, "crf450(2013)"); // five gears
  bike_set_presence(g, 0);
  bike_pose_from_state(g, crash.b, 6, space());
  EXPECT_EQ(g->crash_timer, 26); // floor(3 * 127 / 15) + 1
  EXPECT_EQ(g->controls.throttle, 0);
  EXPECT_EQ(dJointGetBody(g->joint[kBikeRiderMount], 0), nullptr) << "the rider fell off";

  const PackedState ride = resting_state(60, 1, 60, 0xF5);
  bike_pose_from_state(g, ride.b, 6, space());
  EXPECT_EQ(g->crash_timer, 0);
  EXPECT_EQ(g->controls.gear, 4) << "sixth gear on a five-speed bike";
  EXPECT_FLOAT_EQ(g->controls.throttle, 1);
  EXPECT_EQ(dJointGetBody(g->joint[kBikeRiderMount], 0), g->body[kBikeRider]) << "remounted";

  // Packing writes the crash time back in fifteenths.
  g->crash_timer = 512;
  PackedState again;
  state_pack(g, space(), &again);
  EXPECT_EQ(again.b[kStateDrive], 7 | (15 << 4));
}

// A ghost moves at the speed its two stored states show, and is lifted out
// of the ground when its rear wheel sinks in.
TEST_F(BikeState, GhostTakesRecordedSpeedAndStaysOnTheGround) {
  const PackedState a = resting_state(50, 2, 50), b = resting_state(52, 2, 50);
  Bike *g = add_bike(20, 20);
  bike_set_presence(g, 0);
  bike_apply_states(g, a.b, a.b, b.b, 4, 6, space());
  const dReal *v = dBodyGetLinearVel(g->body[kBikeFrame]);
  EXPECT_NEAR(v[0], 2 / (4.0 / 128), 1e-3); // 64 ft/s
  EXPECT_NEAR(v[2], 0, 1e-3);

  // The field is flat at 0: put the rear wheel's ring 0.1 ft below it.
  const double ring = g->wheel[1].ring_radius;
  const PackedState probe = resting_state(50, 5, 50);
  Bike *p = add_bike(30, 30);
  bike_set_presence(p, 0);
  bike_pose_from_state(p, probe.b, 6, space());
  const double bottom = pos(p, kBikeRearWheel).y - ring;
  const PackedState sunk = resting_state(50, 5 - bottom - 0.1, 50);
  bike_apply_states(g, sunk.b, sunk.b, sunk.b, 1, 6, space());
  EXPECT_NEAR(pos(g, kBikeRearWheel).y - ring, 0, 2e-4);
}

// A present bike is pulled with a stiffness that grows as it comes near, the
// pull capped, and not at all just after it touched another bike.
TEST_F(BikeState, PresentBikeIsPulledWithCappedForce) {
  const PackedState target = resting_state(60, 1, 64);
  struct Case {
    float presence;
    double offset_x; // feet the bike stands from the target
    int contact_ago; // frames since its first bike contact, -1 = none
    double force;    // lbf expected on the frame
  } cases[] = {
      {0.9f, 0.5, -1, 400 * 0.5},
      {0.2f, 0.01, -1, 50000 * 0.01},
      {0.2f, 5, -1, 1000},
      {0.2f, 5, 10, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.presence);
    Bike *b = add_bike(64, 64);
    const Vec3 p = pos(b, kBikeFrame);
    const DecodedState d = state_decode(target.b, 6, b->info, space());
    bike_translate(b, d.position.x - c.offset_x - p.x, d.position.y - p.y, d.position.z - p.z);
    bike_set_presence(b, c.presence);
    world.race_frame = 1000;
    b->first_bike_contact_frame = c.contact_ago < 0 ? -1 : 1000 - c.contact_ago;
    for (dBodyID body : b->body)
      dBodySetForce(body, 0, 0, 0);
    bike_apply_states(b, target.b, target.b, target.b, 1, 6, space());
    const dReal *f = dBodyGetForce(b->body[kBikeFrame]);
    EXPECT_NEAR(std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]), c.force, 1.0);
  }
}

// The angular velocity that turns one orientation into another in a step.
TEST(RotationVelocity, AxisTimesAngleOverStep) {
  const Quat id{}, quarter = quat_axis_angle(Vec3{0, 1, 0}, M_PI / 2);
  const Vec3 w = rotation_velocity(id, quarter);
  EXPECT_NEAR(w.y, M_PI / 2 * 128, 1e-6);
  EXPECT_NEAR(w.x, 0, 1e-9);
  EXPECT_NEAR(length(rotation_velocity(quarter, quarter)), 0, 1e-9);
  const Quat negated{-quarter.w, -quarter.x, -quarter.y, -quarter.z};
  EXPECT_NEAR(length(rotation_velocity(quarter, negated)), 0, 1e-6) << "q and -q are one orientation";
}

} // namespace
