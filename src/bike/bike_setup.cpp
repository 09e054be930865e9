// Bike setup values, their physical meaning per record, the menu's display
// units, and the mechanic who applies a rider's settings to a standing bike.
#include "bike/bike_setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike_assist.h"
#include "bike/bike_internal.h"
#include "core/config.h"
#include "core/runtime.h"

using namespace bike_detail;

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

namespace {

// Converts a spring rate from lb/ft to kg/mm: 1 lb is 0.45359237 kg and 1 ft is 304.8 mm.
constexpr double kLbPerFtToKgPerMm = 0.45359237 / 304.8; // 0.0014881639
constexpr double kFeetToMm = 304.8;

// Indexed by SetupValue, so the rows must stay in enum order. Each row holds label, key, minimum,
// maximum, step, default and display format. The sprocket rows (-2..2 teeth) and the mass
// distribution row (0.33..0.5) are not percentages, so setup_display_value handles them apart from
// the rest.
const SetupValueInfo kSetupValues[kSetupValueCount] = {
    {"Fork Compression Damping", "fork_compression_adjustment", 0, 100, 1, 50, "%.0f"},
    {"Fork Rebound Damping", "fork_rebound_adjustment", 0, 100, 1, 50, "%.0f"},
    {"Fork Spring Rate", "fork_spring_rate_adjustment", 0, 100, 1, 50, "%.3f kg/mm"},
    {"Fork Preload", "fork_preload_adjustment", 0, 100, 1, 50, "%.2f mm"},
    {"Fork Oil Level", "fork_oil_level_adjustment", 0, 100, 1, 50, "%.2f mm"},
    {"Shock Compression Damping", "shock_compression_adjustment", 0, 100, 1, 50, "%.0f"},
    {"Shock Rebound Damping", "shock_rebound_adjustment", 0, 100, 1, 50, "%.0f"},
    {"Shock Spring Rate", "shock_spring_rate_adjustment", 0, 100, 1, 50, "%.2f kg/mm"},
    {"Shock Preload", "shock_preload_adjustment", 0, 100, 1, 50, "%.2f mm"},
    {"Countershaft Sprocket", "front_sprocket_adjustment", -2, 2, 1, 0, "%.2f teeth"},
    {"Rear Sprocket", "rear_sprocket_adjustment", -2, 2, 1, 0, "%.2f teeth"},
    {"Rider Vertical Spring", "rider_yspring", 0, 100, 1, 50, "%.0f"},
    {"Rider Vertical Damping", "rider_ydamping", 0, 100, 1, 50, "%.0f"},
    {"Rider Forward Spring", "rider_zspring", 0, 100, 1, 50, "%.0f"},
    {"Rider Forward Damping", "rider_zdamping", 0, 100, 1, 50, "%.0f"},
    {"Rider Mass Distribution", "rider_mass_distribution", 0.33, 0.5, 0.01, 0.33, "%.2f"},
};

// A setting value clamped to its range; non-finite reads as the default.
double value_in_range(int value, double v) {
  // value is not checked here; callers must pass a SetupValue constant below kSetupValueCount.
  const SetupValueInfo &i = kSetupValues[value];
  // A NaN or infinite setting becomes the row's default; for example, a NaN fork spring reads as
  // 50.
  if (!std::isfinite(v)) return i.default_value;
  return clampd(v, i.minimum, i.maximum);
}

// Fraction of a record's range for a percentage.
double fraction(int value, double v) {
  // The value is clamped to its range before dividing. For example, 75 gives 0.75 and -10 gives 0.
  return clampd(value_in_range(value, v) / 100, 0, 1);
}

double range_lerp(double a, double b, double t) {
  return a + clampd(t, 0, 1) * (b - a);
}

// Damping multiplier: 0.5 at 0, 1 at 50, 2 at 100.
double damping_multiplier(int value, double v) {
  // 2^(v/50 - 1): 75 gives 2^0.5, about 1.414. The outer clamp holds the result within 0.5..2.
  return clampd(std::exp2(value_in_range(value, v) / 50 - 1), 0.5, 2);
}

} // namespace

