// Riding assists: automatic shifting, the steering model and its lock,
// landing damping and knock-down, arcade steering, wheelie and brake rules,
// steering damping, dabbing, backing up and the realign target.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bike/bike_assist.h"
#include "bike/bike_setup.h"
#include "bike_sim_fixture.h"
#include "track/gates.h"

namespace {

using bike_fixture::BikeSim;

// The flat field with a second ground tile, friction 0.125 ("ice"), over the
// half of the field with x >= 64 ft.
class AssistSim : public BikeSim {
protected:
  void SetUp() override {
    BikeSim::SetUp();
    bike_assists_install(&world.assists);
  }
  void make_track() override {
    write_track();
    put("tileinfo", "texture @dirt.png\naddtile\ntexture @ice.png\nfriction 0.125 1\naddtile\n");
    std::string map(64 * 64, '\0');
    for (int j = 0; j < 64; j++)
      for (int i = 32; i < 64; i++)
        map[size_t(j * 64 + i)] = 1;
    put("tilemap", map);
  }

  static void clear_accumulators(Bike *b) {
    for (dBodyID body : b->body) {
      dBodySetForce(body, 0, 0, 0);
      dBodySetTorque(body, 0, 0, 0);
    }
  }
  // The scalar torque the last assist call put about the steering axis (on
  // the front wheel), after checking the frame got the opposite.
  static double steering_torque_applied(const Bike *b) {
    const dReal *tw = dBodyGetTorque(b->body[kBikeFrontWheel]);
    const dReal *tf = dBodyGetTorque(b->body[kBikeFrame]);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(tw[k], -tf[k], 1e-9);
    const BikeVec3 up = b->info.fork_upper_pos, lo = b->info.fork_lower_pos;
    double s[3] = {up.x - lo.x, up.y - lo.y, up.z - lo.z};
    const double l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    dVector3 sw;
    dBodyVectorToWorld(b->body[kBikeFrame], s[0] / l, s[1] / l, s[2] / l, sw);
    return tw[0] * sw[0] + tw[1] * sw[1] + tw[2] * sw[2];
  }
  // Front wheel on the ground and rolling forward at `rate` rad/s.
  static void front_rolling(Bike *b, double rate) {
    b->wheel[0].depth = 0.05;
    dBodySetAngularVel(b->body[kBikeFrontWheel], -rate, 0, 0);
  }
  static void set_roll_rate(Bike *b, double wz) { dBodySetAngularVel(b->body[kBikeFrame], 0, 0, wz); }
  static double lean(const Bike *b) { return bike_lean_angle(b->body[kBikeFrame]); }
};

// ---------------------------------------------------------------------------
// Automatic shifting
// ---------------------------------------------------------------------------

// A bike that has settled on the ground (swing arm compressed), with the
// rear wheel turning so that the engine would run at `rpm` in its gear.
class AutoShift : public AssistSim {
protected:
  Bike *b = nullptr;
  void SetUp() override {
    AssistSim::SetUp();
    b = add_bike(32, 64);
    run(128);
    ASSERT_LT(dJointGetHingeAngle(b->joint[kBikeSwingarmJoint]), -0.01);
    bike_set_auto_shift(b, true);
  }
  void spin_rear_for(double rpm) {
    const BikeInfo &i = b->info;
    const double R = i.gear_ratios[b->controls.gear] * i.primary_ratio * b->final_drive;
    const double rate = rpm * 2 * M_PI / 60 / R;
    dBodySetAngularVel(b->body[kBikeSwingarm], 0, 0, 0);
    dBodySetAngularVel(b->body[kBikeRearWheel], -rate, 0, 0);
    ASSERT_NEAR(dJointGetHingeAngleRate(b->joint[kBikeRearAxleJoint]), rate, 1e-6 * rate);
  }
  void rear_contact(double depth, double slip) {
    b->wheel[1].depth = depth;
    b->wheel[1].velocity[0] = 0;
    b->wheel[1].velocity[1] = 0;
    b->wheel[1].velocity[2] = slip;
  }
};

TEST_F(AutoShift, ShiftsOnlyOnTheQuarterSecondWithoutWheelspin) {
  bike_set_gear(b, 1);
  struct Case {
    int frame;
    double rpm, depth, slip;
    int gear_after;
  } cases[] = {
      {64, 11000, 0.05, 0.0, 2}, // above shift_up_rpm on the 32-tick mark: up
      {65, 11000, 0.05, 0.0, 1}, // not on the mark
      {64, 11000, 0.05, 2.5, 1}, // wheelspin at the contact
      {64, 11000, 0.05, 2.0, 2}, // 2 ft/s is still grip
      {64, 11000, 0.0, 30.0, 2}, // rear wheel in the air: its spin does not matter
      {96, 5000, 0.05, 0.0, 0},  // below shift_down_rpm: down
      {96, 8000, 0.05, 0.0, 1},  // between the thresholds
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << " rpm " << c.rpm << " slip " << c.slip);
    bike_set_gear(b, 1);
    world.race_frame = c.frame;
    spin_rear_for(c.rpm);
    rear_contact(c.depth, c.slip);
    auto_shift(b);
    EXPECT_EQ(b->controls.gear, c.gear_after);
  }
}

