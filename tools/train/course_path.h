// The training rider's idea of a course: a closed path through the normal
// lap's checkpoints, sampled about every foot, with a lateral variant per
// gate-to-gate segment (inside, middle or outside of the segment's turn; all
// variants meet at the checkpoints) and a speed profile limited by the path's
// curvature and the ground's grip, by crests and by how hard a bike brakes
// and accelerates.
#pragma once

#include <vector>

struct Scenery;
struct Terrain;
struct TimingGates;

// Lateral variants of a segment.
enum class LineVariant { kInside = 0, kMiddle = 1, kOutside = 2 };
constexpr int kLineVariants = 3;
constexpr double kObstacleClearance = 5.5; // feet from an obstacle's centre to a line

struct CoursePoint {
  double x = 0, y = 0, z = 0; // feet; y is the ground height
  double half_width = 0;      // feet of usable course either side of the centreline
  double curvature = 0;       // 1/ft in the ground plane, + turning right
  double speed = 0;           // ft/s, the speed profile
  int segment = 0;            // gate-to-gate segment of the normal lap (0 = towards its first gate)
};

// Something on the ground a line must keep clear of (a statue: hay bale,
// tree, sign), in the ground plane.
struct CourseObstacle {
  double x = 0, z = 0; // feet
};

struct CoursePath {
  std::vector<CoursePoint> points;       // a closed loop: the last point runs on to the first
  std::vector<CourseObstacle> obstacles; // kept clear of by every variant
  int segments = 0;                      // checkpoints in the normal lap
  double length = 0;                     // feet round the loop
};

// Limits of the speed profile.
struct SpeedLimits {
  double top = 55;        // ft/s on a straight
  double grip_use = 0.55; // share of the tile's friction a turn may use
  double crest_g = 0.8;   // share of gravity a crest may take off the wheels
  double whoop_g = 4;     // gravities of bumps over whoops the suspension takes
  double brake = 10;      // ft/s^2 of braking planned
  double accel = 9;       // ft/s^2 of acceleration planned
  double slowest = 12;    // ft/s: no stretch is planned slower than this
};

// The centreline: cubic Hermite curves from checkpoint to checkpoint of the
// normal lap, leaving and meeting each along its direction; half widths from
// the checkpoints' radii. False (and an empty path) without timing.
bool course_centreline(const TimingGates *gates, const Terrain *terrain, CoursePath *out);

// The path shifted sideways per segment: variants[k] is segment k's variant
// (missing entries ride the middle). The offset grows as a sine from one
// checkpoint to the next, `reach` of the half width at most, so every variant
// passes the checkpoints at their centres. Curvature and heights are
// recomputed for the new path, and points passing within kObstacleClearance
// of an obstacle are moved sideways away from it.
CoursePath course_variant(const CoursePath &centre, const Terrain *terrain,
                          const std::vector<LineVariant> &variants, double reach = 0.55);

// The statues of a scenery as obstacles (the starting gates, which fall
// flat when the race starts, excepted).
std::vector<CourseObstacle> course_obstacles(const Scenery *scenery);

// Fills the speeds of a path.
void course_speed_profile(CoursePath *path, const Terrain *terrain, const SpeedLimits &limits);

// Index of the path point nearest to (x, z) among `window` points from
// `from` on (wrapping); the whole path when window <= 0.
int course_nearest(const CoursePath &path, double x, double z, int from, int window);
