// The rigid-body bike: seven ODE bodies joined by six joints, its per-tick
// model (rider mount springs, suspension, engine, clutch and drivetrain,
// brakes, crashes and the tethered rider), its contacts with the ground, the
// scenery and other bikes, roost emission and terrain erosion.
//
// Units: feet, slugs, seconds, radians, pounds-force, pound-feet. Gravity is
// (0, -32, 0); y is up; a bike faces along its frame's -z axis and its x axis
// points to the rider's right.
//
// Per tick the race session calls, in this order: bike_ground_contacts and
// bike_scenery_contacts for every simulated bike, bike_bike_contacts for the
// pairs, bike_roost for every bike, then steps the world (bike_world_step),
// bike_erode (erosion on), and bike_step for every bike. Forces and motor
// settings made in bike_step act in the next tick's world step.
//
// [SECTION] Sizes and indices
// [SECTION] World context
// [SECTION] Controls, setup and riding settings
// [SECTION] Contacts and erosion records
// [SECTION] Bike
// [SECTION] Creation, pose and presence
// [SECTION] Per-tick model
// [SECTION] Contacts, roost and erosion
// [SECTION] Readers and setters
#pragma once

#include <ode/ode.h>

#include <cstdint>
#include <vector>

#include "bike/bike_assets.h"
#include "bike/bike_info.h"
#include "bike/physics_world.h"
#include "core/runtime.h"

#include "track/terrain.h"

struct Rng;
struct Bike;
struct TimingGates;

// ---------------------------------------------------------------------------
// [SECTION] Sizes and indices
// ---------------------------------------------------------------------------

constexpr int kKnockoutEntries = 16;   // extra crash ticks by crash count
constexpr int kKnockoutMax = 1 << 30;  // knockout entries come from the server: clamped to 0..this
constexpr int kErosionRingSize = 1024; // erosion marks per bike
constexpr int kRiderVelocityRing = 4;  // ticks of rider velocity kept for the crash test
constexpr int kSceneryGridSide = 8;    // the scenery grid is 8 x 8 cells
static_assert((kErosionRingSize & (kErosionRingSize - 1)) == 0, "ring index wraps with a mask");

// Bodies, in the fixed order of the state format and the drawing. The
// collision shapes of BikeAssets use the same order.
enum BikeBody {
  kBikeFrame,
  kBikeFrontWheel,
  kBikeRearWheel,
  kBikeForkUpper,
  kBikeForkLower,
  kBikeSwingarm,
  kBikeRider,
  kBikeBodyCount
};
static_assert(int(kBikeBodyCount) == int(kBikeShapeCount), "one shape per body, same order");
static_assert(kBikeShapeFrame == int(kBikeFrame) && kBikeShapeRider == int(kBikeRider), "shape order");

// Joints, in their fixed order.
enum BikeJoint {
  kBikeFrontAxleJoint, // hinge fork_lower - front_wheel; motor = front brake
  kBikeRearAxleJoint,  // hinge swingarm - rear_wheel; motor = rear brake
  kBikeSteeringHead,   // hinge fork_upper - frame, stops +-pi/4
  kBikeForkSlider,     // slider fork_upper - fork_lower; motor = fork force
  kBikeSwingarmJoint,  // hinge swingarm - frame; motor = shock torque
  kBikeRiderMount,     // hinge2 rider - frame, anchored 50 ft ahead
  kBikeJointCount
};

// Part masks of bike_parts_vs_shape.
constexpr unsigned kPartFrame = 1;
constexpr unsigned kPartFrontWheel = 2;
constexpr unsigned kPartRearWheel = 4;
constexpr unsigned kPartForkUpper = 8;
constexpr unsigned kPartForkLower = 16;
constexpr unsigned kPartSwingarm = 32;
constexpr unsigned kPartRider = 64;
constexpr unsigned bike_part_mask(int body) {
  return 1u << unsigned(body == kBikeFrame        ? 0
                        : body == kBikeFrontWheel ? 1
                        : body == kBikeRearWheel  ? 2
                        : body == kBikeForkUpper  ? 3
                        : body == kBikeForkLower  ? 4
                        : body == kBikeSwingarm   ? 5
                                                  : 6);
}

// ---------------------------------------------------------------------------
// [SECTION] World context
// ---------------------------------------------------------------------------

// One static object of the track (a statue) as the contacts see it: a shape
// placed by a rotation (rows; world = R * p + position). Static objects never
// move.
struct SceneryObject {
  const Shape *shape = nullptr; // nullptr: takes part in no contact
  double position[3] = {0, 0, 0};
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // rows
};

