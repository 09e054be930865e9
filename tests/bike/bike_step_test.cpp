// The per-tick bike model on a flat field: settling at rest, the engine and
// drivetrain, brakes, the crash tests and the crashed rider's return, the
// knockout table, the non-finite guard, lean angles, presence and shifting.
#include <cmath>

#include "bike_sim_fixture.h"

namespace {

using bike_fixture::BikeSim;

// Gives every body of the bike the same linear velocity and no spin, so the parts move together
// and nothing between them stretches a joint. CrashThresholds uses it for the whole-bike jolt and
// then sets the rider's velocity apart.
void set_all_velocities(Bike *b, double vx, double vy, double vz) {
  for (dBodyID body : b->body) {
    dBodySetLinearVel(body, vx, vy, vz);
    dBodySetAngularVel(body, 0, 0, 0);
  }
}

// Straight-line distance from a saved frame position, given as x, y, z in `from`, to where the
// frame is now. The tests use it to catch slow creep of a bike that should stand still.
double distance_moved(const double *from, const Bike *b) {
  const dReal *p = dBodyGetPosition(b->body[kBikeFrame]);
  return std::sqrt((p[0] - from[0]) * (p[0] - from[0]) + (p[1] - from[1]) * (p[1] - from[1]) +
                   (p[2] - from[2]) * (p[2] - from[2]));
}

TEST_F(BikeSim, BikeAtRestSettlesOnItsSuspensionAndStaysStill) {
  Bike *b = add_bike();
  run(256);
  const double fork = dJointGetSliderPosition(b->joint[kBikeForkSlider]);
  const double shock = dJointGetHingeAngle(b->joint[kBikeSwingarmJoint]);
  EXPECT_LT(fork, -0.05);
  EXPECT_GT(fork, -b->info.fork_travel + 0.05);
  EXPECT_LT(shock, -0.02);
  EXPECT_GT(shock, -b->info.swingarm_travel + 0.02);
  EXPECT_GT(b->wheel[0].depth, 0);
  EXPECT_GT(b->wheel[1].depth, 0);

  // The settled frame position is the reference for the ten-second creep check that follows, which
  // runs 128 * 10 ticks.
  double at[3];
  for (int k = 0; k < 3; k++)
    at[k] = dBodyGetPosition(b->body[kBikeFrame])[k];
  run(128 * 10);
  EXPECT_LT(distance_moved(at, b), 0.02) << "no creep over 10 s";
  EXPECT_LT(frame_speed(b), 0.01);
  EXPECT_EQ(b->crash_timer, 0);
  EXPECT_NEAR(bike_lean_angle(b->body[kBikeFrame]), 0, 1e-6);
  // A turned bike stands just as still: the mount geometry follows the frame.
  Bike *c = add_bike(30, 30, "kx125", 1.0);
  // The second bike, a kx125 turned by 1 radian about the vertical, gets its own two seconds to
  // settle before its creep is measured. The first bike keeps ticking alongside it.
  run(256);
  for (int k = 0; k < 3; k++)
    at[k] = dBodyGetPosition(c->body[kBikeFrame])[k];
  run(256);
  EXPECT_LT(distance_moved(at, c), 0.01);
  EXPECT_EQ(c->crash_timer, 0);
}

// With the clutch at 0 and full throttle the engine spins free. After three seconds (384 ticks)
// its speed must rest near 12000 rpm, where the crf450(2013) open curve in the catalogue reaches
// 0: entry 24 at 500 rpm per entry.
TEST_F(BikeSim, FreeRevvingEngineSettlesWhereTheOpenCurveReachesZero) {
  Bike *b = add_bike();
  run(128);
  for (int t = 0; t < 128 * 3; t++) {
    bike_set_clutch(b, 0);
    bike_set_throttle(b, 1);
    tick();
    // No drive with the clutch pulled: the drivetrain stays unwound.
    double U = b->drive_angle - dJointGetHingeAngle(b->joint[kBikeRearAxleJoint]);
    // Wrapping into [-pi, pi] removes whole turns, so U is how far the drive angle leads the rear
    // axle. It must equal exactly one tick of engine rotation through the gearing, which shows the
    // lead does not build up from tick to tick.
    U = std::remainder(U, 2 * M_PI);
    // Gear index 0 is used because a new bike starts in gear 0, as the shifting test below shows.
    const double R = b->info.gear_ratios[0] * b->info.primary_ratio * b->final_drive;
    EXPECT_NEAR(U, sim_step * b->engine_speed / R, 1e-6);
  }
  EXPECT_NEAR(bike_engine_rpm(b), 12000, 30);
  EXPECT_LT(frame_speed(b), 0.05);
}

TEST_F(BikeSim, ThrottleDrivesTheBikeForwardInAStraightLineAndTheFrontBrakeStopsIt) {
  // Starting at z = 110 leaves about 110 ft of the 128 ft field ahead, since forward is -z. In 192
  // ticks at 0.6 throttle the bike must cover more than 5 ft and pass 12 ft/s.
  Bike *b = add_bike(64, 110);
  run(128);
  const double x0 = frame_x(b), z0 = frame_z(b);
  for (int t = 0; t < 192; t++) {
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 0.6f);
    tick();
  }
  const double speed = bike_forward_speed(b);
  EXPECT_GT(speed, 12);
  EXPECT_LT(frame_z(b), z0 - 5) << "forward is -z";
  // Staying within 0.05 ft of the starting x shows the drive pushes straight ahead, with no pull
  // to either side.
  EXPECT_NEAR(frame_x(b), x0, 0.05);
  // 88 ft/s is 60 mph, so mph = ft/s * 60 / 88 = ft/s * 15 / 22. For example, 22 ft/s reads as 15
  // mph.
  EXPECT_NEAR(bike_speed_mph(b), speed * 15 / 22, 1e-9);
  EXPECT_GT(bike_engine_rpm(b), 3000);
  EXPECT_EQ(b->crash_timer, 0);