const SetupValueInfo *setup_value_info(int value) {
  return value >= 0 && value < kSetupValueCount ? &kSetupValues[value] : nullptr;
}

double setup_display_value(const BikeInfo *info, int value, double v) {
  if (!info || value < 0 || value >= kSetupValueCount) return 0;
  // Sprockets and mass distribution are not percentages, so they take t = 0 and their cases read
  // the clamped value directly.
  const double t =
      (value == kSetupFrontSprocket || value == kSetupRearSprocket || value == kSetupRiderMassDistribution)
          ? 0
          : fraction(value, v);
  switch (value) {
  case kSetupForkSpring:
    // Both legs share the record's rate: the menu shows one leg.
    return range_lerp(info->fork_spring_min, info->fork_spring_max, t) * (kLbPerFtToKgPerMm / 2);
  case kSetupForkPreload:
    // Preloads and the air gap are kept in feet: 0.1 ft shows as 30.48 mm.
    return range_lerp(info->fork_preload_min, info->fork_preload_max, t) * kFeetToMm;
  case kSetupForkOilLevel:
    // The menu's oil level is shown through the record's air gap range.
    return range_lerp(info->fork_air_min, info->fork_air_max, t) * kFeetToMm;
  case kSetupShockSpring:
    return range_lerp(info->shock_spring_min, info->shock_spring_max, t) * kLbPerFtToKgPerMm;
  case kSetupShockPreload:
    return range_lerp(info->shock_preload_min, info->shock_preload_max, t) * kFeetToMm;
  case kSetupFrontSprocket:
    // Stock teeth plus the clamped adjustment, with no floor and no 3-tooth minimum. For example,
    // 13 + 1.5 shows as 14.50 teeth.
    return info->countershaft_teeth + value_in_range(value, v);
  case kSetupRearSprocket:
    return info->rear_sprocket_teeth + value_in_range(value, v);
  default:
    // Damping and rider values show as the clamped raw number; mass distribution shows as
    // 0.33..0.5.
    return value_in_range(value, v);
  }
}

int setup_display_text(const BikeInfo *info, int value, double v, char *out, int n) {
  if (!out || n <= 0) return 0;
  // The string is emptied first, so every early return leaves a valid empty string.
  out[0] = 0;
  if (!info || value < 0 || value >= kSetupValueCount) return 0;
  const int written =
      std::snprintf(out, size_t(n), kSetupValues[value].display_format, setup_display_value(info, value, v));
  // snprintf reports an encoding failure with a negative value.
  if (written < 0) {
    out[0] = 0;
    return 0;
  }
  // snprintf returns the full length it wanted. Capping at n - 1 returns what actually fits: for n
  // = 8, "1.488 kg/mm" is cut to "1.488 k" and 7 is returned.
  return written < n ? written : n - 1;
}

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

void bike_set_sprockets(Bike *bike, double countershaft_adjustment, double rear_adjustment) {
  const BikeInfo &i = bike->info;
  // The adjustment is added before flooring, then at least 3 teeth are kept. Example: 13 stock +
  // 0.7 gives floor(13.7) = 13; with 13 - 2 = 11 in front and 48 + 1 = 49 behind, final_drive is
  // 49/11, about 4.45.
  const double front = std::fmax(
      std::floor(i.countershaft_teeth + value_in_range(kSetupFrontSprocket, countershaft_adjustment)), 3);
  const double rear =
      std::fmax(std::floor(i.rear_sprocket_teeth + value_in_range(kSetupRearSprocket, rear_adjustment)), 3);
  bike->final_drive = rear / front;
}