TEST_F(AutoShift, StaysWithinTheGearbox) {
  world.race_frame = 128;
  rear_contact(0.05, 0);
  // crf450(2013) has five gears: from fifth there is no higher one.
  bike_set_gear(b, 4);
  spin_rear_for(11500);
  auto_shift(b);
  EXPECT_EQ(b->controls.gear, 4);
  bike_set_gear(b, 0);
  spin_rear_for(2000);
  auto_shift(b);
  EXPECT_EQ(b->controls.gear, 0);
  // Off: nothing happens.
  bike_set_auto_shift(b, false);
  bike_set_gear(b, 1);
  spin_rear_for(11500);
  auto_shift(b);
  EXPECT_EQ(b->controls.gear, 1);
}

TEST_F(AutoShift, ExtendedSwingArmHoldsTheGear) {
  world.race_frame = 128;
  rear_contact(0.0, 0);
  bike_set_gear(b, 1);
  // Lift the bike: the shock extends fully.
  bike_set_auto_shift(b, false);
  bike_translate(b, 0, 20, 0);
  run(40);
  bike_set_auto_shift(b, true);
  world.race_frame = 128;
  ASSERT_GE(dJointGetHingeAngle(b->joint[kBikeSwingarmJoint]), -0.01);
  spin_rear_for(11500);
  auto_shift(b);
  EXPECT_EQ(b->controls.gear, 1);
}

TEST_F(AutoShift, RidingShiftsOnlyOnTheMarkAndWithGrip) {
  int shifts = 0;
  for (int t = 0; t < 128 * 12; t++) {
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    // The race's tick, opened up to read the rear contact bike_step sees.
    bike_ground_contacts(b);
    bike_world_step(&world);
    const WheelContact &rear = b->wheel[1];
    const double slip = std::sqrt(rear.velocity[0] * rear.velocity[0] + rear.velocity[1] * rear.velocity[1] +
                                  rear.velocity[2] * rear.velocity[2]);
    const int before = b->controls.gear;
    bike_step(b);
    if (b->controls.gear != before) {
      shifts++;
      EXPECT_EQ(world.race_frame % 32, 0) << "shift at frame " << world.race_frame;
      EXPECT_TRUE(rear.depth <= 0 || slip <= 2) << "shift with the rear wheel slipping at " << slip;
    }
    world.race_frame++;
  }
  EXPECT_GE(shifts, 1) << "full throttle for 12 s never left first gear";
  EXPECT_GE(b->controls.gear, 1);
}

// ---------------------------------------------------------------------------
// Steering lock
// ---------------------------------------------------------------------------