// The track's static objects listed per cell of the 8 x 8 grid over the
// middle three quarters of the field, each list sorted by object number.
// Borrowed from the track scenery; both may be empty.
struct BikeScenery {
  const std::vector<int> *cells = nullptr; // kSceneryGridSide^2 lists, index row * 8 + column; nullptr = none
  // Fills out with object i; false when i is not a valid object.
  bool (*object)(void *context, int i, SceneryObject *out) = nullptr;
  void *context = nullptr;
};

struct Scenery;
struct PhysicsWorld;
// Points the bikes' scenery at a loaded track's statues and their grid
// (borrowed: the scenery must outlive its use; nullptr detaches).
void bike_scenery_attach(BikeScenery *out, const Scenery *scenery);

// One roost particle handed to the particle system.
struct RoostParticle {
  double position[3];    // feet, world
  double velocity[3];    // ft/s, world
  const RoostType *type; // the tile's roost type: texture, size, growth, drag, colours
};
using RoostSpawnFn = void (*)(void *context, const RoostParticle &particle);

// The riding assists run inside bike_step at fixed points. Each hook may be
// nullptr (that assist does nothing); the assist module installs them.
struct BikeAssistHooks {
  void (*auto_shift)(Bike *bike) = nullptr;                           // before the engine
  void (*stop_and_back_up)(Bike *bike) = nullptr;                     // backing up and "Dab When Stopped"
  void (*steering_torque)(Bike *bike) = nullptr;                      // arcade off
  void (*arcade_steering)(Bike *bike) = nullptr;                      // arcade on, rider not crashed
  double (*anti_wheelie)(Bike *bike, double engine_torque) = nullptr; // returns the torque to use
  void (*front_brake_rules)(Bike *bike, double *front_torque, double *rear_torque) = nullptr;
  void (*steering_damping)(Bike *bike) = nullptr;
  void (*dab_assist)(Bike *bike) = nullptr; // dabbing, realigning and the arcade assists
};

// Everything the bikes share: the physics world and its contact group, the
// loaded terrain, the race clock, the server's knockout table, the random
// stream, the scenery grid and the hooks. Owned by the race session; it must
// outlive every bike created in it. Tests build their own.
struct BikeWorld {
  dWorldID world = nullptr;
  dJointGroupID contact_group = nullptr;
  Terrain *terrain = nullptr;          // nullptr: no ground contacts, feet rest at y = 0
  int race_frame = 0;                  // ticks since the reset
  int start_frame = 0;                 // tick at which the gate drops
  int knockout[kKnockoutEntries] = {}; // extra crash ticks by crash count, 0..kKnockoutMax
  float erode_strength = 0;            // "--erode" value; erosion runs above 0
  int roost_frequency = 1000;          // "--roostfrequency": particles per emission times 100
  Rng *rng = nullptr;                  // the race's random stream (roost); nullptr = no roost
  RoostSpawnFn particle_spawn = nullptr;
  void *particle_context = nullptr;
  BikeScenery scenery;
  BikeAssistHooks assists;
  // Where "Realign After Fall" turns a fallen rider: the track's timing gates
  // (borrowed; nullptr = none) and the auto pilot's point on a robot's route
  // or the learnt lines (nullptr, or false returned: the next gate serves).
  const TimingGates *gates = nullptr;
  bool (*realign_line_target)(void *context, const Bike *bike, double out[3]) = nullptr;
  void *realign_context = nullptr;
  // Scratch of bike_field_contacts, kept so that a tick allocates nothing
  // once the field has been seen.
  struct PairSweep {
    struct Span {
      double lo, hi;    // the bounding sphere's extent along x, feet
      double centre[3]; // the bounding sphere, feet, world
      double radius;    // feet
      int index;        // in the caller's list
    };
    std::vector<Span> spans;
    std::vector<uint32_t> pairs; // (first index << 16) | second index
  } pair_sweep;
  bool owns_world = false;  // created by bike_world_create
  PhysicsWorld own_physics; // the world it created, when it owns one
};

// A world of its own (physics_world_create's) for tests and benchmarks that
// run bikes without a race session.
bool bike_world_create(BikeWorld *w);
// Uses the process's physics world and contact group (not owned).
void bike_world_attach(BikeWorld *w, const PhysicsWorld *physics);
// Destroys what bike_world_create made (bikes must be gone first).
void bike_world_destroy(BikeWorld *w);
// dWorldStep by 1/128 s, then empties the contact group.
void bike_world_step(BikeWorld *w);
// Sets the knockout table entry i (0..15) to ticks clamped to 0..2^30.
void bike_world_set_knockout(BikeWorld *w, int i, long long ticks);

