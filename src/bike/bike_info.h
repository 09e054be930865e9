// The bike catalogue: one compiled-in BikeInfo record per rideable model,
// the lookup by name with its fallback, and the per-record constants the
// rigid-body model, the setup, the engine sound and the drawing read.
//
// Units in every record: feet, slugs, seconds, radians, pound-feet for
// torques, pounds-force per foot for spring rates, rpm for engine speeds.
// Positions are in the bike's rest frame: x to the rider's right, y up
// (ground at y = 0), z backwards (the front axle has the smaller z).
#pragma once

#include <cstddef>

constexpr int kBikeInfoCount = 45;        // records in the catalogue
constexpr int kBikeGearCount = 6;         // gear_ratios slots; <= 0 marks a missing gear
constexpr int kBikeTorqueEntries = 50;    // torque table entries, entry k at k * 500 rpm
constexpr float kBikeTorqueRpmStep = 500; // rpm between torque table entries
constexpr int kBikeWheelRingBalls = 16;   // balls in a wheel's rim-and-tyre ring
constexpr int kRiderBindBones = 9;        // bones of the rider model's bind pose
constexpr int kBikeRiderNumberMax = 7;    // characters of a rider number on the plate

// Three floats in the bike's rest frame (or a body's frame where stated).
struct BikeVec3 {
  float x, y, z;
};

// A wheel's mass layout: a central solid ball (the hub) plus sixteen solid
// balls of ring_mass / 16 each, spaced every pi/8 round the axle at
// ring_radius in the wheel's y-z plane. The tyre's rolling radius is
// ring_radius + ring_ball_radius.
struct WheelMass {
  float ring_radius;      // feet, axle to the centre of each ring ball
  float ring_ball_radius; // feet, radius of each of the sixteen ring balls
  float ring_mass;        // slugs, all sixteen balls together
  float hub_radius;       // feet
  float hub_mass;         // slugs
};

// The rider model's bind pose: the nine bone centres in the model's own
// coordinates (a T pose, arms along x, legs down). Bones in order: left and
// right forearm (elbows), left and right upper arm (shoulders), left and
// right shin (knees), left and right thigh (hips), torso (pelvis).
struct RiderBindPose {
  BikeVec3 centre[kRiderBindBones]; // feet, model coordinates
};

// The one shared bind pose table every record refers to.
extern const RiderBindPose rider_bind_pose;

// Everything the simulation needs to build and run one bike model. Strings
// point to static storage (the catalogue's literals); a Bike holds a copy of
// its record and may change the numeric fields (setup) without touching the
// catalogue.
struct BikeInfo {
  const char *name;         // catalogue name, "crf450(2013)"; the lookup key
  const char *engine_class; // "450f", "250f", "250", "125" or "50"; engine sound defaults

  BikeVec3 front_axle;        // feet, front wheel body at rest
  WheelMass front_wheel_mass; // front wheel mass layout
  BikeVec3 rear_axle;         // feet, rear wheel body at rest
  WheelMass rear_wheel_mass;  // rear wheel mass layout
  BikeVec3 frame_pos;         // feet, frame body at rest
  float frame_mass;           // slugs, frame without rider
  BikeVec3 frame_size;        // feet, side lengths of the frame's box mass
  BikeVec3 fork_upper_pos;    // feet, fork upper body at rest; steering hinge anchor
  BikeVec3 swingarm_pos;      // feet, swing arm body at rest
  BikeVec3 swingarm_pivot;    // feet, swing arm hinge anchor
  BikeVec3 fork_lower_pos;    // feet, fork lower body at rest; steering axis runs
                              // from here to fork_upper_pos

  float fork_spacing;             // feet, between the two fork tubes
  float fork_length;              // feet, fork tube length
  float fork_mass;                // slugs, both tubes; each fork body gets this mass
  float fork_spring_min;          // lbf/ft, both legs together
  float fork_spring_max;          // lbf/ft
  float fork_preload_min;         // feet
  float fork_preload_max;         // feet
  float fork_air_min;             // feet, air gap at the lowest oil level (largest gap)
  float fork_air_max;             // feet, air gap at the highest oil level (smallest gap)
  float fork_compression_damping; // lbf per ft/s while compressing
  float fork_rebound_damping;     // lbf per ft/s while extending
  float fork_travel;              // feet, slider travel

