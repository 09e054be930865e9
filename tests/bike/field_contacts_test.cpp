// Contacts among a field of bikes found by the sweep give bit-identical
// bikes to testing every pair in list order, and the scenery test's cull by
// bounding spheres keeps every contact at the far reach of a bike's parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bike/body_hash.h"
#include "bike_sim_fixture.h"

namespace {

using bike_fixture::BikeSim;
using bike_fixture::OneStatue;

// The bikes' bodies and knock-down guards.
uint64_t hash_bikes(const std::vector<Bike *> &bikes) {
  uint64_t h = body_hash::kBasis;
  for (const Bike *b : bikes) {
    body_hash::add_bike(&h, b);
    body_hash::add(&h, &b->crash_guard, 1);
  }
  return h;
}

enum class Pairs { kEveryPair, kEveryPairReversed, kField };

// A heap of bikes dropped on one spot, one bike beside it that the heap
// falls against, two far off and one absent, in a list order that is not
// their creation order; ridden with throttle and steering so that the heap
// keeps moving. Each bike of the heap touches several others in a tick, so
// the order of the pair tests decides which contacts are joints and which
// direct forces.
class FieldContacts : public BikeSim {
protected:
  void make_track() override {
    write_track([](int, int) { return uint16_t(0); }, 2);
  }

  std::vector<Bike *> field;

  void build() {
    for (int i = 0; i < 7; i++) {
      Bike *b =
          add_bike(128 + 0.6 * std::cos(i * 2.1), 128 + 0.6 * std::sin(i * 2.1), "crf450(2013)", i * 0.9);
      bike_translate(b, 0, 0.5 + 3.0 * i, 0);
    }
    Bike *beside = add_bike(129.5, 129, "crf450(2013)", 1.2);
    Bike *far1 = add_bike(40, 40), *far2 = add_bike(200, 60, "crf450(2013)", 2.0);
    Bike *absent = add_bike(128.5, 127.5);
    bike_set_presence(absent, 0);
    field = {bikes[3], far1,     bikes[0], beside,   bikes[6], absent,
             bikes[1], bikes[5], far2,     bikes[2], bikes[4]};
  }

  void contacts(Pairs pairs) {
    const int n = int(field.size());
    switch (pairs) {
    case Pairs::kEveryPair:
      for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
          bike_bike_contacts(field[size_t(i)], field[size_t(j)], false);
      break;
    case Pairs::kEveryPairReversed:
      for (int i = n - 1; i >= 0; i--)
        for (int j = n - 1; j > i; j--)
          bike_bike_contacts(field[size_t(i)], field[size_t(j)], false);
      break;
    case Pairs::kField:
      bike_field_contacts(&world, field.data(), n);
      break;
    }
  }

