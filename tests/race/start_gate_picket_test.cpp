// The start gate pickets tip about their own hinge whichever way the gate
// faces: raised, the panel's far edge stands up ahead of the rider behind it;
// dropped, it lies flat on the ground ahead of him.
#include <gtest/gtest.h>

#include <cmath>

#include "race/race.h"
#include "race/race_fixture.h"

using race_fixture::RaceTest;

namespace {

// Headings 0, +pi/2, -pi/2 (riders head east, +x) and 2.5.
const char *kGates = "startinggate:\n"
                     "[ 30 0 64 ] 0\n[ 54 0 64 ] 1.5707963\n[ 78 0 64 ] -1.5707963\n[ 100 0 64 ] 2.5\n";
const double kHeadings[] = {0, 1.5707963, -1.5707963, 2.5};
constexpr double kPanel = 2.5; // feet from the hinge along the dropped panel (model -z)

struct Point {
  double x, y, z;
};

Point far_edge(const Statue &st) {
  const double local[3] = {0, 0, -kPanel};
  double w[3];
  statue_to_world(st, local, w);
  return {w[0], w[1], w[2]};
}

class PicketTest : public RaceTest {
protected:
  void SetUp() override {
    RaceTest::SetUp();
    put("timing_gates", kGates);
  }
  // The far edge expected with the picket turned up by `turn` radians at
  // gate i: ahead along the riders' direction and up.
  Point expected(int i, double turn) {
    const Statue &st = s.scenery.statues[size_t(s.gates.starting_gates[size_t(i)].statue)];
    const double a = kHeadings[i];
    const double ahead[3] = {-std::sin(a), 0, -std::cos(a)};
    return {st.x + kPanel * std::cos(turn) * ahead[0], st.y + kPanel * std::sin(turn),
            st.z + kPanel * std::cos(turn) * ahead[2]};
  }
  void expect_edges(double turn) {
    for (int i = 0; i < 4; i++) {
      const Statue &st = s.scenery.statues[size_t(s.gates.starting_gates[size_t(i)].statue)];
      const Point got = far_edge(st), want = expected(i, turn);
      EXPECT_NEAR(got.x, want.x, 1e-4) << "gate " << i << " turn " << turn;
      EXPECT_NEAR(got.y, want.y, 1e-4) << "gate " << i << " turn " << turn;
      EXPECT_NEAR(got.z, want.z, 1e-4) << "gate " << i << " turn " << turn;
    }
  }
};

TEST_F(PicketTest, PicketsTipUpAheadOfTheirRidersAndFallFlat) {
  ASSERT_TRUE(reset({2, 2, 2, 2}));
  ASSERT_EQ(s.gates.starting_gates.size(), 4u);
  expect_edges(3 * M_PI / 16);

  // Each picket's hinge and raised edge are ahead of the bike behind it.
  for (int i = 0; i < 4; i++) {
    const Statue &st = s.scenery.statues[size_t(s.gates.starting_gates[size_t(i)].statue)];
    const dReal *f = dBodyGetPosition(s.slots[i].bike->body[kBikeFrame]);
    const double ahead[3] = {-std::sin(kHeadings[i]), 0, -std::cos(kHeadings[i])};
    const double hinge = (st.x - f[0]) * ahead[0] + (st.z - f[2]) * ahead[2];
    const Point e = far_edge(st);
    EXPECT_GT(hinge, 0) << "gate " << i;
    EXPECT_GT((e.x - f[0]) * ahead[0] + (e.z - f[2]) * ahead[2], hinge) << "gate " << i;
  }

  while (s.race_frame < s.start_frame + 32)
    race_step(&s);
  for (float a : s.picket_angle)
    ASSERT_EQ(a, 0.0f);
  expect_edges(0);
}

} // namespace