  // Two seconds (256 ticks) of front brake alone, with throttle and clutch released on every tick.
  for (int t = 0; t < 256; t++) {
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    tick();
  }
  // With the front brake on it stops within two seconds (coasting, it rolls on:
  // see below).
  EXPECT_LT(frame_speed(b), 0.5);
  EXPECT_EQ(b->crash_timer, 0);
  EXPECT_NEAR(frame_x(b), x0, 0.1);
}

// Same run-up as the braking test, then one second (128 ticks) with the clutch out and no brakes.
// Keeping 80 % of the speed shows that the stop in the braking test comes from the brake and not
// from rolling drag.
TEST_F(BikeSim, CoastingWithoutBrakesKeepsRolling) {
  Bike *b = add_bike(64, 110);
  run(128);
  for (int t = 0; t < 192; t++) {
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 0.6f);
    tick();
  }
  const double speed = bike_forward_speed(b);
  for (int t = 0; t < 128; t++) {
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    tick();
  }
  EXPECT_GT(bike_forward_speed(b), 0.8 * speed);
}

// All cases reuse one settled bike. The third case expects a crash count of 1 even though the
// first case already crashed, so bike_reset_pose must clear the crash count and timer between
// cases.
TEST_F(BikeSim, CrashThresholds) {
  struct Case {
    const char *what;
    double rider_dv; // rider velocity relative to a still frame (x)
    double all_v;    // velocity given to every body (x), four ticks after rest
    bool crash;
  } cases[] = {
      {"rider 31.1 ft/s off the seat", 31.1, 0, true},
      {"rider 30.9 ft/s off the seat", 30.9, 0, false},
      {"bike jolted by 43 ft/s in four ticks", 0, 43, true},
      {"bike jolted by 42 ft/s in four ticks", 0, 42, false},
  };
  Bike *b = add_bike();
  run(256);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bike_reset_pose(b);
    bike_translate(b, 64, 0, 64);
    set_all_velocities(b, c.all_v, 0, 0);
    // The rider's velocity is the frame's plus rider_dv, so rider_dv is the speed relative to the
    // bike. all_v is shared by every body, rider included.
    dBodySetLinearVel(b->body[kBikeRider], c.all_v + c.rider_dv, 0, 0);
    // Called directly, with no tick in between, so the check sees exactly the velocities set
    // above.
    bike_check_crash(b);
    EXPECT_EQ(b->crash_timer > 0, c.crash);
    if (c.crash) {
      // A fresh crash sets 512 ticks, which is four seconds at 128 ticks a second.
      EXPECT_EQ(b->crash_timer, 512);
      EXPECT_EQ(b->crash_count, 1);
      EXPECT_EQ(dJointGetBody(b->joint[kBikeRiderMount], 0), nullptr) << "rider detached";
      // The free feet start where the pegs were, moving with the rider.
      const RiderFeet feet = rider_feet(b);
      // The left foot's x velocity equals the rider's, all_v + rider_dv, so the free foot starts
      // moving with the rider rather than from rest.
      EXPECT_NEAR(b->left_foot.velocity[0], c.all_v + c.rider_dv, 1e-6);
      EXPECT_GT(feet.left[1], 0);
    }
  }
}

