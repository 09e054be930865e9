// Whole-bike behaviour a rider feels, on flat ground of one tile: under
// first-gear drive the front wheel rises once the tyre holds the drive, and
// "Stop Wheelies" keeps it down; the front anti-lock keeps a braked wheel
// turning where the brake could lock it; a hard stop on dirt decelerates
// within the tyres' grip.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "bike/bike_assist.h"
#include "bike/bike_setup.h"
#include "bike_sim_fixture.h"
#include "core/config.h"

namespace {

using bike_fixture::BikeSim;

constexpr double kTick = 1.0 / 128;

// A 512 ft field (4 ft between samples) of one tile with the given
// "tileinfo" friction lines; riders start near the +z edge heading -z.
class FeelField : public BikeSim {
protected:
  explicit FeelField(std::string friction) : friction_(std::move(friction)) {}
  std::unique_ptr<Config> config = std::make_unique<Config>();
  BikeSettings settings;

  void make_track() override {
    write_track([](int, int) { return uint16_t(0); }, 4);
    put("tileinfo", "texture @dirt.png\n" + friction_ + "roll_resist 4 12 1\naddtile\n");
  }
  void SetUp() override {
    BikeSim::SetUp();
    bike_assists_install(&world.assists);
    config_init(config.get(), nullptr); // the default rider profile
    settings = bike_settings_from_config(*config);
  }

  Bike *ready_bike(const BikeSettings &s) {
    Bike *b = add_bike(256, 480);
    BikeSetupState mechanic;
    EXPECT_TRUE(bike_apply_settings(b, s, &mechanic, 0));
    world.start_frame = world.race_frame;
    for (int t = 0; t < 128; t++) { // settle on the tyres and springs
      bike_set_clutch(b, 1);
      tick();
    }
    return b;
  }

  // Rolling straight ahead at v ft/s: every body moves with the frame, the
  // wheels turn at the rolling speed and the engine turns with them.
  static void set_rolling(Bike *b, double v) {
    for (dBodyID body : b->body)
      dBodySetLinearVel(body, 0, 0, -v);
    for (int w : {kBikeFrontWheel, kBikeRearWheel}) {
      const WheelMass &m = w == kBikeFrontWheel ? b->info.front_wheel_mass : b->info.rear_wheel_mass;
      dBodySetAngularVel(b->body[w], -v / (m.ring_radius + m.ring_ball_radius), 0, 0);
    }
    const double R = b->info.gear_ratios[bike_gear(b)] * b->info.primary_ratio * b->final_drive;
    const WheelMass &r = b->info.rear_wheel_mass;
    b->engine_speed = v / (r.ring_radius + r.ring_ball_radius) * R;
    b->drive_angle = dJointGetHingeAngle(b->joint[kBikeRearAxleJoint]);
    // The rider has been moving like this for a while: no hard hit.
    for (auto &entry : b->rider_accel_ring) {
      entry[0] = 0;
      entry[1] = 0;
      entry[2] = -v;
    }
  }