TEST_F(AssistSim, SteeringLockNarrowsWithSpeedAndWidensOnIce) {
  Bike *dirt = add_bike(32, 40);
  Bike *ice = add_bike(96, 40);
  const double five_degrees = 0.0873;
  EXPECT_NEAR(steering_lock_angle(dirt, 3), M_PI / 4, 1e-12);
  EXPECT_NEAR(steering_lock_angle(dirt, 10), M_PI / 4, 1e-12); // full_lock_speed
  EXPECT_NEAR(steering_lock_angle(dirt, 50), five_degrees, 1e-12);
  EXPECT_NEAR(steering_lock_angle(dirt, 80), five_degrees, 1e-12);
  const double mid = steering_lock_angle(dirt, 20);
  EXPECT_GT(mid, five_degrees);
  EXPECT_LT(mid, M_PI / 4);
  // Friction 0.125: eight times the restricted lock.
  EXPECT_NEAR(steering_lock_angle(ice, 50), 8 * five_degrees, 1e-6);
  EXPECT_NEAR(steering_lock_angle(ice, 5), M_PI / 4, 1e-12);
  // Never more than pi/4.
  bike_set_restricted_lock(ice, 10 * M_PI / 180);
  EXPECT_NEAR(steering_lock_angle(ice, 60), M_PI / 4, 1e-12);
}

// ---------------------------------------------------------------------------
// Steering torque
// ---------------------------------------------------------------------------

TEST_F(AssistSim, DirectSteeringTorqueAndItsLimit) {
  Bike *b = add_bike();
  // Standing: no stability terms, the bars centred, the steering direct.
  struct Case {
    double strength, max_force, steer, expected;
  } cases[] = {
      {75, 400, 0.5, 1.5 * 75 * 0.5},
      {75, 400, -1, -1.5 * 75},
      {100, 100, 1, 100}, // 150 clamped to the largest steering force
      {100, 100, -1, -100},
  };
  for (const Case &c : cases) {
    bike_set_steering_strength(b, c.strength);
    bike_set_max_steering_force(b, c.max_force);
    bike_set_steer(b, float(c.steer));
    clear_accumulators(b);
    steering_torque(b);
    EXPECT_NEAR(steering_torque_applied(b), c.expected, 1e-9) << "steer " << c.steer;
  }
  // Crashed: nothing, and no lock factor.
  b->riding.lock_factor = 1;
  b->crash_timer = 100;
  clear_accumulators(b);
  steering_torque(b);
  EXPECT_EQ(steering_torque_applied(b), 0);
  EXPECT_EQ(b->riding.lock_factor, 0);
}

TEST_F(AssistSim, LandingDampingFallsBackOverTheFalloff) {
  Bike *b = add_bike();
  bike_set_leveling(b, 0);
  set_roll_rate(b, 1);
  // In the air: the full landing factor, no roll damping.
  b->wheel[0].depth = 0;
  steering_torque(b);
  EXPECT_EQ(b->riding.landing_factor, 2);
  // Back on the ground and rolling: 0.25 s = 32 ticks from 2 back to 1.
  front_rolling(b, 10);
  ASSERT_GT(dJointGetHingeAngleRate(b->joint[kBikeFrontAxleJoint]), M_PI / 4);
  const double base = 1.5 * 1.0 * 60; // 1.5 * roll rate * roll damping
  for (int k = 0; k <= 40; k++) {
    clear_accumulators(b);
    set_roll_rate(b, 1);
    steering_torque(b);
    const double factor = std::fmax(2 - k / 32.0, 1);
    EXPECT_NEAR(steering_torque_applied(b), base * factor, 1e-6) << "tick " << k;
  }
  EXPECT_EQ(b->riding.landing_factor, 1);
  // A falloff of 0 drops the factor at once.
  bike_set_land_damping_falloff(b, 0);
  b->wheel[0].depth = 0;
  steering_torque(b);
  front_rolling(b, 10);
  steering_torque(b);
  EXPECT_EQ(b->riding.landing_factor, 1);
}