void bike_set_fork(Bike *bike, double compression, double rebound, double spring, double preload,
                   double oil_level) {
  const BikeInfo &i = bike->info;
  BikeSetup &s = bike->setup;
  // Damping scales the record's own coefficients, while spring, preload and air gap are placed
  // within the record's ranges. No setter here depends on another.
  s.fork_comp_coef = damping_multiplier(kSetupForkCompression, compression) * i.fork_compression_damping;
  s.fork_reb_coef = damping_multiplier(kSetupForkRebound, rebound) * i.fork_rebound_damping;
  s.fork_spring = range_lerp(i.fork_spring_min, i.fork_spring_max, fraction(kSetupForkSpring, spring));
  s.fork_preload = range_lerp(i.fork_preload_min, i.fork_preload_max, fraction(kSetupForkPreload, preload));
  s.fork_air_gap = range_lerp(i.fork_air_min, i.fork_air_max, fraction(kSetupForkOilLevel, oil_level));
}

void bike_set_shock(Bike *bike, double compression, double rebound, double spring, double preload) {
  const BikeInfo &i = bike->info;
  BikeSetup &s = bike->setup;
  s.shock_comp_coef = damping_multiplier(kSetupShockCompression, compression) * i.shock_compression_damping;
  s.shock_reb_coef = damping_multiplier(kSetupShockRebound, rebound) * i.shock_rebound_damping;
  s.shock_spring = range_lerp(i.shock_spring_min, i.shock_spring_max, fraction(kSetupShockSpring, spring));
  s.shock_preload =
      range_lerp(i.shock_preload_min, i.shock_preload_max, fraction(kSetupShockPreload, preload));
}

void bike_set_rider_springs(Bike *bike, double vertical, double forward) {
  // Stored as fractions: 40 becomes 0.4.
  bike->setup.rider_vertical_spring = fraction(kSetupRiderVerticalSpring, vertical);
  bike->setup.rider_forward_spring = fraction(kSetupRiderForwardSpring, forward);
}

void bike_set_rider_dampings(Bike *bike, double vertical, double forward) {
  bike->setup.rider_vertical_damping = fraction(kSetupRiderVerticalDamping, vertical);
  bike->setup.rider_forward_damping = fraction(kSetupRiderForwardDamping, forward);
}

