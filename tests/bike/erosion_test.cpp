// Erosion: marks from the wheels' traction wait until the rider has moved
// 10 ft away, then push dirt against the force, never up a steep slope; a
// full ring drops new marks; equal tile thresholds make steps, not NaNs.
#include <cmath>

#include "bike_sim_fixture.h"

namespace {

using bike_fixture::BikeSim;

class Erosion : public BikeSim {
protected:
  Bike *b = nullptr;

  void SetUp() override {
    BikeSim::SetUp();
    world.erode_strength = 2048; // amount = erode_depth
    ErodeParams &e = terrain->tiles[0].erode;
    e = ErodeParams{};
    e.depth = 0.25f;
    e.radius = 1; // the dug and the piled spot do not overlap
    b = add_bike();
  }

  // A traction mark at (x, z): the rear wheel in contact there, pushed by
  // (fx, fz) and moving fast enough for full erosion.
  void push(double x, double z, double fx, double fz, double speed = 20) {
    WheelContact &w = b->wheel[1];
    w.depth = 0.1;
    w.point[0] = x;
    w.point[1] = 0;
    w.point[2] = z;
    w.feedback.f1[0] = fx;
    w.feedback.f1[2] = fz;
    b->wheel[0].depth = 0;
    dBodySetLinearVel(b->body[kBikeRearWheel], 0, 0, -speed);
  }
  void rider_at(double x, double z) { dBodySetPosition(b->body[kBikeRider], x, 4.5, z); }
  int pending() const { return (b->erosion_write - b->erosion_read) & (kErosionRingSize - 1); }
  double h(double x, double z) const { return terrain_height(terrain.get(), float(x), float(z)); }
};

TEST_F(Erosion, MarksWaitNearTheRiderThenDigAndPileAgainstTheForce) {
  rider_at(60, 60);
  push(64, 60, 0, -300); // forward traction (-z): dirt goes back (+z)
  bike_erode(b);
  EXPECT_EQ(pending(), 1);
  EXPECT_EQ(h(64, 60), 0) << "the rider is within 10 ft";
  b->wheel[1].depth = 0;
  bike_erode(b);
  EXPECT_EQ(pending(), 1) << "parked on its own marks";

  rider_at(64, 80);
  bike_erode(b);
  EXPECT_EQ(pending(), 0);
  EXPECT_NEAR(h(64, 60), -0.25, 1e-4) << "dug where the wheel pushed";
  EXPECT_NEAR(h(64, 62), 0.25, 1e-4) << "piled 2 ft behind";
  EXPECT_TRUE(terrain->modified);
}

TEST_F(Erosion, WeakOrSlowPushesLeaveNoMark) {
  rider_at(0, 0);
  push(64, 60, 0, -40); // below erode_lower (50)
  bike_erode(b);
  push(64, 60, 0, -300, 5); // slower than erode_off_speed (10): no force counts
  bike_erode(b);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(h(64, 60), 0);
  world.erode_strength = 0; // erosion off: nothing at all
  push(64, 60, 0, -300);
  bike_erode(b);
  EXPECT_EQ(pending(), 0);
}

TEST_F(Erosion, DirtIsNotPushedUpASlopeSteeperThanTheMaximum) {
  // max_slope 0.25 and displacement 2: a rise of more than 0.5 ft stops it.
  struct Case {
    double slope;
    bool moved;
  } cases[] = {{0.26, false}, {0.24, true}};
  for (const Case &c : cases) {
    for (int j = 0; j < terrain->S; j++)
      for (int i = 0; i < terrain->S; i++)
        terrain->heights[j * terrain->S + i] = float(c.slope * j);
    rider_at(0, 0);
    push(64, 60, 0, -300); // target 2 ft further along +z, uphill
    const double before = h(64, 60);
    bike_erode(b);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(h(64, 60) < before - 0.1, c.moved) << c.slope;
  }
}

TEST_F(Erosion, EqualTileThresholdsGiveStepsNotDivisionsByZero) {
  ErodeParams &e = terrain->tiles[0].erode;
  e.on_speed = e.off_speed = 10;
  e.upper = e.lower = 100;
  rider_at(0, 0);
  push(64, 60, 0, -150, 9.9); // below the speed step: no force counts
  bike_erode(b);
  EXPECT_EQ(pending(), 0);
  push(64, 60, 0, -150, 10);
  bike_erode(b);
  EXPECT_EQ(pending(), 0) << "taken at once: the rider is far";
  EXPECT_NEAR(h(64, 60), -0.25, 1e-4);
  EXPECT_NEAR(h(64, 62), 0.25, 1e-4) << "full displacement past the force step";
  for (int k = 0; k < terrain->S * terrain->S; k++)
    ASSERT_TRUE(std::isfinite(terrain->heights[k]));
}

TEST_F(Erosion, FullRingDropsNewMarks) {
  rider_at(64, 64);
  for (int k = 0; k < kErosionRingSize + 10; k++) {
    push(64, 64, 200, 0);
    bike_erode(b);
  }
  EXPECT_EQ(pending(), kErosionRingSize - 1);
  EXPECT_EQ(h(64, 64), 0);
  bike_reset_pose(b);
  EXPECT_EQ(pending(), 0) << "reset clears the ring";
}

TEST_F(Erosion, RidingWithThrottleRutsTheGroundBehindTheBike) {
  Bike *rider = b;
  run(128);
  for (int t = 0; t < 256; t++) {
    bike_set_clutch(rider, 1);
    bike_set_throttle(rider, 0.6f);
    tick();
  }
  EXPECT_GT(terrain->change_count, 1);
  EXPECT_LT(terrain->min_height, 0);
  EXPECT_GT(terrain->max_height, 0);
}

} // namespace