// Out-of-range values are clamped into [0, kKnockoutMax], and indices past 15 are dropped. Each
// crash adds the entry at the crash count held before it. First crash: count 0 adds 0, giving 512.
// Second crash: count 1 adds kKnockoutMax. At count 40 the index stops at 15 and adds 100, giving
// 612.
TEST_F(BikeSim, KnockoutTableIsClampedAndIndexedByCrashCount) {
  Bike *b = add_bike();
  bike_world_set_knockout(&world, 0, -300);
  bike_world_set_knockout(&world, 1, 1LL << 40);
  bike_world_set_knockout(&world, 15, 100);
  bike_world_set_knockout(&world, 16, 7); // out of range: ignored
  EXPECT_EQ(world.knockout[0], 0);
  EXPECT_EQ(world.knockout[1], kKnockoutMax);
  EXPECT_EQ(world.knockout[15], 100);

  bike_crash(b);
  EXPECT_EQ(b->crash_timer, 512);
  // Clearing the timer before each further crash makes the value read back exactly the new crash's
  // time.
  b->crash_timer = 0;
  bike_crash(b);
  EXPECT_EQ(b->crash_timer, 512 + kKnockoutMax) << "no overflow";
  b->crash_count = 40;
  b->crash_timer = 0;
  bike_crash(b);
  EXPECT_EQ(b->crash_timer, 612) << "crash counts past 15 use the last entry";
}

TEST_F(BikeSim, CrashedRiderWaitsForRestThenIsPulledBackAndRemounted) {
  Bike *b = add_bike();
  run(256);
  bike_crash(b);
  // Controls a crashed rider cannot use.
  bike_set_throttle(b, 1);
  bike_set_lean(b, 1);
  EXPECT_EQ(b->controls.throttle, 0);
  EXPECT_EQ(b->controls.lean, 0);
  // While the rider is moving the timer holds.
  dBodySetLinearVel(b->body[kBikeRider], 0, 4, 0);
  tick();
  EXPECT_EQ(b->crash_timer, 512);
  int ticks = 0;
  // The loop is capped at 20 seconds (2560 ticks), so a rider that never remounts fails the ASSERT
  // below instead of hanging the test.
  while (b->crash_timer > 0 && ticks < 128 * 20) {
    tick();
    ticks++;
    // Deep into the countdown, below 300, the rider must still be off. The mount joint is seen
    // again only once the timer has reached 0.
    if (b->crash_timer > 0 && b->crash_timer < 300) {
      EXPECT_EQ(dJointGetBody(b->joint[kBikeRiderMount], 0), nullptr);
    }
  }
  ASSERT_EQ(b->crash_timer, 0) << "remounted within 20 s";
  // Needing at least 511 loop ticks to count down from 512 shows the timer drops by no more than
  // about one per tick.
  EXPECT_GE(ticks, 511);
  EXPECT_EQ(dJointGetBody(b->joint[kBikeRiderMount], 0), b->body[kBikeRider]);
  EXPECT_EQ(dJointGetBody(b->joint[kBikeRiderMount], 1), b->body[kBikeFrame]);
  // The bike rides on: it stays upright and at rest with the rider aboard.
  run(256);
  EXPECT_EQ(b->crash_timer, 0);
  EXPECT_LT(frame_speed(b), 0.05);
  const dReal *r = dBodyGetPosition(b->body[kBikeRider]);
  const dReal *f = dBodyGetPosition(b->body[kBikeFrame]);
  // From the shared catalogue geometry, the seat offset is 4.5 - 1.98 = 2.52 ft up and 4.12 - 3.6
  // = 0.52 ft towards +z. The remounted rider must end within 0.75 ft of it.
  EXPECT_NEAR(r[1] - f[1], b->info.rider_pos.y - b->info.frame_pos.y, 0.75);
  EXPECT_NEAR(r[2] - f[2], b->info.rider_pos.z - b->info.frame_pos.z, 0.75);
}