  // Nose-up pitch of the frame, degrees.
  static double pitch(const Bike *b) {
    const dReal *R = dBodyGetRotation(b->body[kBikeFrame]);
    return std::asin(std::fmax(-1.0, std::fmin(1.0, -R[6]))) * 180 / M_PI;
  }
  // Forward velocity of the bike's centre of mass, ft/s.
  static double mass_speed(const Bike *b) {
    double m = 0, p = 0;
    for (dBodyID body : b->body) {
      dMass mass;
      dBodyGetMass(body, &mass);
      m += mass.mass;
      p -= mass.mass * dBodyGetLinearVel(body)[2];
    }
    return p / m;
  }

private:
  std::string friction_;
};

// Grip a third above the generated dirt's (1.15, 1.0, 0.85): enough for the
// tyre to hold a 450's first-gear drive without spinning up.
class GrippyField : public FeelField {
protected:
  GrippyField() : FeelField("friction 1.5 2\nfriction 1.3 20\nfriction 1.1 60\n") {}
};

// Wet clay: a front brake at its default torque locks the wheel.
class SlipperyField : public FeelField {
protected:
  SlipperyField() : FeelField("friction 0.5 2\nfriction 0.45 20\n") {}
};

// The generated tracks' dirt.
class DirtField : public FeelField {
protected:
  DirtField() : FeelField("friction 1.15 2\nfriction 1.0 20\nfriction 0.85 60\n") {}
};

TEST_F(GrippyField, FirstGearDriveLiftsTheFrontWheelUnlessStopWheeliesCutsIt) {
  struct Case {
    int stop_wheelies;
    bool lifts;
  } cases[] = {
      {0, true},  // "No"
      {2, true},  // "Front Only": only the front brake rule
      {3, false}, // "Yes": no drive while the nose rises
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stop_wheelies);
    BikeSettings s = settings;
    s.stop_wheelies = c.stop_wheelies;
    s.auto_shift = false;
    Bike *b = ready_bike(s);
    const double level = pitch(b);
    double lifted_at = -1, peak = 0;
    for (int t = 0; t < 3 * 128; t++) {
      bike_set_gear(b, 0);
      bike_set_clutch(b, 1);
      bike_set_throttle(b, 1);
      tick();
      if (lifted_at < 0 && b->wheel[0].depth == 0) lifted_at = t * kTick;
      peak = std::fmax(peak, pitch(b) - level);
      if (peak > 45 || b->crash_timer > 0) break;
    }
    if (c.lifts) {
      EXPECT_GE(lifted_at, 0);
      EXPECT_LT(lifted_at, 2.0);
      EXPECT_GT(peak, 30); // a real wheelie, not suspension squat
    } else {
      EXPECT_LT(peak, 12);
      EXPECT_EQ(b->crash_timer, 0);
    }
    bike_destroy(b);
    bikes.clear();
  }
}

TEST_F(SlipperyField, FrontAntilockKeepsTheBrakedWheelTurning) {
  for (bool antilock : {false, true}) {
    SCOPED_TRACE(antilock);
    BikeSettings s = settings;
    s.antilock_front = antilock;
    Bike *b = ready_bike(s);
    set_rolling(b, 36);
    const WheelMass &m = b->info.front_wheel_mass;
    double turning = 0; // mean front tyre surface speed over ground speed
    int ticks = 0;
    for (int t = 0; t < 128 && mass_speed(b) > 10; t++) {
      bike_set_clutch(b, 0);
      bike_set_throttle(b, 0);
      bike_set_front_brake(b, 1);
      tick();
      const double surface =
          dJointGetHingeAngleRate(b->joint[kBikeFrontAxleJoint]) * (m.ring_radius + m.ring_ball_radius);
      if (t >= 16) { // past the moment the lever comes on
        turning += surface / mass_speed(b);
        ticks++;
      }
    }
    ASSERT_GT(ticks, 32);
    turning /= ticks;
    if (antilock)
      EXPECT_GT(turning, 0.6);
    else
      EXPECT_LT(turning, 0.2);
    bike_destroy(b);
    bikes.clear();
  }
}

TEST_F(DirtField, HardStopDeceleratesWithinTheTyresGrip) {
  Bike *b = ready_bike(settings);
  set_rolling(b, 40 * 22.0 / 15.0);
  const double z0 = frame_z(b);
  double last = mass_speed(b), peak = 0, braking_time = 0;
  const double v0 = last;
  // Down to walking pace: below 5 ft/s "Dab When Stopped" holds the bike
  // with a force of its own.
  while (braking_time < 10 && mass_speed(b) > 6) {
    bike_set_clutch(b, 0);
    bike_set_throttle(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    tick();
    braking_time += kTick;
    const double v = mass_speed(b);
    peak = std::fmax(peak, (last - v) / kTick / 32);
    last = v;
  }
  const double mean = (v0 - last) / braking_time / 32;
  // Both tyres together can give at most the dirt's 1.15 g; no moment of
  // the stop may feel harder than that.
  EXPECT_LT(peak, 1.25);
  EXPECT_GT(mean, 0.6);
  EXPECT_LT(mean, 1.15);
  EXPECT_GT(z0 - frame_z(b), 45); // feet: 40 mph is 58.7 ft/s
  EXPECT_LT(z0 - frame_z(b), 100);
  EXPECT_EQ(b->crash_timer, 0);
}

} // namespace