TEST_F(AssistSim, KnockDownTurnsTheStabilityTorqueAgainstTheRider) {
  Bike *b = add_bike();
  front_rolling(b, 10);
  // Upright and rolling left at 2 rad/s: stability torque 2 * 60 = 120.
  struct Case {
    float guard;
    double expected;
  } cases[] = {
      {0, 180},          {256, -180}, // just knocked: works fully against the rider
      {224, -90},                     // half way through the first 64 ticks
      {193, -180 / 64.},              // almost through
      {192, 0},                       // then limited, starting from nothing
      {96, 150},                      // limit 100 (1.5 * 100)
      {1, 180},                       // nearly recovered: limit 199 > 120
  };
  for (const Case &c : cases) {
    b->crash_guard = c.guard;
    b->riding.landing_factor = 1;
    set_roll_rate(b, 2);
    clear_accumulators(b);
    steering_torque(b);
    EXPECT_NEAR(steering_torque_applied(b), c.expected, 1e-6) << "guard " << c.guard;
  }
}

TEST_F(AssistSim, LeanFollowingSteersTowardTheAskedLean) {
  Bike *b = add_bike();
  front_rolling(b, 10);
  bike_set_direct_steering(b, 0);
  bike_set_leveling(b, 0);
  bike_set_roll_damping(b, 0);
  // Upright, still, full right steering: the wanted roll rate is to the
  // right (negative), so the bars turn left (positive torque) to lean right.
  bike_set_steer(b, 1);
  set_roll_rate(b, 0);
  // The allowed lean needs frame speed: give the frame some.
  dBodySetLinearVel(b->body[kBikeFrame], 0, 0, -10);
  clear_accumulators(b);
  steering_torque(b);
  EXPECT_NEAR(steering_torque_applied(b), 1.5 * 75, 1e-6);
  // Already rolling right faster than asked: the bars go the other way.
  set_roll_rate(b, -20);
  clear_accumulators(b);
  steering_torque(b);
  EXPECT_NEAR(steering_torque_applied(b), -1.5 * 75, 1e-6);
  // At standstill no lean is allowed: upright and still asks for nothing.
  dBodySetLinearVel(b->body[kBikeFrame], 0, 0, 0);
  set_roll_rate(b, 0);
  clear_accumulators(b);
  steering_torque(b);
  EXPECT_NEAR(steering_torque_applied(b), 0, 1e-9);
}

TEST_F(AssistSim, AllowedLeanGrowsWithSpeed) {
  Bike *b = add_bike();
  bike_set_roll_limit_angle(b, 0.6);
  bike_set_max_dab_speed(b, 30);
  EXPECT_EQ(allowed_lean(b, 0, 4), 0);
  const double x = 100.0 / 900;
  EXPECT_NEAR(allowed_lean(b, 10, 4), (1 - std::pow(1 - x, 4)) * 0.6, 1e-12);
  EXPECT_NEAR(allowed_lean(b, 10, 32), (1 - std::pow(1 - x, 32)) * 0.6, 1e-12);
  EXPECT_NEAR(allowed_lean(b, 15, 4), (1 - std::pow(0.75, 4)) * 0.6, 1e-12);
  EXPECT_NEAR(allowed_lean(b, 30, 4), 2 * M_PI, 1e-12);
  EXPECT_NEAR(allowed_lean(b, 22.5, 4), 0.6 + (2 * M_PI - 0.6) * (22.5 * 22.5 - 225) / (900 - 225), 1e-12);
  // A dab speed below 15 ft/s: above it the lean is free.
  bike_set_max_dab_speed(b, 10);
  EXPECT_NEAR(allowed_lean(b, 12, 4), 2 * M_PI, 1e-12);
}

// ---------------------------------------------------------------------------
// Steering helpers
// ---------------------------------------------------------------------------

TEST_F(AssistSim, FrontTravelAngleFollowsTheWheelsPath) {
  Bike *b = add_bike();
  dBodyID w = b->body[kBikeFrontWheel];
  dBodySetLinearVel(w, 0, 0, -20);
  EXPECT_NEAR(front_travel_angle(b), 0, 1e-12);
  // Drifting to the left (-x) while going forward: a positive angle, like
  // bars turned left.
  dBodySetLinearVel(w, -5, 0, -20);
  const BikeVec3 up = b->info.fork_upper_pos, lo = b->info.fork_lower_pos;
  const double sy = (up.y - lo.y) / std::hypot(up.y - lo.y, up.z - lo.z),
               sz = (up.z - lo.z) / std::hypot(up.y - lo.y, up.z - lo.z);
  const double F = -20 * sy;
  EXPECT_NEAR(front_travel_angle(b), -std::atan2(-5, -F), 1e-6);
  EXPECT_GT(front_travel_angle(b), 0);
  (void)sz;
  // Slower than 1 ft/s across the steering axis: no direction.
  dBodySetLinearVel(w, 0.5, 0, -0.5);
  EXPECT_EQ(front_travel_angle(b), 0);
}

