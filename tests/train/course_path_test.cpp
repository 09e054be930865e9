// The training rider's course: a closed path through the checkpoints in lap
// order, lateral variants that meet at the checkpoints, and a speed profile
// a bike can follow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "track/gates.h"
#include "track/scenery.h"
#include "train/course_path.h"

namespace {

// A square lap of four checkpoints 200 ft apart, run clockwise seen from
// above with x right and -z ahead (north, east, south, west), 15 ft half
// width (radius 20).
const char *kSquare = "checkpoints:\n"
                      "20 [ 100 0 300 ] [ 0 0 -1 ]\n"
                      "20 [ 200 0 100 ] [ 1 0 0 ]\n"
                      "20 [ 400 0 200 ] [ 0 0 1 ]\n"
                      "20 [ 300 0 400 ] [ -1 0 0 ]\n"
                      "firstlap: 0 1 2 3\nnormallap: 0 1 2 3\n";

class CourseTest : public ::testing::Test {
protected:
  TimingGates gates;
  Scenery scenery;
  CoursePath centre;
  void SetUp() override {
    ASSERT_TRUE(gates_parse(&gates, &scenery, nullptr, kSquare, 0));
    ASSERT_TRUE(course_centreline(&gates, nullptr, &centre));
  }
  // Distance from a checkpoint's centre to the nearest path point.
  static double miss(const CoursePath &p, const Checkpoint &c) {
    const CoursePoint &q = p.points[size_t(course_nearest(p, c.centre[0], c.centre[2], 0, 0))];
    return std::hypot(q.x - c.centre[0], q.z - c.centre[2]);
  }
};

TEST_F(CourseTest, CentrelineRunsThroughTheCheckpointsInLapOrder) {
  EXPECT_EQ(centre.segments, 4);
  EXPECT_GT(centre.length, 4 * 200.0);
  EXPECT_LT(centre.length, 4 * 320.0);
  int last = -1;
  for (int k = 0; k < 4; k++) {
    const Checkpoint &c = gates.checkpoints[size_t(k)];
    EXPECT_LT(miss(centre, c), 1.0) << k;
    const int at = course_nearest(centre, c.centre[0], c.centre[2], 0, 0);
    EXPECT_GT(at, last) << "checkpoint " << k << " out of order";
    last = at;
    EXPECT_NEAR(centre.points[size_t(at)].half_width, 15.0, 1e-6);
  }
  // The lap turns right all the way round: curvature is + right.
  double turn = 0;
  for (const CoursePoint &p : centre.points)
    turn += p.curvature;
  EXPECT_NEAR(turn * centre.length / double(centre.points.size()), 2 * M_PI, 0.2);
}

TEST_F(CourseTest, VariantsMeetAtTheCheckpointsAndPartBetween) {
  const struct {
    LineVariant variant;
    double towards_centre; // + when the line moves towards the square's middle
  } cases[] = {{LineVariant::kInside, 1}, {LineVariant::kMiddle, 0}, {LineVariant::kOutside, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.variant));
    const CoursePath p = course_variant(centre, nullptr, std::vector<LineVariant>(4, c.variant));
    ASSERT_EQ(p.points.size(), centre.points.size());
    for (const Checkpoint &cp : gates.checkpoints)
      EXPECT_LT(miss(p, cp), 1.0);
    // Half way between gates the line stands off the centreline by up to
    // 0.55 of the half width, on the turn's inside or outside.
    double most = 0;
    for (size_t i = 0; i < p.points.size(); i++) {
      const double rc = std::hypot(centre.points[i].x - 250, centre.points[i].z - 250);
      const double rp = std::hypot(p.points[i].x - 250, p.points[i].z - 250);
      most = std::fmax(most, (rc - rp) * c.towards_centre);
      EXPECT_LE(std::hypot(p.points[i].x - centre.points[i].x, p.points[i].z - centre.points[i].z),
                0.55 * 15 + 1e-6);
    }
    if (c.towards_centre != 0)
      EXPECT_GT(most, 6.0);
    else
      EXPECT_EQ(most, 0.0);
  }
}

TEST_F(CourseTest, SpeedProfileBrakesAndAcceleratesWithinItsLimits) {
  SpeedLimits limits;
  CoursePath p = centre;
  course_speed_profile(&p, nullptr, limits);
  const size_t n = p.points.size();
  double slowest = 1e9, fastest = 0;
  for (size_t i = 0; i < n; i++) {
    const double v = p.points[i].speed, next = p.points[(i + 1) % n].speed;
    const double ds =
        std::hypot(p.points[(i + 1) % n].x - p.points[i].x, p.points[(i + 1) % n].z - p.points[i].z);
    EXPECT_LE(v * v, next * next + 2 * limits.brake * ds * 1.05 + 1e-6) << i;
    EXPECT_LE(next * next, v * v + 2 * limits.accel * ds * 1.05 + 1e-6) << i;
    EXPECT_LE(v, limits.top);
    EXPECT_GE(v, limits.slowest);
    slowest = std::fmin(slowest, v);
    fastest = std::fmax(fastest, v);
    // The turn's grip limit (default friction 0.8 without a terrain).
    const double k = std::fabs(p.points[i].curvature);
    if (k > 1e-6) {
      EXPECT_LE(v, std::fmax(limits.slowest, std::sqrt(limits.grip_use * 0.8 * 32 / k)) + 1e-6);
    }
  }
  EXPECT_LT(slowest, fastest - 5); // corners are slower than the straights
}

} // namespace
