// Bike setup: the rider's suspension, gearing and rider-body settings, how
// each becomes a physical value of one bike from that bike's own record, the
// values the menu shows for them, and the one step that applies all of a
// rider's settings (riding assists included) to a bike that stands still.
//
// Suspension values are percentages of the record's own range, so the same
// numbers suit every model.
#pragma once

#include "bike/bike.h"

struct Config;

// ---------------------------------------------------------------------------
// Setup values
// ---------------------------------------------------------------------------

enum SetupValue {
  kSetupForkCompression,
  kSetupForkRebound,
  kSetupForkSpring,
  kSetupForkPreload,
  kSetupForkOilLevel,
  kSetupShockCompression,
  kSetupShockRebound,
  kSetupShockSpring,
  kSetupShockPreload,
  kSetupFrontSprocket,
  kSetupRearSprocket,
  kSetupRiderVerticalSpring,
  kSetupRiderVerticalDamping,
  kSetupRiderForwardSpring,
  kSetupRiderForwardDamping,
  kSetupRiderMassDistribution,
  kSetupValueCount
};

struct SetupValueInfo {
  const char *label; // menu label, "Fork Spring Rate"
  const char *key;   // configuration key, "fork_spring_rate_adjustment"
  double minimum, maximum, step, default_value;
  const char *display_format; // printf format of the shown value, "%.3f kg/mm"
};

// The table entry of a setup value; nullptr outside 0..kSetupValueCount-1.
const SetupValueInfo *setup_value_info(int value);

// The number the menu shows for setting value v on a bike of this record:
// spring rates in kg/mm (the fork per leg), preloads and the fork's air gap
// in mm, sprockets in teeth, the rest as plain numbers. 0 for an unknown
// setting or a null record.
double setup_display_value(const BikeInfo *info, int value, double v);
// The same formatted with the value's format into out (n bytes); returns
// the length written (0 when nothing fits or the setting is unknown).
int setup_display_text(const BikeInfo *info, int value, double v, char *out, int n);

// ---------------------------------------------------------------------------
// Setup setters (one bike; values clamped to their ranges; a non-finite
// value reads as the value's default)
// ---------------------------------------------------------------------------

// Teeth added to the stock countershaft and rear sprockets (-2..2 each):
// final_drive = max(floor(rear), 3) / max(floor(countershaft), 3).
void bike_set_sprockets(Bike *bike, double countershaft_adjustment, double rear_adjustment);
// Percentages 0..100: damping 0.5x..2x of the record's coefficient
// (2^(v/50 - 1)), spring, preload and air gap across the record's range.
void bike_set_fork(Bike *bike, double compression, double rebound, double spring, double preload,
                   double oil_level);
void bike_set_shock(Bike *bike, double compression, double rebound, double spring, double preload);
// Percentages 0..100 become 0..1.
void bike_set_rider_springs(Bike *bike, double vertical, double forward);
void bike_set_rider_dampings(Bike *bike, double vertical, double forward);
// Share k (0.33..0.5) of the rider's mass carried by the rider body; the
// frame carries frame_mass + (1 - k) rider_mass. The total does not change.
void bike_set_rider_mass_distribution(Bike *bike, double k);

// ---------------------------------------------------------------------------
// Applying a rider's settings
// ---------------------------------------------------------------------------

// Every user setting a bike takes, in the units the user sets them.
struct BikeSettings {
  double leveling = 20;
  double roll_damping = 60;
  double roll_limit_angle = 45; // degrees
  double roll_limit_factor = 10;
  double steering_damping = 45;
  double steering_strength = 75;
  double max_steering_force = 400;
  double direct_steering = 1;
  double slow_damping_speed = 40; // ft/s
  double slow_damping_factor = 2;
  double land_damping_falloff = 0.25; // seconds
  double land_damping_factor = 2;
  double full_lock_speed = 10;       // ft/s
  double restricted_lock_speed = 50; // ft/s
  double restricted_lock = 7.5;      // degrees
  double auto_clutch_rpms = 5000;
  double brake_torque = 250;      // lb ft, front
  double rear_brake_torque = 250; // lb ft
  double max_dab_speed = 20;      // mph
  bool arcade = true;
  bool arcade_forbidden = false; // the server disabled arcade physics
  bool antilock_front = true;
  bool antilock_rear = false;
  int stop_wheelies = 0; // 0 "No", 3 "Yes", 2 "Front Only"
  bool auto_shift = true;
  bool auto_dab = true;
  bool auto_align = true;
  double setup[kSetupValueCount]; // by SetupValue, in the table's units

  BikeSettings();
};

// The settings of a configuration's rider profile.
BikeSettings bike_settings_from_config(const Config &config);

// The mechanic's memory: when he last refused (clock seconds).
struct BikeSetupState {
  double last_refusal = -20;
};

// Applies the settings to a bike that stands still (frame slower than
// 0.125 ft/s), calling the setters in a fixed order, and returns true. A
// moving bike is refused and left untouched: the refusal time is recorded,
// and when the previous refusal was less than 10 s earlier the console shows
// "Settings not applied.  Mechanic can't keep up error.". now is the clock
// in seconds. Never touches the controls, the engine or the crash state.
bool bike_apply_settings(Bike *bike, const BikeSettings &settings, BikeSetupState *state, double now);
// The same with the process's mechanic and the game clock.
bool bike_apply_settings(Bike *bike, const BikeSettings &settings);
// The process's mechanic (refusal time -20 at start-up).
BikeSetupState *bike_setup_state();