// ---------------------------------------------------------------------------
// [SECTION] Controls, setup and riding settings
// ---------------------------------------------------------------------------

// The controls every source (keys, controller, robot, demo, network) writes
// through the setters below.
struct BikeControls {
  float throttle = 0;    // 0..1
  float clutch = 0;      // 0..1, 1 = engaged
  float front_brake = 0; // 0..1
  float rear_brake = 0;  // 0..1
  float steer = 0;       // -1..1, positive to the right
  float sit_dab = 0;     // 0..1
  float back_up = 0;     // 0..1
  float lean = 0;        // -1..1, positive forward
  int gear = 0;          // 0..5, 0 is first gear (no neutral)
  int shift_request = 0; // -1, 0, +1: the last shift request
};

// Physical setup values (derived from the user's percentages by the setup).
struct BikeSetup {
  double fork_spring = 0;             // lbf/ft
  double fork_preload = 0;            // feet
  double fork_air_gap = 0;            // feet
  double fork_comp_coef = 0;          // lbf per ft/s
  double fork_reb_coef = 0;           // lbf per ft/s
  double shock_spring = 0;            // lbf/ft
  double shock_preload = 0;           // feet
  double shock_comp_coef = 0;         // lbf per ft/s
  double shock_reb_coef = 0;          // lbf per ft/s
  double rider_vertical_spring = 0.5; // 0..1
  double rider_vertical_damping = 0.5;
  double rider_forward_spring = 0.5;
  double rider_forward_damping = 0.5;
};

// Riding settings and flags, with the defaults a new bike gets.
struct BikeRiding {
  double leveling = 20;
  double roll_damping = 60;
  double roll_limit_angle = 0.7853981633974483; // radians
  double roll_limit_factor = 10;
  double steering_damping = 45;
  double steering_strength = 75;
  double max_steering_force = 400;
  double direct_steering = 1;
  double slow_damping_speed = 0; // ft/s
  double slow_damping_factor = 1;
  double land_damping_falloff = 0.25; // seconds
  double land_damping_factor = 2;
  double full_lock_speed = 10;       // ft/s
  double restricted_lock_speed = 50; // ft/s
  double restricted_lock = 0.0873;   // radians
  double auto_clutch_rpms = 5000;    // rpm
  double brake_torque = 250;         // lb ft, front
  double rear_brake_torque = 250;    // lb ft
  double max_dab_speed = 30;         // ft/s
  bool arcade = false;
  bool antilock_front = true;
  bool antilock_rear = false;
  int stop_wheelies = 2; // 0 no, 3 yes, 2 front only
  bool auto_shift = false;
  bool auto_dab = false;
  bool auto_align = true;
  double landing_factor = 1; // current landing damping multiplier, >= 1
  double lock_factor = 0;    // 0..1, from the steering model
};

// ---------------------------------------------------------------------------
// [SECTION] Contacts and erosion records
// ---------------------------------------------------------------------------

struct WheelContact {
  int body = kBikeFrontWheel;         // kBikeFrontWheel or kBikeRearWheel
  double axle[3] = {1, 0, 0};         // axle direction, body coordinates
  double ring_radius = 0;             // feet
  double ring_ball_radius = 0;        // feet
  double point[3] = {0, 0, 0};        // contact point, world
  double velocity[3] = {0, 0, 0};     // the wheel body's velocity at the point, ft/s
  double normal[3] = {0, 1, 0};       // unit, out of the ground
  double depth = 0;                   // feet; 0 = not touching
  dJointFeedback feedback = {};       // force and torque of the contact on the wheel, last step
  int found_frame = -1;               // race frame of the last search, and the
  double found_centre[3] = {0, 0, 0}; // wheel centre it was made for (roost reuses it)
};

struct ErosionMark {
  float x, z;   // ground point, feet
  float fx, fz; // horizontal traction force, lbf
};

// A foot free of the pegs while the rider is crashed.
struct FreeFoot {
  double position[3] = {0, 0, 0}; // world, feet
  double velocity[3] = {0, 0, 0}; // ft/s
};

// ---------------------------------------------------------------------------
// [SECTION] Bike
// ---------------------------------------------------------------------------

// A ghost's body velocities come from the two stored states around the
// shown one; they stay the same for every tick between those two, so they
// are kept with the pair they were made from.
struct GhostMotion {
  uint8_t earlier[39] = {}, later[39] = {}; // the packed pair (bike_state.h)
  int frames = 0;                           // their distance in frames, 0 = nothing kept
  int version = 0;
  double linear[7][3] = {};  // ft/s, per body
  double angular[7][3] = {}; // rad/s, per body
};

