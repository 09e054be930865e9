// Where a statue's own points land in the world: its rows are its axes in
// world coordinates, and the transposed form handed to the physics places the
// same points.
#include <cmath>

#include "terrain_fixture.h"
#include "track/scenery.h"

namespace {

using terrain_fixture::TerrainFixture;

struct Vec {
  double x, y, z;
};

Vec sub(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec scale(Vec a, double k) {
  return {a.x * k, a.y * k, a.z * k};
}
Vec unit(Vec a) {
  return scale(a, 1.0 / std::sqrt(dot(a, a)));
}
Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec world_of(const Statue &st, Vec p) {
  const double in[3] = {p.x, p.y, p.z};
  double out[3];
  statue_to_world(st, in, out);
  return {out[0], out[1], out[2]};
}

// The physics form: world = M * p + position.
Vec body_world_of(const Statue &st, Vec p) {
  double M[9];
  statue_body_rotation(st, M);
  return {st.x + M[0] * p.x + M[1] * p.y + M[2] * p.z, st.y + M[3] * p.x + M[4] * p.y + M[5] * p.z,
          st.z + M[6] * p.x + M[7] * p.y + M[8] * p.z};
}

void expect_near(Vec got, Vec want, const char *what) {
  EXPECT_NEAR(got.x, want.x, 1e-4) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

class StatueAxes : public TerrainFixture {};

// Ground rising 0.5 ft per foot along x and 0.25 along z; a statue with
// heading 1 leans with it. Its x axis is the heading made perpendicular to
// the ground normal, its y axis the normal, its z axis x cross y.
TEST_F(StatueAxes, LeaningStatuePlacesItsOwnAxesOnTheGround) {
  write_track([](int i, int j) { return uint16_t(2 * i + j); }, 1, 0, 65535 / 4.0f);
  ASSERT_TRUE(load());
  Scenery scenery;
  const int i = statue_add(&scenery, terrain.get(), 40, 0, 30, 1, nullptr, nullptr, nullptr);
  ASSERT_EQ(i, 0);
  const Statue &st = scenery.statues[0];
  const Vec origin = {st.x, st.y, st.z};
  EXPECT_NEAR(st.y, 0.5 * 40 + 0.25 * 30, 1e-3);

  const Vec normal = unit({-0.5, 1, -0.25});
  const Vec heading = {std::cos(1.0), 0, -std::sin(1.0)};
  const Vec x_axis = unit(sub(heading, scale(normal, dot(heading, normal))));
  const Vec z_axis = cross(x_axis, normal);

  struct Case {
    Vec local, along;
    const char *what;
  } cases[] = {
      {{1, 0, 0}, x_axis, "x: the heading along the ground"},
      {{0, 1, 0}, normal, "y: the ground normal"},
      {{0, 0, 1}, z_axis, "z: the facing"},
  };
  for (const Case &c : cases) {
    const Vec want = {origin.x + c.along.x, origin.y + c.along.y, origin.z + c.along.z};
    expect_near(world_of(st, c.local), want, c.what);
    expect_near(body_world_of(st, c.local), want, c.what);
  }
  // A point off every axis: both forms agree.
  expect_near(body_world_of(st, {0.3, -1.2, 2.5}), world_of(st, {0.3, -1.2, 2.5}), "mixed point");
}

// On flat ground a statue with heading a faces (sin a, 0, cos a) with its z
// axis, as a bike turned to heading a does; an upright statue on a slope (the
// angle less a full turn) keeps that heading and stands straight up.
TEST_F(StatueAxes, HeadingTurnsTheStatueAboutUp) {
  write_track([](int i, int) { return uint16_t(i); });
  ASSERT_TRUE(load());
  Scenery scenery;
  for (double a : {0.0, 1.0, -M_PI / 2, 2.5}) {
    const double angle = a - 4 * M_PI; // upright on the slope
    ASSERT_GE(statue_add(&scenery, terrain.get(), 30, 0, 30, float(angle), nullptr, nullptr, nullptr), 0);
    const Statue &st = scenery.statues.back();
    const Vec origin = {st.x, st.y, st.z};
    const Vec z = sub(world_of(st, {0, 0, 1}), origin), y = sub(world_of(st, {0, 1, 0}), origin);
    expect_near(z, {std::sin(a), 0, std::cos(a)}, "facing");
    expect_near(y, {0, 1, 0}, "up");
    expect_near(sub(body_world_of(st, {0, 0, 1}), origin), z, "physics form");
  }
}

} // namespace
