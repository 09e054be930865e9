// Scripted headless rides on the flat field: the rider's default settings
// (arcade physics, stability 100) carry a bike round a circle; the same
// script without the stability assists drops it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "bike/bike_assist.h"
#include "bike/bike_setup.h"
#include "bike_sim_fixture.h"
#include "core/config.h"

namespace {

using bike_fixture::BikeSim;

struct RideResult {
  bool fell = false;
  double fell_at = -1;     // seconds
  double max_lean = 0;     // radians, largest |lean| while riding the circle
  double end_lean = 0;     // radians
  double end_speed = 0;    // mph
  double turned = 0;       // radians of heading change after the turn-in
  double min_radius = 1e9; // feet, turning radius (speed / yaw rate) over each
  double max_radius = 0;   // of the last six seconds
};

class Ride : public BikeSim {
protected:
  std::unique_ptr<Config> config = std::make_unique<Config>();
  void SetUp() override {
    BikeSim::SetUp();
    bike_assists_install(&world.assists);
    config_init(config.get(), nullptr); // stability 100, arcade "Yes"
  }

  static double heading(const Bike *b) {
    const dReal *R = dBodyGetRotation(b->body[kBikeFrame]);
    return std::atan2(-R[2], -R[10]); // the frame's -z axis on the ground
  }

  // Rolls off, then holds throttle 0.2 and steering 0.5 (to the right) for
  // the rest of 22 s. A fall is lying past 60 degrees or a crash.
  RideResult ride(const BikeSettings &settings) {
    Bike *b = add_bike(64, 100);
    BikeSetupState mechanic;
    EXPECT_TRUE(bike_apply_settings(b, settings, &mechanic, 0));
    RideResult r;
    double last_heading = heading(b);
    double second_turn = 0, second_path = 0;
    for (int t = 0; t < 128 * 22; t++) {
      bike_set_clutch(b, 1);
      bike_set_throttle(b, t > 128 ? 0.2f : 0.0f);
      bike_set_steer(b, t > 384 ? 0.5f : 0.0f);
      const double x0 = frame_x(b), z0 = frame_z(b);
      tick();
      const double lean = bike_lean_angle(b->body[kBikeFrame]);
      if (!r.fell && (std::fabs(lean) > M_PI / 3 || b->crash_timer > 0)) {
        r.fell = true;
        r.fell_at = t / 128.0;
      }
      const double h = heading(b), d = std::remainder(h - last_heading, 2 * M_PI);
      last_heading = h;
      if (t > 384) {
        r.max_lean = std::fmax(r.max_lean, std::fabs(lean));
        r.turned += d;
      }
      if (t >= 128 * 16) {
        second_turn += d;
        second_path += std::hypot(frame_x(b) - x0, frame_z(b) - z0);
        if ((t + 1) % 128 == 0) {
          const double radius = second_turn != 0 ? second_path / std::fabs(second_turn) : 1e9;
          r.min_radius = std::fmin(r.min_radius, radius);
          r.max_radius = std::fmax(r.max_radius, radius);
          second_turn = second_path = 0;
        }
      }
    }
    r.end_lean = bike_lean_angle(b->body[kBikeFrame]);
    r.end_speed = bike_speed_mph(b);
    return r;
  }

  static void report(const char *what, const RideResult &r) {
    std::printf("%s: fell %s (at %.2f s), max lean %.3f rad, end lean %.3f rad, end speed %.1f mph, "
                "turned %.1f rad, radius %.0f..%.0f ft\n",
                what, r.fell ? "yes" : "no", r.fell_at, r.max_lean, r.end_lean, r.end_speed, r.turned,
                r.min_radius, r.max_radius);
  }
};

TEST_F(Ride, DefaultSettingsRideACircle) {
  const RideResult r = ride(bike_settings_from_config(*config));
  report("default settings", r);
  EXPECT_FALSE(r.fell);
  // Steering 0.5 in arcade mode holds half a quarter turn of lean.
  EXPECT_NEAR(r.end_lean, -0.5 * M_PI / 4, 0.02);
  EXPECT_LT(r.max_lean, 0.45);
  EXPECT_GT(r.end_speed, 15);
  // Clockwise seen from above (turning right), more than a full lap...
  EXPECT_LT(r.turned, -2 * M_PI);
  // ...on a circle that only widens a little as the speed still creeps up.
  EXPECT_LT(r.max_radius - r.min_radius, 0.3 * r.max_radius);
}

TEST_F(Ride, WithoutAssistsTheSameScriptFalls) {
  BikeSettings s = bike_settings_from_config(*config);
  s.arcade = false;
  s.leveling = 0;
  s.roll_damping = 0;
  s.roll_limit_factor = 0;
  s.direct_steering = 1;
  s.slow_damping_factor = 1;
  s.land_damping_factor = 1;
  s.auto_dab = false;
  s.auto_align = false;
  const RideResult r = ride(s);
  report("assists off", r);
  EXPECT_TRUE(r.fell);
  EXPECT_GT(std::fabs(r.end_lean), M_PI / 3);
  EXPECT_LT(std::fabs(r.end_speed), 2);
}

} // namespace