struct Bike {
  BikeWorld *world = nullptr; // borrowed; outlives the bike
  BikeInfo info{};            // the bike's own copy of its record
  BikeAssets assets;          // shapes, models, skins, plate
  int slot = 0;               // rider slot it was created for, 0..159

  dBodyID body[kBikeBodyCount] = {};
  dJointID joint[kBikeJointCount] = {};
  dJointFeedback joint_feedback[kBikeJointCount] = {};
  double total_mass = 0; // slugs, the seven bodies at creation

  BikeControls controls;
  BikeSetup setup;
  BikeRiding riding;

  // Engine and drivetrain.
  double engine_speed = 0;       // rad/s
  double drive_angle = 0;        // -pi..pi: the engine side as a rear wheel angle
  double final_drive = 1;        // rear sprocket teeth / countershaft teeth
  double engine_inertia = 0;     // slug ft^2
  double last_engine_torque = 0; // lb ft, the last tick's engine torque (sound, HUD)

  // Crash state.
  int crash_timer = 0; // ticks; 0 = rider on the bike
  int crash_count = 0;
  float crash_guard = 0; // >= 0; raised by bike contact, falls by 1 per tick
  FreeFoot left_foot, right_foot;
  double rider_accel_ring[kRiderVelocityRing][3] = {}; // rider velocity, by race frame mod 4

  float dab = 0;      // 0..1
  float presence = 1; // 0..1
  int mishap = 0;     // 0, 1 or 2

  WheelContact wheel[2]; // front, rear

  // Erosion marks (ring; equal indices = empty).
  ErosionMark erosion[kErosionRingSize];
  int erosion_read = 0, erosion_write = 0;

  GhostMotion ghost_motion; // replayed bikes only

  int last_bike_contact_frame = -1;
  int first_bike_contact_frame = -1;

  // Gate progress and race state kept with the rider.
  int gates_passed = 0;
  std::vector<int> pass_steps;
  bool finished = false;
  int autopilot_picked_lines[4] = {}; // the auto pilot's ring of picked line ids

  // Bounding sphere of all parts, cached per tick for the bike pair test.
  int bound_frame = -1;
  double bound_centre[3] = {0, 0, 0};
  double bound_radius = 0;

  // Non-finite state guard.
  bool nonfinite_logged = false;
  double last_good_frame_position[3] = {0, 0, 0};
  bool has_last_good = false;
};

// ---------------------------------------------------------------------------
// [SECTION] Creation, pose and presence
// ---------------------------------------------------------------------------

// Creates a bike of the named model in the world: the record (an unknown name
// falls back with a console message), the assets, bodies, masses and joints,
// the default setup, at rest. The texture names may be nullptr or empty.
// Never fails while the world exists; nullptr only when world has no ODE world.
Bike *bike_create(BikeWorld *world, const char *name, int slot, const char *number = nullptr,
                  const char *body_texture = nullptr, const char *head_texture = nullptr,
                  const char *bike_texture = nullptr, const char *wheels_texture = nullptr,
                  const BikeAssetHooks *hooks = nullptr);
// Destroys the bodies and joints, frees the assets and the bike. nullptr is ignored.
void bike_destroy(Bike *bike);
// Builds the bodies, masses and joints at the rest pose (part of bike_create).
void bike_build_bodies(Bike *bike);
// Every body at rest, identity orientation, still; the rider remounted; the
// controls, engine, crash, dab, contacts, feedback and erosion cleared.
void bike_reset_pose(Bike *bike);
// Orients all bodies by a rotation of angle about axis (replacing their
// orientation) and rotates their positions about the world origin.
void bike_rotate(Bike *bike, double ax, double ay, double az, double angle);
void bike_translate(Bike *bike, double dx, double dy, double dz);
// p clamped to 0..1; 0 disables all bodies, above 0 enables them.
void bike_set_presence(Bike *bike, float p);
// The default setup of a new bike: damping at the record's values, springs
// and preloads at mid range, the largest fork air gap, the rider springs at
// 0.5 and the stock sprockets.
void bike_default_setup(Bike *bike);

// ---------------------------------------------------------------------------
// [SECTION] Per-tick model
// ---------------------------------------------------------------------------

// The per-tick model; once per tick for every bike after the world step.
void bike_step(Bike *bike);
// The crash test (rider torn off by speed or acceleration); first part of bike_step.
void bike_check_crash(Bike *bike);
// Starts a crash: detaches the rider, frees the feet, sets the timer.
void bike_crash(Bike *bike);
// True when every body's position, orientation and velocities are finite.
bool bike_state_finite(const Bike *bike);
// When the state is not finite: resets the pose where the frame last was,
// logs once per bike, and returns true.
bool bike_repair_state(Bike *bike);