TEST_F(AssistSim, SteeringServoDeadZoneAndLimits) {
  Bike *b = add_bike();
  // Bars at 0, still.
  EXPECT_EQ(steering_servo(b, 0.01), 0); // within 1/32: only the rate counts, and it is 0
  EXPECT_NEAR(steering_servo(b, 0.1), 0.5 * (8 * (0.1 - 1.0 / 32) - 1.0 / 2400), 1e-12);
  EXPECT_NEAR(steering_servo(b, -0.1), 0.5 * (8 * (-0.1 + 1.0 / 32) + 1.0 / 2400), 1e-12);
  EXPECT_NEAR(steering_servo(b, 1.0), 2.0 / 3, 1e-12); // capped
  EXPECT_NEAR(steering_servo(b, -1.0), -2.0 / 3, 1e-12);
}

TEST_F(AssistSim, SteeringDampingLeavesTheWheelSpinAlone) {
  Bike *b = add_bike();
  bike_set_steering_damping(b, 40);
  dBodyID w = b->body[kBikeFrontWheel];
  dBodySetAngularVel(w, 12, 0, 0); // spinning about its axle only
  clear_accumulators(b);
  steering_damping(b);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(dBodyGetTorque(w)[k], 0, 1e-9);
  dBodySetAngularVel(w, 12, 0.5, -0.25); // plus a wobble
  clear_accumulators(b);
  steering_damping(b);
  EXPECT_NEAR(dBodyGetTorque(w)[0], 0, 1e-9);
  EXPECT_NEAR(dBodyGetTorque(w)[1], -40 * 0.5, 1e-9);
  EXPECT_NEAR(dBodyGetTorque(w)[2], 40 * 0.25, 1e-9);
  EXPECT_NEAR(dBodyGetTorque(b->body[kBikeFrame])[1], 40 * 0.5, 1e-9);
}

// ---------------------------------------------------------------------------
// Wheelies and brakes
// ---------------------------------------------------------------------------

TEST_F(AssistSim, AntiWheelieCutsDriveWhileTheNoseRises) {
  Bike *b = add_bike();
  bike_set_stop_wheelies(b, 3);
  b->wheel[0].depth = 0;
  b->wheel[1].depth = 0.05;
  dBodyID f = b->body[kBikeFrame];
  dBodySetAngularVel(f, 0.5, 0, 0); // nose rising
  EXPECT_EQ(anti_wheelie(b, 20), 0);
  EXPECT_EQ(anti_wheelie(b, -5), -5); // engine braking is kept
  dBodySetAngularVel(f, 0, 0, 0);     // steady
  EXPECT_EQ(anti_wheelie(b, 20), 0);
  dBodySetAngularVel(f, -0.1, 0, 0); // coming down already
  EXPECT_EQ(anti_wheelie(b, 20), 20);
  dBodySetAngularVel(f, 0.5, 0, 0);
  b->wheel[0].depth = 0.05; // both wheels down: no wheelie
  EXPECT_EQ(anti_wheelie(b, 20), 20);
  b->wheel[0].depth = 0;
  bike_set_stop_wheelies(b, 2); // "Front Only" leaves the engine alone
  EXPECT_EQ(anti_wheelie(b, 20), 20);
  bike_set_stop_wheelies(b, 0);
  EXPECT_EQ(anti_wheelie(b, 20), 20);
}

