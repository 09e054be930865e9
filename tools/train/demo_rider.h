// The training rider: a path follower that rides a bike round a CoursePath
// through the bike's ordinary control setters (throttle, clutch, brakes,
// steering, lean, sit/dab), the same fields a player's keys write. It steers
// for the lean a pure-pursuit arc needs (the rider's default arcade physics
// turns the steering input into a lean), follows the path's speed profile
// with throttle and brakes, and puts a foot down to get going again after a
// fall or a stall. Used by the line trainer to ride demonstration laps as the
// local rider, so that the game's own recorder takes its lines.
#pragma once

#include "train/course_path.h"

struct Bike;

struct DemoRider {
  const CoursePath *path = nullptr;
  int cursor = -1;          // path point nearest the bike, -1 before the first step
  double pace = 1.0;        // multiplies the profile's speeds
  double last_moving = 0;   // seconds of riding time when the bike last made way
  double riding_time = 0;   // seconds since the rider was told to go
  double unstick_until = 0; // riding time until which it pushes off at walking pace
};

// Starts a rider on a path (the cursor is found on the first step).
void demo_rider_start(DemoRider *rider, const CoursePath *path, double pace);

// One simulation step's controls. Before the start (`go` false) it holds
// the bike on the brakes with the clutch in.
void demo_rider_step(DemoRider *rider, Bike *bike, bool go);