// The feet: world positions and weights (0..1 each).
struct RiderFeet {
  double left[3], right[3];
  double left_weight, right_weight;
};
RiderFeet rider_feet(const Bike *bike);

// ---------------------------------------------------------------------------
// [SECTION] Contacts, roost and erosion
// ---------------------------------------------------------------------------

// Tyre contact spring for a penetration depth: with s = min(depth / tube
// radius, 1), stiffness 24000 s^3 + 1000 and damping 2300 s^3 + 200.
struct TyreSpring {
  double stiffness, damping;
};
TyreSpring bike_tyre_spring(double depth, double ring_ball_radius);
// Tyre grip factor: 1, or in arcade mode 1 - 0.375 * clamp(4|lean|/pi, 0, 1).
double bike_tyre_grip(const Bike *bike);
// Wheels and part shapes against the terrain; true when anything touched.
bool bike_ground_contacts(Bike *bike);
// Shapes against the static objects round the bike.
void bike_scenery_contacts(Bike *bike);
// Contacts between two bikes and the crash_guard rules. network: a is the
// local bike of a network race.
void bike_bike_contacts(Bike *a, Bike *b, bool network);
// Offline contacts among a field of bikes: every pair (i, j) with i before j
// in the list goes through bike_bike_contacts(bikes[i], bikes[j], false), in
// the order of a loop over i and then j, as if every pair were tested; only
// pairs whose bounding spheres overlap are visited (found by sweeping along
// x), since the others make nothing. The order matters: a bike's first bike
// contact of a tick makes joints, later ones direct forces.
void bike_field_contacts(BikeWorld *world, Bike *const *bikes, int count);
// Roost particles from both wheels; simulated: the bike runs on this machine.
void bike_roost(Bike *bike, bool simulated);
// Wheel traction erosion; only while the world's erode_strength is above 0.
void bike_erode(Bike *bike);

// A foreign shape for bike_parts_vs_shape: spheres placed by a pose, or a
// wheel's ring. body is its ODE body or nullptr for the static world.
struct ContactShape {
  const Shape *shape = nullptr; // spheres (ignored for a wheel)
  double position[3] = {0, 0, 0};
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // rows
  dBodyID body = nullptr;
  bool wheel = false; // a wheel: ring of ring_radius round axle, tube ring_ball_radius
  double axle[3] = {1, 0, 0};
  double ring_radius = 0, ring_ball_radius = 0;
};
// How touching pairs act.
enum ContactStyle { kContactJoint, kContactForce, kContactNone };
// Tests one foreign shape against the bike's front wheel, rear wheel, frame,
// fork upper, fork lower, swing arm and rider; returns the mask of the bike's
// parts that touched. The style decides whether touching pairs make joints,
// direct forces or nothing; silent_parts masks this bike's parts whose pairs
// are detected but make nothing.
unsigned bike_parts_vs_shape(Bike *bike, const ContactShape &other, ContactStyle style = kContactJoint,
                             unsigned silent_parts = 0);

// ---------------------------------------------------------------------------
// [SECTION] Readers and setters
// ---------------------------------------------------------------------------

// -(frame z axis . frame velocity) * 15/22.
double bike_speed_mph(const Bike *bike);
// Forward speed along the frame's -z axis, ft/s.
double bike_forward_speed(const Bike *bike);
double bike_engine_rpm(const Bike *bike);
// 0 upright, negative leaning right, positive leaning left, +-pi/2 flat. Finite
// for any orientation.
double bike_lean_angle(dBodyID frame);
int bike_gear(const Bike *bike);
dBodyID bike_frame(const Bike *bike);

// Control setters (clamping; throttle, sit_dab, back_up and lean are 0 while
// crashed).
void bike_set_throttle(Bike *bike, float v);
void bike_set_clutch(Bike *bike, float v);
void bike_set_front_brake(Bike *bike, float v);
void bike_set_rear_brake(Bike *bike, float v);
void bike_set_steer(Bike *bike, float v);
void bike_set_sit_dab(Bike *bike, float v);
void bike_set_back_up(Bike *bike, float v);
void bike_set_lean(Bike *bike, float v);
// Gear 0..5, walked down past missing gears.
void bike_set_gear(Bike *bike, int gear);
// A shift request -1, 0 or +1; acts once per change of the request.
void bike_shift(Bike *bike, int request);