TEST_F(BikeSim, NonFiniteStateIsRepairedBeforeItReachesTheWorld) {
  // Two bikes show that the repair touches only the broken one: the good bike must stay finite,
  // unlogged and still.
  Bike *bad = add_bike(40, 64);
  Bike *good = add_bike(90, 64);
  run(256);
  const double x = frame_x(bad), z = frame_z(bad);
  // NaN and infinity go into the frame's velocity and a NaN spin into the rider. bike_state_finite
  // must catch them before any tick.
  dBodySetLinearVel(bad->body[kBikeFrame], NAN, 0, INFINITY);
  dBodySetAngularVel(bad->body[kBikeRider], 0, NAN, 0);
  EXPECT_FALSE(bike_state_finite(bad));
  run(256);
  EXPECT_TRUE(bike_state_finite(bad));
  EXPECT_TRUE(bike_state_finite(good));
  // nonfinite_logged marks that this bike was reported; the good bike's flag must stay false.
  EXPECT_TRUE(bad->nonfinite_logged);
  EXPECT_FALSE(good->nonfinite_logged);
  // After the repair the frame is back within 0.1 ft of where it stood before the bad values went
  // in, and it is at rest.
  EXPECT_NEAR(frame_x(bad), x, 0.1) << "put back where it was";
  EXPECT_NEAR(frame_z(bad), z, 0.1);
  EXPECT_LT(frame_speed(bad), 0.05);
  EXPECT_LT(frame_speed(good), 0.05);

  // A non-finite engine speed counts too, and the bike keeps working.
  bad->engine_speed = NAN;
  tick();
  EXPECT_TRUE(std::isfinite(bad->engine_speed));
}