  // Hash after every tick, and how many bike contacts the heap made.
  std::vector<uint64_t> ride(Pairs pairs, int ticks, int *touching) {
    build();
    std::vector<uint64_t> hashes;
    *touching = 0;
    for (int t = 0; t < ticks; t++) {
      for (size_t i = 0; i < field.size(); i++) {
        bike_set_clutch(field[i], 1);
        bike_set_throttle(field[i], 0.4f);
        bike_set_steer(field[i], float(0.5 * std::sin(0.02 * t + double(i))));
      }
      for (Bike *b : field) {
        if (b->presence <= 0) continue;
        bike_ground_contacts(b);
        bike_scenery_contacts(b);
      }
      contacts(pairs);
      bike_world_step(&world);
      for (Bike *b : field)
        if (b->presence > 0) bike_step(b);
      for (Bike *b : field)
        *touching += b->last_bike_contact_frame == world.race_frame;
      world.race_frame++;
      hashes.push_back(hash_bikes(bikes));
    }
    for (Bike *b : bikes)
      bike_destroy(b);
    bikes.clear();
    world.race_frame = 0;
    return hashes;
  }
};

TEST_F(FieldContacts, SweepGivesTheSameBikesAsEveryPairInListOrder) {
  constexpr int kTicks = 384;
  int touching_all = 0, touching_field = 0, touching_reversed = 0;
  const std::vector<uint64_t> every = ride(Pairs::kEveryPair, kTicks, &touching_all);
  const std::vector<uint64_t> swept = ride(Pairs::kField, kTicks, &touching_field);
  const std::vector<uint64_t> reversed = ride(Pairs::kEveryPairReversed, kTicks, &touching_reversed);
  // The heap must really press bikes together, several at once, or the
  // comparison shows nothing.
  std::printf("bike contacts in %d ticks: %d\n", kTicks, touching_all);
  ASSERT_GT(touching_all, kTicks * 3);
  // The fixture tells pair orders apart: the same pairs taken in another
  // order make other bikes.
  ASSERT_NE(every.back(), reversed.back());
  for (int t = 0; t < kTicks; t++)
    ASSERT_EQ(every[size_t(t)], swept[size_t(t)]) << "tick " << t;
  EXPECT_EQ(touching_all, touching_field);
}

TEST_F(FieldContacts, FewerThanTwoPresentBikesMakeNoContact) {
  Bike *a = add_bike(64, 64), *b = add_bike(64.5, 64);
  bike_set_presence(b, 0);
  Bike *list[] = {a, b};
  bike_field_contacts(&world, list, 2);
  bike_field_contacts(&world, list, 1);
  bike_field_contacts(&world, nullptr, 0);
  EXPECT_EQ(a->last_bike_contact_frame, -1);
  EXPECT_EQ(b->last_bike_contact_frame, -1);
  EXPECT_EQ(dBodyGetNumJoints(a->body[kBikeFrontWheel]), 1) << "only its axle";
}

// A statue ball just touching the outermost point of a part (the tyres, the
// rider's head) makes a contact on that part; a little further out it makes
// none.
TEST_F(BikeSim, ScenerySeesBallsAtTheFarReachOfEveryPart) {
  Bike *b = add_bike();
  OneStatue statue;
  const WheelContact &front = b->wheel[0], &rear = b->wheel[1];
  const Shape &rider = b->assets.shapes[kBikeRider];
  ASSERT_TRUE(b->assets.has_shape[kBikeRider]);
  // The rider's ball that reaches highest (the bike stands unturned, so
  // body axes are world axes).
  const ShapeSphere *head = &rider.spheres[0];
  for (const ShapeSphere &s : rider.spheres)
    if (s.centre[1] + s.radius > head->centre[1] + head->radius) head = &s;
  // Each ball lies straight out from the frame through a point of the part
  // (a tyre's centre, the centre of the rider's highest ball), so a tyre's
  // ball sits at the edge of the sphere round the whole bike.
  struct Case {
    const char *name;
    int body;
    double from[3]; // a point of the part, from its body's centre
    double reach;   // from that point to the part's surface, away from the frame
  } cases[] = {
      {"front tyre", kBikeFrontWheel, {0, 0, 0}, front.ring_radius + front.ring_ball_radius},
      {"rear tyre", kBikeRearWheel, {0, 0, 0}, rear.ring_radius + rear.ring_ball_radius},
      {"rider's head", kBikeRider, {head->centre[0], head->centre[1], head->centre[2]}, head->radius},
  };
  const dReal *f = dBodyGetPosition(b->body[kBikeFrame]);
  for (const Case &c : cases) {
    for (double gap : {-0.01, 0.01}) {
      const dReal *p = dBodyGetPosition(b->body[c.body]);
      double point[3], out[3], length = 0;
      for (int k = 0; k < 3; k++) {
        point[k] = p[k] + c.from[k];
        out[k] = point[k] - f[k];
        length += out[k] * out[k];
      }
      length = std::sqrt(length);
      const double d = c.reach + 0.25 + gap;
      statue.attach(&world, point[0] + out[0] / length * d, point[1] + out[1] / length * d,
                    point[2] + out[2] / length * d, 0.25f);
      const int before = dBodyGetNumJoints(b->body[c.body]);
      bike_scenery_contacts(b);
      const int made = dBodyGetNumJoints(b->body[c.body]) - before;
      dJointGroupEmpty(world.contact_group);
      EXPECT_EQ(made, gap < 0 ? 1 : 0) << c.name << ", gap " << gap;
    }
  }
}

} // namespace