void bike_set_rider_mass_distribution(Bike *bike, double k) {
  const BikeInfo &i = bike->info;
  // Example: k = 0.4 with a 150 lb rider and a 200 lb frame gives the frame 200 + 90 = 290 and the
  // rider 60, so the total stays 350. The rider sphere's radius is fixed at 1.0, so only its mass
  // follows k.
  k = value_in_range(kSetupRiderMassDistribution, k);
  dMass frame, rider;
  dMassSetBoxTotal(&frame, i.frame_mass + (1 - k) * i.rider_mass, i.frame_size.x, i.frame_size.y,
                   i.frame_size.z);
  dMassSetSphereTotal(&rider, k * i.rider_mass, 1.0);
  // dBodySetMass replaces each body's mass and inertia as a whole.
  dBodySetMass(bike->body[kBikeFrame], &frame);
  dBodySetMass(bike->body[kBikeRider], &rider);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

BikeSettings::BikeSettings() {
  // Only the setup array is filled here; the other fields take their in-class initialisers.
  for (int i = 0; i < kSetupValueCount; i++)
    setup[i] = kSetupValues[i].default_value;
}

namespace {

bool choice_is(const ChoiceSetting &c, const char *label) {
  // An exact, case-sensitive match with the choice's current label text, so these labels must be
  // spelt as the menu's choices are.
  return std::strcmp(choice_label(&c), label) == 0;
}

// The profile's slider for each setup value, in table order.
const SliderSetting &setup_slider(const Profile &p, int value) {
  switch (value) {
  case kSetupForkCompression:
    return p.fork_compression_adjustment;
  case kSetupForkRebound:
    return p.fork_rebound_adjustment;
  case kSetupForkSpring:
    return p.fork_spring_rate_adjustment;
  case kSetupForkPreload:
    return p.fork_preload_adjustment;
  case kSetupForkOilLevel:
    return p.fork_oil_level_adjustment;
  case kSetupShockCompression:
    return p.shock_compression_adjustment;
  case kSetupShockRebound:
    return p.shock_rebound_adjustment;
  case kSetupShockSpring:
    return p.shock_spring_rate_adjustment;
  case kSetupShockPreload:
    return p.shock_preload_adjustment;
  case kSetupFrontSprocket:
    return p.front_sprocket_adjustment;
  case kSetupRearSprocket:
    return p.rear_sprocket_adjustment;
  case kSetupRiderVerticalSpring:
    return p.rider_yspring;
  case kSetupRiderVerticalDamping:
    return p.rider_ydamping;
  case kSetupRiderForwardSpring:
    return p.rider_zspring;
  case kSetupRiderForwardDamping:
    return p.rider_zdamping;
  default:
    // Any value not listed, including out-of-range ones, falls to the mass distribution slider;
    // the loop in bike_settings_from_config passes only 0..kSetupValueCount-1.
    return p.rider_mass_distribution;
  }
}

} // namespace

BikeSettings bike_settings_from_config(const Config &config) {
  const Profile &p = config.profile;
  BikeSettings s;
  s.leveling = p.leveling.value;
  s.roll_damping = p.roll_damping.value;
  s.roll_limit_angle = p.roll_limit_angle.value;
  s.roll_limit_factor = p.roll_limit_factor.value;
  s.steering_damping = p.steering_damping.value;
  s.steering_strength = p.steering_strength.value;
  s.max_steering_force = p.max_steering_force.value;
  s.direct_steering = p.direct_steering.value;
  s.slow_damping_speed = p.slow_damping_speed.value;
  s.slow_damping_factor = p.slow_damping_factor.value;
  s.land_damping_falloff = p.land_damping_falloff.value;
  s.land_damping_factor = p.land_damping_factor.value;
  s.full_lock_speed = p.full_lock_speed.value;
  s.restricted_lock_speed = p.restricted_lock_speed.value;
  s.restricted_lock = p.restricted_lock.value;
  s.auto_clutch_rpms = p.auto_clutch_rpms.value;
  s.brake_torque = p.brake_torque.value;
  s.rear_brake_torque = p.rear_brake_torque.value;
  s.max_dab_speed = p.max_dab_speed.value;
  s.arcade = choice_is(p.arcade, "Yes");
  s.antilock_front = choice_is(p.front_brake, "Antilock");
  s.antilock_rear = choice_is(p.rear_brake, "Antilock");
  s.stop_wheelies =
      choice_is(p.stop_wheelies, "Yes") ? 3 : (choice_is(p.stop_wheelies, "Front Only") ? 2 : 0);
  s.auto_shift = choice_is(p.auto_shift, "Yes");
  s.auto_dab = choice_is(p.auto_dab, "Yes");
  s.auto_align = choice_is(p.auto_align, "Yes");
  for (int i = 0; i < kSetupValueCount; i++)
    s.setup[i] = setup_slider(p, i).value;
  return s;
}

// ---------------------------------------------------------------------------
// The mechanic
// ---------------------------------------------------------------------------

BikeSetupState *bike_setup_state() {
  // A function-local static, created on first use and shared by every caller in the process.
  static BikeSetupState state;
  return &state;
}

bool bike_apply_settings(Bike *bike, const BikeSettings &settings) {
  // game_clock() supplies the "now" in seconds that the refusal timing compares against.
  return bike_apply_settings(bike, settings, bike_setup_state(), game_clock());
}

bool bike_apply_settings(Bike *bike, const BikeSettings &s, BikeSetupState *state, double now) {
  if (!bike) return false;
  // Only the frame's velocity is checked. Squared speed is compared with 0.125², so no square root
  // is taken; the negated <= makes a NaN speed fail the test.
  const V3 v = body_vel(bike->body[kBikeFrame]);
  // A moving bike is not worked on. Only a second attempt within 10 s gets a
  // word from the mechanic; every attempt restarts his patience. (A NaN
  // speed counts as moving.)
  if (!(len2(v) <= 0.125 * 0.125)) {
    if (state) {
      // Example: with last_refusal at -20, a refusal at now = 3 is 23 s later, so there is no
      // message; another at now = 8 is 5 s later, so the message shows. A null state refuses
      // silently and records nothing.
      if (now - state->last_refusal < 10)
        console_message("Settings not applied.  Mechanic can't keep up error.");
      state->last_refusal = now;
    }
    return false;
  }

  // roll_limit_angle and restricted_lock are set in degrees but applied in radians.
  constexpr double kDegrees = M_PI / 180;
  bike_set_leveling(bike, s.leveling);
  bike_set_roll_damping(bike, s.roll_damping);
  bike_set_roll_limit_angle(bike, s.roll_limit_angle * kDegrees);
  bike_set_roll_limit_factor(bike, s.roll_limit_factor);
  bike_set_steering_damping(bike, s.steering_damping);
  bike_set_steering_strength(bike, s.steering_strength);
  bike_set_max_steering_force(bike, s.max_steering_force);
  // Arcade physics is on only when the rider wants it and the server has not forbidden it.
  bike_set_arcade(bike, s.arcade && !s.arcade_forbidden);
  bike_set_antilock_front(bike, s.antilock_front);
  bike_set_antilock_rear(bike, s.antilock_rear);
  bike_set_stop_wheelies(bike, s.stop_wheelies);
  bike_set_auto_shift(bike, s.auto_shift);
  bike_set_auto_dab(bike, s.auto_dab);
  bike_set_auto_align(bike, s.auto_align);
  bike_set_direct_steering(bike, s.direct_steering);
  bike_set_slow_damping_speed(bike, s.slow_damping_speed);
  bike_set_slow_damping_factor(bike, s.slow_damping_factor);
  bike_set_land_damping_falloff(bike, s.land_damping_falloff);
  bike_set_land_damping_factor(bike, s.land_damping_factor);
  bike_set_full_lock_speed(bike, s.full_lock_speed);
  bike_set_restricted_lock_speed(bike, s.restricted_lock_speed);
  bike_set_restricted_lock(bike, s.restricted_lock * kDegrees);
  bike_set_auto_clutch_rpms(bike, s.auto_clutch_rpms);
  bike_set_brake_torque(bike, s.brake_torque);
  bike_set_rear_brake_torque(bike, s.rear_brake_torque);
  // Converts mph to ft/s: 1 mph is 5280/3600 = 22/15 ft/s, so 20 mph becomes about 29.33 ft/s.
  bike_set_max_dab_speed(bike, s.max_dab_speed * 22.0 / 15.0);

  const double *u = s.setup;
  // The raw setup values are passed on unchanged; each setter clamps them and replaces non-finite
  // values with the default.
  bike_set_sprockets(bike, u[kSetupFrontSprocket], u[kSetupRearSprocket]);
  bike_set_fork(bike, u[kSetupForkCompression], u[kSetupForkRebound], u[kSetupForkSpring],
                u[kSetupForkPreload], u[kSetupForkOilLevel]);
  bike_set_shock(bike, u[kSetupShockCompression], u[kSetupShockRebound], u[kSetupShockSpring],
                 u[kSetupShockPreload]);
  bike_set_rider_springs(bike, u[kSetupRiderVerticalSpring], u[kSetupRiderForwardSpring]);
  bike_set_rider_dampings(bike, u[kSetupRiderVerticalDamping], u[kSetupRiderForwardDamping]);
  bike_set_rider_mass_distribution(bike, u[kSetupRiderMassDistribution]);
  return true;
}