TEST_F(AssistSim, BrakeRules) {
  Bike *b = add_bike();
  struct Case {
    bool antilock_front, antilock_rear;
    int stop_wheelies;
    double front_depth, front_slip, rear_depth, rear_slip;
    double front, rear; // torques after the rules (asked 100 and 80)
  } cases[] = {
      {true, false, 0, 0.05, 2.0, 0.05, 9, 100, 80}, // 2 ft/s is not sliding
      {true, false, 0, 0.05, 2.01, 0.05, 9, 0, 80},  // antilock front releases
      {true, false, 0, 0.0, 9, 0.05, 9, 100, 80},    // a wheel in the air is not sliding
      {false, false, 0, 0.05, 9, 0.05, 9, 100, 80},  // normal brakes lock
      {false, true, 0, 0.05, 9, 0.05, 2.5, 100, 0},  // antilock rear
      {false, false, 2, 0.05, 0, 0.0, 0, 0, 80},     // stoppie: front only on the ground
      {false, false, 3, 0.05, 0, 0.0, 0, 0, 80},
      {false, false, 1, 0.05, 0, 0.0, 0, 100, 80},  // bit 1 alone is the wheelie rule
      {false, false, 2, 0.05, 0, 0.05, 0, 100, 80}, // both down: no stoppie
  };
  for (const Case &c : cases) {
    bike_set_antilock_front(b, c.antilock_front);
    bike_set_antilock_rear(b, c.antilock_rear);
    bike_set_stop_wheelies(b, c.stop_wheelies);
    b->wheel[0].depth = c.front_depth;
    b->wheel[0].velocity[0] = c.front_slip;
    b->wheel[1].depth = c.rear_depth;
    b->wheel[1].velocity[2] = c.rear_slip;
    double front = 100, rear = 80;
    front_brake_rules(b, &front, &rear);
    EXPECT_EQ(front, c.front) << "front slip " << c.front_slip << " mode " << c.stop_wheelies;
    EXPECT_EQ(rear, c.rear) << "rear slip " << c.rear_slip;
  }
}

// ---------------------------------------------------------------------------
// Arcade steering
// ---------------------------------------------------------------------------

TEST_F(AssistSim, ArcadeSteeringLeansToAQuarterTurn) {
  for (float steer : {1.0f, -1.0f, 0.5f}) {
    Bike *b = add_bike(64, 100);
    bike_set_arcade(b, true);
    double worst = 0;
    for (int t = 0; t < 128 * 8; t++) {
      bike_set_clutch(b, 1);
      bike_set_throttle(b, 0.25f);
      bike_set_steer(b, t > 256 ? steer : 0.0f);
      tick();
      if (t > 128 * 5) worst = std::fmax(worst, std::fabs(lean(b) - (-steer * M_PI / 4)));
    }
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_LT(worst, 0.02) << "steer " << steer << " lean " << lean(b);
    bike_destroy(b);
    bikes.clear();
  }
}

// ---------------------------------------------------------------------------
// Slow riding
// ---------------------------------------------------------------------------

TEST_F(AssistSim, DabWhenStoppedPutsTheFootDownForTheTickOnly) {
  Bike *b = add_bike();
  bike_set_auto_dab(b, false);
  run(64);
  EXPECT_EQ(b->dab, 0);
  bike_set_auto_dab(b, true);
  run(64);
  // Standing still: the rider sits and dabs; the foot goes down at 8 per
  // second and comes up at 4 in every tick, so it settles at 1 - 4 dt.
  EXPECT_FLOAT_EQ(b->dab, float(1 - 4 * sim_step));
  // The rider's own controls are back after every tick.
  EXPECT_EQ(b->controls.sit_dab, 0);
  EXPECT_EQ(b->controls.front_brake, 0);
  EXPECT_EQ(b->controls.rear_brake, 0);
}