// Turns about z lean the frame by the turn angle, with left positive. Pointing the nose straight
// up or down about x gives no lean. That case puts the forward axis vertical, and the angle must
// still come out finite.
TEST_F(BikeSim, LeanAngleIsFiniteForEveryOrientation) {
  Bike *b = add_bike();
  struct Case {
    const char *what;
    double ax, ay, az, angle;
    double lean;
  } cases[] = {
      {"upright", 0, 1, 0, 0.7, 0},
      {"leaning 30 deg right", 0, 0, 1, -M_PI / 6, -M_PI / 6},
      {"leaning 30 deg left", 0, 0, 1, M_PI / 6, M_PI / 6},
      {"lying on its left side", 0, 0, 1, M_PI / 2, M_PI / 2},
      {"standing on its tail", 1, 0, 0, M_PI / 2, 0},
      {"standing on its nose", 1, 0, 0, -M_PI / 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dMatrix3 R;
    dRFromAxisAndAngle(R, c.ax, c.ay, c.az, c.angle);
    dBodySetRotation(b->body[kBikeFrame], R);
    const double lean = bike_lean_angle(b->body[kBikeFrame]);
    ASSERT_TRUE(std::isfinite(lean));
    EXPECT_NEAR(lean, c.lean, 1e-6);
  }
  // Standing on its tail and rolled about its own long axis: the level part
  // of the x axis still tells the roll.
  dMatrix3 up, roll, both;
  dRFromAxisAndAngle(up, 1, 0, 0, M_PI / 2);
  dRFromAxisAndAngle(roll, 0, 0, 1, 0.3);
  // Because both = up × roll, the 0.3 rad roll acts first about the body's own z axis, and the
  // 90-degree turn about x then stands the bike on its tail.
  dMultiply0_333(both, up, roll);
  dBodySetRotation(b->body[kBikeFrame], both);
  EXPECT_TRUE(std::isfinite(bike_lean_angle(b->body[kBikeFrame])));
}

// Presence 0 freezes the bodies. A frame set moving upward at 3 ft/s keeps its height bit for bit
// through 128 ticks.
TEST_F(BikeSim, AbsentBikeIsFrozenAndComesBackWhenPresent) {
  Bike *b = add_bike();
  run(128);
  const double y = dBodyGetPosition(b->body[kBikeFrame])[1];
  dBodySetLinearVel(b->body[kBikeFrame], 0, 3, 0);
  bike_set_presence(b, 0);
  run(128);
  EXPECT_EQ(dBodyGetPosition(b->body[kBikeFrame])[1], y);
  EXPECT_FALSE(dBodyIsEnabled(b->body[kBikeRider]));
  // Presence above 1 is clamped to 1. Coming back re-enables the bodies and resets
  // first_bike_contact_frame to -1, the no-contact value.
  bike_set_presence(b, 7); // clamped
  EXPECT_EQ(b->presence, 1);
  EXPECT_TRUE(dBodyIsEnabled(b->body[kBikeRider]));
  EXPECT_EQ(b->first_bike_contact_frame, -1);
}

// bike_shift acts on a change to 1: holding 1 shifts once, and a 0 must come in between before the
// next shift. Gears count from 0, so 4 is fifth, the top of a five-speed. bike_set_gear clamps to
// [0, 4], and a value of 5 is no request at all.
TEST_F(BikeSim, ShiftingOncePerRequestAndNeverIntoAMissingGear) {
  Bike *b = add_bike(); // crf450(2013): five speeds
  bike_shift(b, 1);
  bike_shift(b, 1); // held: no second shift
  EXPECT_EQ(bike_gear(b), 1);
  bike_shift(b, 0);
  bike_shift(b, 1);
  EXPECT_EQ(bike_gear(b), 2);
  bike_set_gear(b, 4);
  bike_shift(b, 0);
  bike_shift(b, 1);
  EXPECT_EQ(bike_gear(b), 4) << "fifth is the top gear";
  bike_set_gear(b, 9);
  EXPECT_EQ(bike_gear(b), 4);
  bike_set_gear(b, -3);
  EXPECT_EQ(bike_gear(b), 0);
  bike_shift(b, 5); // not a request
  EXPECT_EQ(bike_gear(b), 0);
  // Setters clamp.
  bike_set_steer(b, -4);
  bike_set_clutch(b, NAN);
  // Steering below -1 is held at -1, and a NaN clutch becomes 0.
  EXPECT_EQ(b->controls.steer, -1);
  EXPECT_EQ(b->controls.clutch, 0);
}

// Without a dab both feet carry no weight and rest on the pegs. Peg height is the frame height
// plus peg_left.y, which is -0.557 ft in the catalogue.
TEST_F(BikeSim, FeetRestOnThePegsOrGoDownWhenDabbing) {
  Bike *b = add_bike();
  run(128);
  RiderFeet feet = rider_feet(b);
  EXPECT_EQ(feet.left_weight, 0);
  EXPECT_EQ(feet.right_weight, 0);
  const double peg_y = dBodyGetPosition(b->body[kBikeFrame])[1] + b->info.peg_left.y;
  EXPECT_NEAR(feet.left[1], peg_y, 0.05);
  EXPECT_LT(feet.left[0], feet.right[0]) << "left is -x";

  // Setting dab puts full weight on both feet and sets them at y = 0.125 on the field, whose
  // surface is at 0.
  b->dab = 1;
  feet = rider_feet(b);
  EXPECT_EQ(feet.left_weight, 1);
  EXPECT_EQ(feet.right_weight, 1);
  EXPECT_NEAR(feet.left[1], 0.125, 1e-4) << "on the ground";
  EXPECT_NEAR(feet.right[1], 0.125, 1e-4);
  // Half a hip width outside the hips.
  const double hip_gap = b->info.hip_right.x - b->info.hip_left.x;
  // Each foot sits half a hip gap outside its hip, so the feet are the gap plus two halves apart.
  // The catalogue hips are at x = ±0.269, a gap of 0.538 ft, so the feet end up 1.076 ft apart.
  EXPECT_NEAR(feet.right[0] - feet.left[0], 2 * hip_gap, 0.02);
}

} // namespace
