// The data tool's stock collision shapes against the catalogue: the fork's
// bar-end balls are on the grips every bike's rider holds, and the rider's
// hands rest just clear above them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/shape.h"
#include "bike/bike_info.h"
#include "core/data_file.h"
#include "core/runtime.h"

namespace fs = std::filesystem;

namespace {

class StockShapes : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string d = std::string(RL_GAME_DIR) + "/";
    const char *dirs[] = {d.c_str()};
    data_set_search_dirs(dirs, 1);
    runtime_reset_for_tests();
    shape_cache_reset();
  }
  void TearDown() override {
    data_reset();
    shape_cache_reset();
  }
};

// The ball of `shape` whose centre, placed at `origin`, lies nearest to p.
const ShapeSphere *nearest(const Shape &shape, const BikeVec3 &origin, const double p[3], double *distance) {
  const ShapeSphere *best = nullptr;
  *distance = 1e9;
  for (const ShapeSphere &s : shape.spheres) {
    const double d[3] = {s.centre[0] + origin.x - p[0], s.centre[1] + origin.y - p[1],
                         s.centre[2] + origin.z - p[2]};
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (l < *distance) *distance = l, best = &s;
  }
  return best;
}

TEST_F(StockShapes, BarEndsSitOnTheGripsAndTheHandsRestAboveThem) {
  for (int i = 0; i < bike_info_count(); i++) {
    const BikeInfo &b = *bike_info_at(i);
    SCOPED_TRACE(b.name);
    Shape fork, rider;
    ASSERT_TRUE(shape_load(b.fork_upper_shape, &fork));
    ASSERT_TRUE(shape_load(b.rider_shape, &rider));
    for (const BikeVec3 &g : {b.grip_left, b.grip_right}) {
      // The grip in the rest pose.
      const double grip[3] = {b.fork_upper_pos.x + g.x, b.fork_upper_pos.y + g.y, b.fork_upper_pos.z + g.z};
      double off = 0;
      const ShapeSphere *end = nearest(fork, b.fork_upper_pos, grip, &off);
      ASSERT_NE(end, nullptr);
      EXPECT_LT(off, 0.01) << "bar end at grip x " << g.x;
      double reach = 0;
      const ShapeSphere *hand = nearest(rider, b.rider_pos, grip, &reach);
      ASSERT_NE(hand, nullptr);
      EXPECT_GT(hand->centre[1] + b.rider_pos.y, grip[1]) << "hand above grip x " << g.x;
      EXPECT_GE(reach, end->radius + hand->radius) << "hand clear of the bar end at x " << g.x;
      EXPECT_LT(reach, end->radius + hand->radius + 0.1) << "hand on the bar end at x " << g.x;
    }
  }
}

} // namespace
