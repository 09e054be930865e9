// Bike setup: the settings a profile gives a bike through the mechanic, the
// physical values of the setup adjustments, the menu's display units, and
// the mechanic's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "bike/bike_assist.h"
#include "bike/bike_setup.h"
#include "bike_sim_fixture.h"
#include "core/config.h"
#include "core/runtime.h"

namespace {

using bike_fixture::BikeSim;

// Factor to compare angles the bike stores in radians with the preset's degrees.
constexpr double kDeg = M_PI / 180;

// Shares one mechanic state across every apply in a test, so the time of the last refusal carries
// from one call to the next; the config starts from config_init with no file.
class Setup : public BikeSim {
protected:
  std::unique_ptr<Config> config = std::make_unique<Config>();
  BikeSetupState mechanic;
  void SetUp() override {
    BikeSim::SetUp();
    config_init(config.get(), nullptr);
  }
  // now is the clock in seconds that the mechanic uses to time its refusals.
  bool apply(Bike *b, const BikeSettings &s, double now = 0) {
    return bike_apply_settings(b, s, &mechanic, now);
  }
  // Counts the refusal message among up to 1000 recent console lines, stopping at the first null;
  // tests compare counts before and after rather than reading the newest line.
  static int message_count() {
    int n = 0;
    for (int back = 0; back < 1000; back++) {
      const char *line = console_recent_line(back);
      if (!line) break;
      if (std::strstr(line, "Settings not applied.  Mechanic can't keep up error.")) n++;
    }
    return n;
  }
};

// Only the fields that differ between stability 100 and 50 come from the cases; the rest must stay
// fixed, e.g. roll damping goes from 80 to 65 and the roll limit from 35 to 42.5 degrees.
TEST_F(Setup, StabilityPresetReachesTheBike) {
  struct Case {
    int stability;
    double roll_damping, roll_limit_deg, roll_limit_factor, direct, slow_factor, restricted_deg;
  } cases[] = {
      {100, 80, 35, 32, 0, 2, 5},
      {50, 65, 42.5, 21, 1, 1.75, 7.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stability);
    stability_preset(config.get(), c.stability);
    Bike *b = add_bike();
    // ASSERT, because every check below reads fields that only a successful apply sets.
    ASSERT_TRUE(apply(b, bike_settings_from_config(*config)));
    const BikeRiding &r = b->riding;
    EXPECT_DOUBLE_EQ(r.leveling, 20);
    EXPECT_DOUBLE_EQ(r.roll_damping, c.roll_damping);
    EXPECT_NEAR(r.roll_limit_angle, c.roll_limit_deg * kDeg, 1e-12);
    EXPECT_DOUBLE_EQ(r.roll_limit_factor, c.roll_limit_factor);
    EXPECT_DOUBLE_EQ(r.steering_damping, 45);
    EXPECT_DOUBLE_EQ(r.steering_strength, 75);
    EXPECT_DOUBLE_EQ(r.direct_steering, c.direct);
    EXPECT_DOUBLE_EQ(r.max_steering_force, 400);
    EXPECT_DOUBLE_EQ(r.slow_damping_speed, 40);
    EXPECT_DOUBLE_EQ(r.slow_damping_factor, c.slow_factor);
    EXPECT_DOUBLE_EQ(r.land_damping_falloff, 0.25);
    EXPECT_DOUBLE_EQ(r.land_damping_factor, 2);
    EXPECT_DOUBLE_EQ(r.full_lock_speed, 10);
    EXPECT_DOUBLE_EQ(r.restricted_lock_speed, 50);
    EXPECT_NEAR(r.restricted_lock, c.restricted_deg * kDeg, 1e-12);
  }
}

TEST_F(Setup, ProfileChoicesAndUnits) {
  Bike *b = add_bike();
  // The bike's own defaults before the first apply.
  EXPECT_FALSE(b->riding.arcade);
  EXPECT_EQ(b->riding.stop_wheelies, 2);
  EXPECT_FALSE(b->riding.auto_shift);
  EXPECT_DOUBLE_EQ(b->riding.max_dab_speed, 30);

  ASSERT_TRUE(apply(b, bike_settings_from_config(*config)));
  const BikeRiding &r = b->riding;
  EXPECT_TRUE(r.arcade);
  EXPECT_TRUE(r.antilock_front);
  EXPECT_FALSE(r.antilock_rear);
  EXPECT_EQ(r.stop_wheelies, 0);
  EXPECT_TRUE(r.auto_shift);
  EXPECT_TRUE(r.auto_dab);
  EXPECT_TRUE(r.auto_align);
  // The menu's 20 mph becomes 20 × 22/15 ≈ 29.33 ft/s.
  EXPECT_NEAR(r.max_dab_speed, 20 * 22.0 / 15, 1e-12); // mph in the menu
  EXPECT_DOUBLE_EQ(r.auto_clutch_rpms, 5000);
  EXPECT_DOUBLE_EQ(r.brake_torque, 250);

  // The config is never reset between choices, so each choice is applied on top of the ones before
  // it.
  struct Choice {
    const char *key, *value;
    bool BikeRiding::*flag;
    bool expected;
  } choices[] = {
      {"arcade", "No", &BikeRiding::arcade, false},
      {"front_brake", "Normal", &BikeRiding::antilock_front, false},
      {"rear_brake", "Antilock", &BikeRiding::antilock_rear, true},
      {"auto_shift", "No", &BikeRiding::auto_shift, false},
      {"auto_dab", "No", &BikeRiding::auto_dab, false},
      {"auto_align", "No", &BikeRiding::auto_align, false},
  };
  for (const Choice &c : choices) {
    ASSERT_TRUE(profile_apply(config.get(), c.key, c.value));
    ASSERT_TRUE(apply(b, bike_settings_from_config(*config)));
    EXPECT_EQ(b->riding.*c.flag, c.expected) << c.key;
  }
  // Labels map to modes Yes 3, Front Only 2, No 0.
  const struct {
    const char *label;
    int mode;
  } wheelies[] = {{"Yes", 3}, {"Front Only", 2}, {"No", 0}};
  for (const auto &w : wheelies) {
    ASSERT_TRUE(profile_apply(config.get(), "stop_wheelies", w.label));
    ASSERT_TRUE(apply(b, bike_settings_from_config(*config)));
    EXPECT_EQ(b->riding.stop_wheelies, w.mode) << w.label;
  }
  // A server that forbids arcade physics wins over the rider's choice.
  BikeSettings s = bike_settings_from_config(*config);
  s.arcade = true;
  // With arcade_forbidden set, the bike ends with arcade off even though arcade is asked for.
  s.arcade_forbidden = true;
  ASSERT_TRUE(apply(b, s));
  EXPECT_FALSE(b->riding.arcade);
}

TEST_F(Setup, SetupTableAgreesWithTheProfile) {
  // Every setup value's key names the profile slider of the same range and
  // default: the defaults come through, and out-of-range values are clamped
  // to the table's range by the profile and again by the setters.
  BikeSettings defaults = bike_settings_from_config(*config);
  // 1000 and -1000 must come back as the table's maximum and minimum, so both ends of every range
  // are checked.
  for (int i = 0; i < kSetupValueCount; i++) {
    const SetupValueInfo *info = setup_value_info(i);
    ASSERT_NE(info, nullptr);
    SCOPED_TRACE(info->key);
    EXPECT_DOUBLE_EQ(defaults.setup[i], info->default_value);
    ASSERT_TRUE(profile_apply(config.get(), info->key, "1000"));
    EXPECT_DOUBLE_EQ(bike_settings_from_config(*config).setup[i], info->maximum);
    ASSERT_TRUE(profile_apply(config.get(), info->key, "-1000"));
    EXPECT_DOUBLE_EQ(bike_settings_from_config(*config).setup[i], info->minimum);
  }
  // Indexes past either end give nullptr.
  EXPECT_EQ(setup_value_info(kSetupValueCount), nullptr);
  EXPECT_EQ(setup_value_info(-1), nullptr);
}

TEST_F(Setup, SpringRatesAndTheirDisplayOnACrf450) {
  Bike *b = add_bike(64, 64, "crf450(2013)");
  // A default BikeSettings, so only the fork spring differs between cases.
  BikeSettings s;
  char text[32];
  struct Case {
    double v, fork_lb_ft, fork_kg_mm;
    const char *shown;
  } cases[] = {{0, 376.30, 0.280, "0.280 kg/mm"}, {100, 913.88, 0.680, "0.680 kg/mm"}};
  for (const Case &c : cases) {
    s.setup[kSetupForkSpring] = c.v;
    ASSERT_TRUE(apply(b, s));
    EXPECT_NEAR(b->setup.fork_spring, c.fork_lb_ft, 0.005);
    EXPECT_NEAR(setup_display_value(&b->info, kSetupForkSpring, c.v), c.fork_kg_mm, 0.0005);
    setup_display_text(&b->info, kSetupForkSpring, c.v, text, sizeof text);
    EXPECT_STREQ(text, c.shown);
  }
  // Out of range: clamped like the slider.
  s.setup[kSetupForkSpring] = 250;
  ASSERT_TRUE(apply(b, s));
  EXPECT_NEAR(b->setup.fork_spring, 913.88, 0.005);

  // The other displayed units.
  const BikeInfo &i = b->info;
  // Spring rates are shown as the lb/ft rate times 0.0014881639; preload and oil level are lengths
  // times 304.8 (feet to mm), preload 50 being half of its maximum.
  EXPECT_NEAR(setup_display_value(&i, kSetupShockSpring, 0), i.shock_spring_min * 0.0014881639, 1e-6);
  EXPECT_NEAR(setup_display_value(&i, kSetupForkPreload, 100), i.fork_preload_max * 304.8, 1e-3);
  EXPECT_NEAR(setup_display_value(&i, kSetupForkOilLevel, 0), i.fork_air_min * 304.8, 1e-3);
  EXPECT_NEAR(setup_display_value(&i, kSetupShockPreload, 50), 0.5 * i.shock_preload_max * 304.8, 1e-3);
  // Sprocket values are offsets added to the stock teeth: the stock 48 plus 2 is shown as 50.
  setup_display_text(&i, kSetupRearSprocket, 2, text, sizeof text);
  EXPECT_STREQ(text, "50.00 teeth");
  // Rider damping is shown as the raw slider value.
  EXPECT_DOUBLE_EQ(setup_display_value(&i, kSetupRiderVerticalDamping, 70), 70);
  EXPECT_EQ(setup_display_value(nullptr, kSetupForkSpring, 50), 0);
  // An unknown index returns 0 and leaves an empty string in the buffer.
  EXPECT_EQ(setup_display_text(&i, 99, 50, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // A buffer too small is cut, never overrun.
  char tiny[4];
  // "0.280 kg/mm" is cut to the three characters that fit beside the terminator, and 3 is
  // returned.
  EXPECT_EQ(setup_display_text(&i, kSetupForkSpring, 0, tiny, sizeof tiny), 3);
  EXPECT_STREQ(tiny, "0.2");
}

TEST_F(Setup, GearingDampingAndRiderValues) {
  Bike *b = add_bike(64, 64, "crf450(2013)");
  BikeSettings s;
  s.setup[kSetupFrontSprocket] = -2;
  s.setup[kSetupRearSprocket] = 2;
  s.setup[kSetupForkCompression] = 0;
  s.setup[kSetupForkRebound] = 100;
  s.setup[kSetupShockCompression] = 100;
  s.setup[kSetupShockRebound] = 0;
  s.setup[kSetupForkOilLevel] = 100;
  s.setup[kSetupRiderVerticalSpring] = 20;
  s.setup[kSetupRiderForwardSpring] = 80;
  s.setup[kSetupRiderVerticalDamping] = 0;
  s.setup[kSetupRiderForwardDamping] = 100;
  ASSERT_TRUE(apply(b, s));
  // Stock 13/48 with offsets -2 and +2 gives 11 and 50 teeth.
  EXPECT_DOUBLE_EQ(b->final_drive, 50.0 / 11.0);
  // Coefficients at the slider ends: fork compression 0 → 30 (stock 60), fork rebound 100 → 64,
  // shock compression 100 → 1600, shock rebound 0 → 325.
  EXPECT_NEAR(b->setup.fork_comp_coef, 30, 1e-9);
  EXPECT_NEAR(b->setup.fork_reb_coef, 64, 1e-9);
  EXPECT_NEAR(b->setup.shock_comp_coef, 1600, 1e-9);
  EXPECT_NEAR(b->setup.shock_reb_coef, 325, 1e-9);
  EXPECT_NEAR(b->setup.fork_air_gap, b->info.fork_air_max, 1e-7);
  // Rider springs and dampings are the slider divided by 100.
  EXPECT_NEAR(b->setup.rider_vertical_spring, 0.2, 1e-12);
  EXPECT_NEAR(b->setup.rider_forward_spring, 0.8, 1e-12);
  EXPECT_EQ(b->setup.rider_vertical_damping, 0);
  EXPECT_EQ(b->setup.rider_forward_damping, 1);
  // Stock values at the defaults.
  ASSERT_TRUE(apply(b, BikeSettings()));
  EXPECT_DOUBLE_EQ(b->final_drive, 48.0 / 13.0);
  EXPECT_NEAR(b->setup.fork_comp_coef, 60, 1e-9);
  // A tiny sprocket is at least 3 teeth (a broken record must not divide by 0).
  b->info.countershaft_teeth = 2;
  bike_set_sprockets(b, -2, 0);
  // 2 - 2 would be 0 teeth; the floor of 3 gives 48/3 = 16.
  EXPECT_DOUBLE_EQ(b->final_drive, 48.0 / 3.0);
}

TEST_F(Setup, MassDistributionKeepsTheTotal) {
  Bike *b = add_bike(64, 64, "crf450(2013)");
  auto mass = [&](int body) {
    dMass m;
    dBodyGetMass(b->body[body], &m);
    return double(m.mass);
  };
  double total = 0;
  for (int i = 0; i < kBikeBodyCount; i++)
    total += mass(i);
  const double rider = b->info.rider_mass, frame = b->info.frame_mass;
  // ASSERT, since the expected masses below are fractions of this value.
  ASSERT_NEAR(rider, 5.46875, 1e-6);
  BikeSettings s;
  s.setup[kSetupRiderMassDistribution] = 0.5;
  // Half the rider's mass moves onto the frame body, so the sum over all bodies stays the same.
  ASSERT_TRUE(apply(b, s));
  EXPECT_NEAR(mass(kBikeRider), 0.5 * rider, 1e-6);
  EXPECT_NEAR(mass(kBikeFrame), frame + 0.5 * rider, 1e-6);
  double after = 0;
  for (int i = 0; i < kBikeBodyCount; i++)
    after += mass(i);
  EXPECT_NEAR(after, total, 1e-6);
  EXPECT_NEAR(b->total_mass, total, 1e-6);
  // Clamped to 0.33..0.5.
  s.setup[kSetupRiderMassDistribution] = 0.9;
  // 0.9 is clamped to 0.5 and 0 to 0.33.
  ASSERT_TRUE(apply(b, s));
  EXPECT_NEAR(mass(kBikeRider), 0.5 * rider, 1e-6);
  s.setup[kSetupRiderMassDistribution] = 0;
  ASSERT_TRUE(apply(b, s));
  EXPECT_NEAR(mass(kBikeRider), 0.33 * rider, 1e-6);
}

TEST_F(Setup, ApplyingLeavesControlsEngineAndCrashAlone) {
  Bike *b = add_bike();
  bike_set_throttle(b, 0.5f);
  bike_set_gear(b, 2);
  // Set to values other than the bike's starting ones, so a reset by the apply would show up.
  b->engine_speed = 700;
  b->crash_timer = 300;
  b->crash_count = 2;
  ASSERT_TRUE(apply(b, bike_settings_from_config(*config)));
  EXPECT_EQ(b->controls.throttle, 0.5f);
  EXPECT_EQ(b->controls.gear, 2);
  EXPECT_EQ(b->engine_speed, 700);
  EXPECT_EQ(b->crash_timer, 300);
  EXPECT_EQ(b->crash_count, 2);
}

TEST_F(Setup, TheMechanicWorksOnlyOnAStandingBike) {
  Bike *b = add_bike();
  BikeSettings s;
  s.leveling = 55;
  dBodySetLinearVel(b->body[kBikeFrame], 0, 0, 0.2);
  // 0.2 along z is refused and leaves leveling at its default of 20, while 0.1 along x below is
  // accepted.
  EXPECT_FALSE(apply(b, s));
  EXPECT_DOUBLE_EQ(b->riding.leveling, 20); // nothing applied
  dBodySetLinearVel(b->body[kBikeFrame], 0.1, 0, 0);
  EXPECT_TRUE(apply(b, s, 1));
  EXPECT_DOUBLE_EQ(b->riding.leveling, 55);
  dBodySetLinearVel(b->body[kBikeFrame], NAN, 0, 0);
  // A NaN velocity is refused.
  EXPECT_FALSE(apply(b, s, 30)); // a broken state is not "standing"
}

TEST_F(Setup, TheMechanicComplainsOnlyWhenPushed) {
  Bike *b = add_bike();
  // Keeps the bike moving, so every attempt below is refused.
  dBodySetLinearVel(b->body[kBikeFrame], 0, 0, -20);
  const BikeSettings s;
  const int before = message_count();
  struct Attempt {
    double at; // seconds
    bool message;
  } attempts[] = {{100, false}, {103, true}, {115, false}, {120, true}};
  int expected = before;
  for (const Attempt &a : attempts) {
    EXPECT_FALSE(apply(b, s, a.at));
    expected += a.message;
    EXPECT_EQ(message_count(), expected) << "attempt at " << a.at << " s";
    // Every refusal records its time, whether a message was written or not.
    EXPECT_EQ(mechanic.last_refusal, a.at);
  }
  // The very first refusal after start-up is silent even at clock 0.
  BikeSetupState fresh;
  // Starting at -20 puts a refusal at clock 0 twenty seconds after the last, far enough to stay
  // silent.
  EXPECT_EQ(fresh.last_refusal, -20);
  EXPECT_FALSE(bike_apply_settings(b, s, &fresh, 0));
  EXPECT_EQ(message_count(), expected);
}

} // namespace
