// Statues as the bike contacts see them: a statue's collision sphere is met
// where the statue's own orientation puts it, and a statue turned to a
// heading stands the way a bike turned to that heading does.
#include <gtest/gtest.h>

#include <cmath>

#include "bike_sim_fixture.h"
#include "track/scenery.h"

namespace {

using bike_fixture::BikeSim;

// Ground rising 0.5 ft per foot along x and 0.25 along z, so statues lean.
class StatueContact : public BikeSim {
protected:
  Scenery scenery;
  void make_track() override {
    write_track([](int i, int j) { return uint16_t(2 * i + j); }, 1, 0, 65535 / 4.0f);
  }
  void TearDown() override {
    bike_scenery_attach(&world.scenery, nullptr);
    scenery_free(&scenery);
    BikeSim::TearDown();
  }
};

// A statue with heading 1 whose one ball sits 3 ft along its own x axis. The
// rider's body ball, put on the point the statue's rows give and moving at
// 25 ft/s, hits it (and the rider crashes); put where the transposed
// rotation would carry the ball, it touches nothing.
TEST_F(StatueContact, StatueBallIsMetWhereTheStatueAxesPutIt) {
  put_data("ball.shp", "1\n3 0 0 0.5 0.5 25000 2500\n");
  const int i = statue_add(&scenery, terrain.get(), 58, 0, 58, 1, nullptr, nullptr, "@ball.shp");
  ASSERT_EQ(i, 0);
  ASSERT_TRUE(scenery.statues[0].shape.has_value());
  statue_grid_build(&scenery, terrain.get());
  bike_scenery_attach(&world.scenery, &scenery);
  const Statue &st = scenery.statues[0];

  const double local[3] = {3, 0, 0};
  double right[3];
  statue_to_world(st, local, right);
  // The rows' x axis, computed from the ground: heading 1 made
  // perpendicular to the normal of the plane y = 0.5 x + 0.25 z.
  const double n[3] = {-0.5 / std::sqrt(1.3125), 1 / std::sqrt(1.3125), -0.25 / std::sqrt(1.3125)};
  double h[3] = {std::cos(1.0), 0, -std::sin(1.0)};
  const double along = h[0] * n[0] + h[2] * n[2];
  double length = 0;
  for (int k = 0; k < 3; k++) {
    h[k] -= along * n[k];
    length += h[k] * h[k];
  }
  const double origin[3] = {st.x, st.y, st.z};
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(right[k], origin[k] + 3 * h[k] / std::sqrt(length), 1e-3) << k;
  double wrong[3];
  for (int k = 0; k < 3; k++)
    wrong[k] = origin[k] + 3 * st.rotation[k * 3];
  double apart = 0;
  for (int k = 0; k < 3; k++)
    apart += (right[k] - wrong[k]) * (right[k] - wrong[k]);
  ASSERT_GT(std::sqrt(apart), 3.0) << "the two readings must be told apart by the rider's balls";

  struct Case {
    const double *at;
    bool hit;
  } cases[] = {{right, true}, {wrong, false}};
  for (const Case &c : cases) {
    Bike *b = add_bike(60, 60);
    dBodyID rider = b->body[kBikeRider];
    dBodySetPosition(rider, c.at[0], c.at[1], c.at[2]);
    dBodySetLinearVel(rider, 0, 0, -25);
    bike_scenery_contacts(b);
    dJointGroupEmpty(world.contact_group);
    EXPECT_EQ(b->crash_timer > 0, c.hit) << (c.hit ? "at the statue's ball" : "at the transposed point");
  }
}

// A bike and a statue turned to the same heading on flat ground share their
// axes: the statue's physics rotation is the bike frame's.
TEST_F(StatueContact, StatueAndBikeAgreeOnHeading) {
  scenery_free(&scenery);
  for (double a : {0.0, 1.0, -M_PI / 2, 2.5}) {
    const int i =
        statue_add(&scenery, terrain.get(), 30, 0, 30, float(a - 4 * M_PI), nullptr, nullptr, nullptr);
    ASSERT_GE(i, 0);
    double M[9];
    statue_body_rotation(scenery.statues[size_t(i)], M);
    Bike *b = add_bike(64, 64, "crf450(2013)", a);
    const dReal *R = dBodyGetRotation(b->body[kBikeFrame]); // rows of four
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR(M[r * 3 + c], R[r * 4 + c], 1e-5) << "heading " << a << " at " << r << "," << c;
  }
}

} // namespace