TEST_F(AssistSim, BackingUpPushesBackwardsInPulses) {
  Bike *b = add_bike(64, 64);
  run(128);
  world.start_frame = 0;
  world.race_frame = 1024;
  const double z0 = frame_z(b);
  double fastest = 0;
  for (int t = 0; t < 128 * 3; t++) {
    bike_set_back_up(b, 1);
    tick();
    fastest = std::fmax(fastest, frame_speed(b));
  }
  // The frame's z axis points backwards: the bike went that way, slowly.
  EXPECT_GT(frame_z(b) - z0, 2.0);
  EXPECT_LT(fastest, 5.0);
  EXPECT_EQ(b->crash_timer, 0);
  EXPECT_EQ(b->controls.sit_dab, 0); // forced only inside the tick
}

TEST_F(AssistSim, BackingUpWaitsBeforeTheStart) {
  Bike *b = add_bike(64, 64);
  run(128);
  world.start_frame = 2000;
  world.race_frame = 128; // (128 & 384) != 0: resting part of the cycle
  const double z0 = frame_z(b);
  for (int t = 0; t < 100; t++) {
    bike_set_back_up(b, 1);
    tick();
  }
  // Only the rider sitting down shifts the frame a little.
  EXPECT_LT(std::fabs(frame_z(b) - z0), 0.2);
}

// A standing bike leaning lambda (rotated about the world z axis) whose
// rider sits with the front wheel down; forces cleared.
class DabSim : public AssistSim {
protected:
  Bike *b = nullptr;
  TimingGates gates;
  double target[3] = {0, 0, 0};
  void SetUp() override {
    AssistSim::SetUp();
    b = add_bike(64, 64);
    gates.checkpoints = {{{0, 0, 0}, {0, 0, 1}, 5}};
    gates.first_lap = {0};
    gates.normal_lap = {0};
    gates.first_lap_counted = gates.normal_lap_counted = 1;
    world.gates = &gates;
    world.realign_line_target = [](void *context, const Bike *, double out[3]) {
      const double *t = static_cast<const double *>(context);
      out[0] = t[0];
      out[1] = t[1];
      out[2] = t[2];
      return true;
    };
    world.realign_context = target;
    b->gates_passed = 1;
  }
  void pose(double lambda, double speed = 0) {
    bike_reset_pose(b);
    bike_rotate(b, 0, 0, 1, lambda);
    bike_translate(b, 64, 0, 64);
    dBodySetLinearVel(b->body[kBikeFrame], 0, 0, -speed);
    b->wheel[0].depth = b->wheel[1].depth = 0.05;
    bike_set_sit_dab(b, 1);
    clear_accumulators(b);
  }
  // Roll torque on the frame about its own z axis.
  double roll_torque() const {
    dVector3 t;
    dBodyVectorFromWorld(b->body[kBikeFrame], dBodyGetTorque(b->body[kBikeFrame])[0],
                         dBodyGetTorque(b->body[kBikeFrame])[1], dBodyGetTorque(b->body[kBikeFrame])[2], t);
    return t[2];
  }
  double wheel_lift() const { return dBodyGetForce(b->body[kBikeFrontWheel])[1]; }
  void aim(double dx, double dz) {
    const dReal *p = dBodyGetPosition(b->body[kBikeFrame]);
    target[0] = p[0] + dx;
    target[1] = 0;
    target[2] = p[2] + dz;
  }
};

