// Inside the robot riders: what one ride step knows of its bike, and the
// route functions the step calls.
#pragma once

#include <vector>

#include "autopilot/autopilot.h"
#include "core/runtime.h"

constexpr int kStuckCountdown = 3; // cursor advances that end a recovery

// The bike as one ride step sees it (world coordinates, feet, ft/s).
struct RideFrame {
  double pos[3];     // frame body position
  double vel[3];     // frame body velocity
  double v;          // |vel|
  double forward[3]; // the frame's -z axis
  double side[3];    // horizontal, to the right of the direction of travel
  double back[3];    // horizontal, against the direction of travel
  double lean;       // bike_lean_angle: negative leaning right
  double roll_rate;  // z of the frame's angular velocity in frame coordinates
  double pitch_rate; // x of it: negative while the nose drops
};

enum class RobotPlan { kPlanned, kNoLine };

// Moves the cursor past the route point at it when the bike is near it.
void robot_advance_cursor(RobotState *r, const RideFrame &f, int now);
// Whether the route is short enough to plan the next section.
bool robot_needs_plan(const RobotState &r);
// Picks the next section's line and appends it to the route.
RobotPlan robot_plan(AutoPilot *ap, RaceSession *s, int slot, const RideFrame &f);
// Appends line points to the route, reshaping the joint.
void robot_append(RobotState *r, const std::vector<LinePoint> &points, const RideFrame &f);
// Slows the route from the progress to its end for the ride after the finish.
void robot_coast_down(RobotState *r, double progress);
