// Rider input and riding assists: the riding settings and their setters, the
// input layer that turns the nine control values into control setter calls,
// gear shifting by hand and automatically, the steering model (direct and
// lean-following steering, leveling, roll damping, roll limit, steering lock,
// landing damping, knock-down), arcade steering, steering damping, backing
// up, "Dab When Stopped", dabbing with its support torque, "Realign After
// Fall", anti-wheelie, anti-stoppie and antilock brakes.
//
// The assists run inside bike_step through the world's BikeAssistHooks;
// bike_assists_install fills them. Units: feet, seconds, radians, pound-feet.
// lambda is the frame's lean angle (negative leaning right).
//
// [SECTION] Riding settings
// [SECTION] Input
// [SECTION] Assists run by bike_step
// [SECTION] Steering helpers
// [SECTION] Realigning
#pragma once

#include "bike/bike.h"

// ---------------------------------------------------------------------------
// [SECTION] Riding settings
// ---------------------------------------------------------------------------
// Each setter clamps to the setting's range; a non-finite value leaves the
// setting unchanged.

void bike_set_leveling(Bike *bike, double v);              // 0..100, torque per radian of lean
void bike_set_roll_damping(Bike *bike, double v);          // 0..100, torque per rad/s of roll
void bike_set_roll_limit_factor(Bike *bike, double v);     // 0..64, per radian beyond the limit
void bike_set_roll_limit_angle(Bike *bike, double v);      // 0..pi radians
void bike_set_steering_damping(Bike *bike, double v);      // 0..100, torque per rad/s of wobble
void bike_set_steering_strength(Bike *bike, double v);     // 0..100, torque of full steering
void bike_set_max_steering_force(Bike *bike, double v);    // 0..1000, largest steering torque
void bike_set_direct_steering(Bike *bike, double v);       // 0..1, 1 = direct, 0 = lean-following
void bike_set_slow_damping_speed(Bike *bike, double v);    // 0..100 ft/s
void bike_set_slow_damping_factor(Bike *bike, double v);   // 1..10, multiplier at standstill
void bike_set_land_damping_falloff(Bike *bike, double v);  // 0..0.5 s
void bike_set_land_damping_factor(Bike *bike, double v);   // 1..3, multiplier after landing
void bike_set_full_lock_speed(Bike *bike, double v);       // 1..100 ft/s
void bike_set_restricted_lock_speed(Bike *bike, double v); // 1..100 ft/s
void bike_set_restricted_lock(Bike *bike, double v);       // 0..pi/4 radians
void bike_set_auto_clutch_rpms(Bike *bike, double v);      // 0..5000 rpm
void bike_set_brake_torque(Bike *bike, double v);          // 0..500 lb ft, front
void bike_set_rear_brake_torque(Bike *bike, double v);     // 0..500 lb ft
void bike_set_max_dab_speed(Bike *bike, double v);         // 7..100 ft/s

// Flags.
void bike_set_arcade(Bike *bike, bool on);
void bike_set_antilock_front(Bike *bike, bool on);
void bike_set_antilock_rear(Bike *bike, bool on);
// 0 = "No", 3 = "Yes", 2 = "Front Only"; bit value 1 cuts engine torque on a
// wheelie, bit value 2 releases the front brake on a stoppie. Other values
// keep only those two bits.
void bike_set_stop_wheelies(Bike *bike, int mode);
void bike_set_auto_shift(Bike *bike, bool on);
void bike_set_auto_dab(Bike *bike, bool on);
void bike_set_auto_align(Bike *bike, bool on);

// ---------------------------------------------------------------------------
// [SECTION] Input
// ---------------------------------------------------------------------------

// The nine control values of one simulation step as the bindings give them.
struct BikeInputFrame {
  float steer = 0;        // -1..1 from the steering axis or keys
  float throttle = 0;     // 0..1
  float front_brake = 0;  // 0..1
  float rear_brake = 0;   // 0..1
  float shift = 0;        // above 0.5 upshift, below -0.5 downshift
  float clutch_lever = 0; // 0 released .. 1 pulled
  float dab = 0;          // sit/dab key, 0..1
  float back_up = 0;      // 0..1
  float lean = 0;         // -1..1
};

// Per-rider input memory: the sticky sit/dab toggle.
struct BikeInputState {
  bool dab_latched = false;  // sticky sit/dab is down
  bool dab_key_down = false; // the key was above 0.5 on the previous step
};

// The clutch for a lever position: clamp(1 - lever * 8/7, 0, 1), taken at
// once when lower than the current clutch (pulling disengages at once), and
// at most current + 4 * dt when higher (it engages at most at 4 per second).
float bike_clutch_from_lever(float lever, float current_clutch);
// Feeds one step's controls through the setters: steering negated when
// reversed_steering, the clutch rate limit, the sticky sit/dab toggle (flipped
// each time the key crosses 0.5 upward) and the shift request.
void bike_input_apply(Bike *bike, const BikeInputFrame &in, bool reversed_steering, bool sticky_dab,
                      BikeInputState *state);

// ---------------------------------------------------------------------------
// [SECTION] Assists run by bike_step
// ---------------------------------------------------------------------------

// Points every hook of the world's assist table at the functions below.
void bike_assists_install(BikeAssistHooks *hooks);

// Gear change with the automatic gearbox (every 32 ticks, swing arm
// compressed, no wheelspin).
void auto_shift(Bike *bike);
// Backing up, then "Dab When Stopped" (may override sit_dab and the brakes
// for this tick).
void assist_stop_and_back_up(Bike *bike);
// Torque about the steering axis with arcade mode off; sets lock_factor and
// landing_factor.
void steering_torque(Bike *bike);
// Arcade mode: a leveling motor toward the lean the steering asks for, the
// steering servo and the tail damper.
void arcade_steering(Bike *bike);
// "Stop Wheelies" "Yes": the engine torque to use on a rising wheelie.
double anti_wheelie(Bike *bike, double engine_torque);
// Antilock and anti-stoppie: brake torques set to 0 where the rules say.
void front_brake_rules(Bike *bike, double *front_torque, double *rear_torque);
// Damps the front wheel's rotation about every axis but its spin axis.
void steering_damping(Bike *bike);
// The dab, realigning after a fall and the support torque toward upright.
void dab_assist(Bike *bike);

// ---------------------------------------------------------------------------
// [SECTION] Steering helpers
// ---------------------------------------------------------------------------

// The direction the front wheel actually moves in, measured like the
// steering head angle (positive to the left); 0 below 1 ft/s across the
// steering axis.
double front_travel_angle(const Bike *bike);
// How hard to turn the bars (-2/3..2/3) so that the steering head angle
// reaches target (radians).
double steering_servo(const Bike *bike, double target);
// The steering lock (radians, up to pi/4) at front wheel ground speed V
// (ft/s), on the ground tile under the front wheel.
double steering_lock_angle(const Bike *bike, double V);
// The allowed lean of the lean-following controller at frame speed v (ft/s):
// 0 at standstill, (1 - (1 - x)^power) * roll_limit_angle up to 15 ft/s with
// x = v^2 / max_dab_speed^2, rising to 2 pi at max_dab_speed. power is 4 for
// the steering model and 32 for the dab support.
double allowed_lean(const Bike *bike, double v, int power);

// ---------------------------------------------------------------------------
// [SECTION] Realigning
// ---------------------------------------------------------------------------

// Where "Realign After Fall" turns the bike: the world's line source (a
// robot's route or the learnt lines) when it gives a point, else the centre of
// the checkpoint of the rider's next gate. False when there is neither.
bool realign_target(const Bike *bike, double out[3]);