TEST_F(DabSim, SupportTorqueRightsTheBikeWhenTheRiderLetsIt) {
  struct Case {
    double lambda, speed;
    float steer;
    double lock_factor;
    double sign; // of the roll torque: -1 rolls right, +1 left, 0 none
    double scale;
  } cases[] = {
      {0.3, 0, 0, 0, -1, 1},      // standing, leaning left: rolled back to the right
      {-0.3, 0, 0, 0, 1, 1},      // and the other way
      {0.3, 10, 0, 1, 0, 0},      // rolling within the allowed lean: only when steering toward upright
      {0.3, 10, 1, 1, -1, 1},     // steering right out of a left lean
      {0.3, 10, 1, 0.5, -1, 0.5}, // scaled by how far the bars are turned
      {0.3, 10, -1, 1, 0, 0},     // steering into the lean
  };
  bike_set_auto_align(b, false);
  double full = 0;
  for (const Case &c : cases) {
    pose(c.lambda, c.speed);
    bike_set_steer(b, c.steer);
    b->riding.lock_factor = c.lock_factor;
    dab_assist(b);
    const double t = roll_torque();
    if (full == 0) full = std::fabs(t);
    SCOPED_TRACE(testing::Message() << "lean " << c.lambda << " speed " << c.speed << " steer " << c.steer);
    if (c.sign == 0) {
      EXPECT_NEAR(t, 0, 1e-9);
    } else {
      EXPECT_GT(c.sign * t, 1500 * c.scale);
      EXPECT_NEAR(std::fabs(t), full * c.scale, 1e-6 * full);
    }
  }
  // Arcade mode and a knock from another bike leave it to the rider; the
  // foot still goes down.
  pose(0.3);
  bike_set_arcade(b, true);
  const float dab = b->dab;
  dab_assist(b);
  EXPECT_NEAR(roll_torque(), 0, 1e-9);
  EXPECT_GT(b->dab, dab);
  bike_set_arcade(b, false);
  pose(0.3);
  b->crash_guard = 10;
  dab_assist(b);
  EXPECT_NEAR(roll_torque(), 0, 1e-9);
}

TEST_F(DabSim, RealignTurnsAFallenBikeTowardItsLine) {
  bike_set_auto_align(b, true);
  const double weight = 32 * b->total_mass;
  struct Case {
    const char *what;
    double lambda, dx, dz;
    int gates_passed;
    bool finished;
    bool lifted, supported;
  } cases[] = {
      {"target to the right: turn with the tyres unloaded", 0.6, 50, 0, 1, false, true, false},
      {"target behind", 0.6, 0, 50, 1, false, true, false},
      {"target nearly ahead: gentle turn, support as usual", 0.6, 2, -50, 1, false, false, true},
      {"no gate passed yet", 0.6, 50, 0, 0, false, false, true},
      {"finished", 0.6, 50, 0, 1, true, false, true},
      {"lean below 22.5 degrees", 0.3, 50, 0, 1, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pose(c.lambda);
    aim(c.dx, c.dz);
    b->gates_passed = c.gates_passed;
    b->finished = c.finished;
    dab_assist(b);
    EXPECT_NEAR(wheel_lift(), c.lifted ? weight : 0, 1e-6);
    EXPECT_EQ(std::fabs(roll_torque()) > 1000, c.supported);
  }
}

// ---------------------------------------------------------------------------
// Realign target
// ---------------------------------------------------------------------------

TEST_F(AssistSim, RealignTargetIsTheNextGateUnlessTheLinesGiveOne) {
  Bike *b = add_bike();
  double out[3] = {0, 0, 0};
  EXPECT_FALSE(realign_target(b, out)); // no gates

  TimingGates gates;
  gates.checkpoints = {{{10, 0, 20}, {0, 0, 1}, 5}, {{30, 0, 40}, {0, 0, 1}, 5}, {{50, 0, 60}, {0, 0, 1}, 5}};
  gates.first_lap = {0, kLapEntryFlag + 2};
  gates.normal_lap = {1, kLapEntryFlag + 2, 0};
  gates.first_lap_counted = 1;
  gates.normal_lap_counted = 2;
  ASSERT_TRUE(gates_have_timing(&gates));
  world.gates = &gates;

  b->gates_passed = 0;
  ASSERT_TRUE(realign_target(b, out));
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[2], 20);
  b->gates_passed = 1; // a flagged entry stands for its checkpoint
  ASSERT_TRUE(realign_target(b, out));
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[2], 60);

  struct Line {
    static bool target(void *context, const Bike *, double p[3]) {
      const bool *has = static_cast<const bool *>(context);
      if (!*has) return false;
      p[0] = 1;
      p[1] = 2;
      p[2] = 3;
      return true;
    }
  };
  bool has = true;
  world.realign_line_target = Line::target;
  world.realign_context = &has;
  ASSERT_TRUE(realign_target(b, out));
  EXPECT_EQ(out[2], 3);
  has = false;
  ASSERT_TRUE(realign_target(b, out));
  EXPECT_EQ(out[2], 60);
  world.gates = nullptr;
}

} // namespace