  float swingarm_mass;             // slugs, each of the swing arm's two side boxes
  float shock_spring_min;          // lbf/ft
  float shock_spring_max;          // lbf/ft
  float shock_preload_min;         // feet
  float shock_preload_max;         // feet
  float shock_compression_damping; // lbf per ft/s while compressing
  float shock_rebound_damping;     // lbf per ft/s while extending
  float swingarm_travel;           // radians, largest upward rotation from rest
  float shock_ratio_top;           // shock leverage at full extension
  float shock_ratio_bottom;        // shock leverage at full compression

  float primary_ratio;                     // crankshaft to gearbox reduction
  float countershaft_teeth;                // stock countershaft sprocket
  float rear_sprocket_teeth;               // stock rear sprocket
  float gear_ratios[kBikeGearCount];       // gears 1..6; <= 0 (stored -1) when missing
  float engine_inertia;                    // slug ft^2, rotating parts of the engine
  float drive_stiffness;                   // lb ft per radian of wind-up, at the wheel
  float clutch_grip;                       // lb ft per rad/s of slip, at the wheel
  float closed_torque[kBikeTorqueEntries]; // lb ft at closed throttle, entry k at k*500 rpm
  float open_torque[kBikeTorqueEntries];   // lb ft at full throttle, entry k at k*500 rpm
  float shift_down_rpm;                    // rpm, automatic shifting goes down below this
  float shift_up_rpm;                      // rpm, automatic shifting goes up above this
  float redline_rpm;                       // rpm, nominal maximum (display only; the rev
                                           // limit lives in the torque curves)

  BikeVec3 rider_slide_dir; // (0, 1/12, 1/12): the recorded-state rider slide direction
  BikeVec3 rider_pos;       // feet, rider body at rest
  float rider_slide_min;    // -2/3: slide for the lowest recorded byte value
  float rider_slide_max;    // 0.5: slide for the highest recorded byte value
  float rider_mass;         // slugs

  // Game-data names ("@...") of the part models (.jm), collision shapes
  // (.shp) and default skin textures.
  const char *frame_model;
  const char *frame_shape;
  const char *bike_texture;
  const char *fork_upper_model;
  const char *fork_upper_shape;
  const char *fork_lower_model;
  const char *fork_lower_shape;
  const char *swingarm_model;
  const char *swingarm_shape;
  const char *front_wheel_model;
  const char *front_wheel_shape;
  const char *rear_wheel_model;
  const char *rear_wheel_shape;
  const char *wheels_texture;
  const char *head_model;
  const char *head_texture;
  const char *body_model;
  const char *body_fp_model;
  const char *rider_shape;
  const char *body_texture;
  const char *side_plates_model;
  const char *front_plate_model;
  const char *rider_plate_model;

  BikeVec3 head_point;     // feet, relative to the rider body
  BikeVec3 shoulder_left;  // feet, relative to the rider body
  BikeVec3 shoulder_right; // feet, relative to the rider body
  BikeVec3 hip_left;       // feet, relative to the rider body
  BikeVec3 hip_right;      // feet, relative to the rider body
  BikeVec3 grip_left;      // feet, relative to the fork upper body
  BikeVec3 grip_right;     // feet, relative to the fork upper body
  BikeVec3 peg_left;       // feet, relative to the frame body
  BikeVec3 peg_right;      // feet, relative to the frame body
  float upper_arm;         // feet, limb segment lengths
  float forearm;
  float thigh;
  float shin;

  const RiderBindPose *bind_pose; // always &rider_bind_pose; used by the rider drawing
};

// Number of records (45).
int bike_info_count();
// Record i in catalogue order, nullptr when i is out of range. Static storage.
const BikeInfo *bike_info_at(int i);
// All records in catalogue order followed by nullptr; static storage.
const BikeInfo *const *bike_info_list();

// The record whose name equals `name` exactly (case-sensitive), in list
// order; nullptr when none does or name is nullptr.
const BikeInfo *bike_info_find(const char *name);

// The record a bike of this name is built from: the exact match, else the
// first record whose name contains "125" (when the name contains "125") or
// "250f" (otherwise), else the first record. Never nullptr. When the name was
// not found, writes the console message
// "bike info for '<name>' not found using '<chosen>' instead" (each name cut
// to 20 characters) and, if `fell_back` is given, sets it to true.
const BikeInfo *bike_info_resolve(const char *name, bool *fell_back = nullptr);

// Linear interpolation in a torque table: x = clamp(rpm / 500, 0, 49),
// entries floor(x) and min(floor(x) + 1, 49). Pound-feet.
float bike_torque_lookup(const float table[kBikeTorqueEntries], float rpm);
