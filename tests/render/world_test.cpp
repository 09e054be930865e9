// The world view's rules that need no GL: view tangents, the fading of
// replayed riders, sprite order and texture batching, camera aiming with the
// automatic field of view, the camera matrix, and roost particles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/world.h"
#include "test_terrain.h"

namespace {

TEST(WorldView, TangentsKeepTheFourByThreeVerticalAngle) {
  struct Case {
    int w, h;
    float tan_x, tan_y;
  } cases[] = {
      {1600, 900, 1.33333f, 0.75f}, {1024, 768, 1.0f, 0.75f}, {800, 800, 1.0f, 1.0f}, {0, 0, 1.0f, 1.0f}};
  for (const Case &c : cases) {
    float tx = 0, ty = 0;
    view_tangents(c.w, c.h, 90.0f, &tx, &ty);
    EXPECT_NEAR(tx, c.tan_x, 1e-4f) << c.w << "x" << c.h;
    EXPECT_NEAR(ty, c.tan_y, 1e-4f) << c.w << "x" << c.h;
  }
}

TEST(WorldView, ReplayedRidersFadeNearThePlayer) {
  struct Case {
    float distance, fade_distance, fade;
  } cases[] = {
      {4, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {30, 10, 1},
      {5, 10, 0}, {0, 0, 1},        {3, 0, 1}, // no fade distance: no fading (and no division by zero)
      {3, -4, 1},
  };
  for (const Case &c : cases) {
    const float f = world_rider_fade(c.distance, c.fade_distance);
    EXPECT_FALSE(std::isnan(f));
    EXPECT_FLOAT_EQ(f, c.fade) << c.distance << " ft, fade distance " << c.fade_distance;
  }
}

Sprite sprite(float x, float z, uint32_t texture, float height = 4, float aspect = 0.5f,
              uint8_t alpha = 255) {
  Sprite s{};
  s.x = x, s.y = 0, s.z = z;
  s.height = height, s.aspect = aspect, s.texture = texture;
  s.colour[0] = s.colour[1] = s.colour[2] = 255, s.colour[3] = alpha;
  return s;
}

// Camera at the origin looking along -z: backward axis k = (0, 0, 1).
const float kBack[3] = {0, 0, 1}, kOrigin[3] = {0, 0, 0};

// Riders outside the view are not drawn: a camera at the origin looking
// along -z with a 90-degree view (tan 1 both ways) and a far plane at 1000 ft.
TEST(WorldView, SpheresOutsideTheViewAreCulled) {
  const float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, cam[3] = {0, 0, 0};
  struct Case {
    float x, y, z, radius;
    bool visible;
  } cases[] = {
      {0, 0, -50, 6, true},    // ahead
      {0, 0, 50, 6, false},    // behind
      {0, 0, 4, 6, true},      // behind, but reaching past the camera
      {60, 0, -50, 6, false},  // right of the view
      {54, 0, -50, 6, true},   // right of the edge, overlapping it
      {0, -59, -50, 6, false}, // below
      {0, 0, -1010, 6, false}, // past the far plane
      {0, 0, -1004, 6, true},  // reaching back inside it
  };
  for (const Case &c : cases) {
    const float centre[3] = {c.x, c.y, c.z};
    EXPECT_EQ(world_sphere_in_view(R, cam, 1, 1, 1000, centre, c.radius), c.visible)
        << c.x << " " << c.y << " " << c.z;
  }
  const float nowhere[3] = {NAN, 0, -50};
  EXPECT_FALSE(world_sphere_in_view(R, cam, 1, 1, 1000, nowhere, 6));
}

TEST(WorldSprites, FarToNearAndBatchedWhenNothingBetweenOverlaps) {
  std::vector<Sprite> s = {
      sprite(0, -50, 1),                       // tree, far
      sprite(20, -40, 2),                      // bush off to the right
      sprite(-1, -30, 1),                      // tree, nearer
      sprite(0, 10, 1),                        // behind the camera
      sprite(0, -20, 0),                       // no texture
      sprite(0, -25, 3, 4, 0.5f, 0),           // transparent
      sprite(std::nanf(""), std::nanf(""), 1), // a broken record is never drawn
  };
  std::vector<int> order;
  world_sort_sprites(s.data(), int(s.size()), 0, kBack, kOrigin, 1, &order);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2})); // strictly far to near
  world_sort_sprites(s.data(), int(s.size()), 0, kBack, kOrigin, 8, &order);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1})); // the two trees one after the other

  // A bush right between them on screen keeps the far-to-near order.
  s[1] = sprite(-0.5f, -40, 2, 4, 2.0f);
  world_sort_sprites(s.data(), int(s.size()), 0, kBack, kOrigin, 8, &order);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // A look-ahead of 2 sees only the next place.
  s[1] = sprite(20, -40, 2);
  world_sort_sprites(s.data(), int(s.size()), 0, kBack, kOrigin, 2, &order);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(WorldSprites, ParticlesSortByTheirSize) {
  // A particle's key is moved toward the camera by aspect x height, so a
  // particle at a billboard's place is drawn after (over) it.
  std::vector<Sprite> s = {sprite(0, -30, 1, 4, 1), sprite(0, -30, 2, 4, 1)};
  std::vector<int> order;
  world_sort_sprites(s.data(), 2, 1, kBack, kOrigin, 1, &order);
  EXPECT_EQ(order, (std::vector<int>{1, 0}));
  // A particle just behind the camera plane is pulled in front of it.
  s[0] = sprite(0, 2, 1, 4, 1);
  world_sort_sprites(s.data(), 2, 1, kBack, kOrigin, 1, &order);
  EXPECT_EQ(order, (std::vector<int>{1}));
}

TEST(WorldCameras, MatrixLooksAlongYawAndPitch) {
  for (float yaw : {0.0f, 0.7f, -2.5f})
    for (float pitch : {0.0f, 0.4f, -1.2f}) {
      float R[9];
      camera_matrix(yaw, pitch, R);
      const float look[3] = {-R[2], -R[5], -R[8]};
      EXPECT_NEAR(look[0], std::sin(yaw) * std::cos(pitch), 1e-5f);
      EXPECT_NEAR(look[1], std::sin(pitch), 1e-5f);
      EXPECT_NEAR(look[2], std::cos(yaw) * std::cos(pitch), 1e-5f);
      // Orthonormal columns, right-handed.
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
          const float d = R[a] * R[b] + R[3 + a] * R[3 + b] + R[6 + a] * R[6 + b];
          EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-5f);
        }
      EXPECT_NEAR(R[4], std::cos(pitch), 1e-5f); // up tilts back with the pitch
    }
}

TEST(WorldCameras, LookAtFacesTheTarget) {
  const double eye[3] = {10, 5, 10}, target[3] = {0, 2, 0};
  float R[9];
  camera_look_at(eye, target, R);
  const double d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  EXPECT_NEAR(-R[2], d[0] / len, 1e-5);
  EXPECT_NEAR(-R[5], d[1] / len, 1e-5);
  EXPECT_NEAR(-R[8], d[2] / len, 1e-5);
  EXPECT_NEAR(R[3], 0.0f, 1e-6f); // the right axis stays level
  EXPECT_GT(R[4], 0.0f);          // up is up
}

TEST(WorldCameras, AutomaticFieldOfViewSnapsThenEases) {
  TrackCamera cam{0, 0, 0, 0, 0, 0, 0, 90, 10};
  const float controls[9] = {};
  const float target[3] = {0, 0, 100}, still[3] = {0, 0, 0};
  camera_aim(&cam, controls, target, still, true, true);
  EXPECT_NEAR(cam.fov, 11.42f, 0.01f);
  EXPECT_NEAR(cam.yaw, 0.0f, 1e-5f); // straight at the target
  const float nearer[3] = {0, 0, 50};
  const float before = cam.fov;
  camera_aim(&cam, controls, nearer, still, false, true);
  const float F = 2 * std::atan2(10.0f, 50.0f) * 180 / 3.14159265f; // 22.62
  const float step = (2 * std::fabs(before - F) + 1) * float(sim_step);
  EXPECT_NEAR(cam.fov, before + step, 1e-4f);
  EXPECT_LT(cam.fov, F);
}

TEST(WorldCameras, TrackingIgnoresFeedForwardThatTurnsAway) {
  // The target ahead on the right moves further right while the camera
  // already points past it to the right: the feed-forward is dropped and
  // the camera turns back toward it.
  TrackCamera cam{0, 0, 0, 0.5f, 0, 0, 0, 90, 0};
  const float controls[9] = {};
  const float target[3] = {1, 0, 10}, moving[3] = {20, 0, 0};
  camera_aim(&cam, controls, target, moving, false, true);
  EXPECT_LT(cam.yaw_rate, 0.0f);
  EXPECT_LT(cam.yaw, 0.5f);
}

TEST(WorldCameras, ByHandTurnsWithSteerAndShift) {
  TrackCamera cam{0, 0, 0, 0, 0, 0, 0, 90, 0};
  float controls[9] = {};
  controls[0] = 1, controls[4] = -1;
  camera_aim(&cam, controls, nullptr, nullptr, false, false);
  EXPECT_NEAR(cam.yaw_rate, 3.14159265f * float(sim_step), 1e-6f); // at most pi * dt more per step
  for (int i = 0; i < 256; i++)
    camera_aim(&cam, controls, nullptr, nullptr, false, false);
  EXPECT_NEAR(cam.yaw_rate, 3 * 3.14159265f / 8, 1e-4f);
  EXPECT_NEAR(cam.pitch_rate, -3.14159265f / 4, 1e-4f);
}

TEST(WorldCameras, KeyframePathMatchesTheFreeCameraAndInterpolates) {
  TracksideState &side = trackside_state();
  keyframes_clear();
  side.free_camera = TrackCamera{0, 10, 0, 0.8f, -0.3f, 0, 0, 90, 0};
  keyframe_add(100, 60);
  side.free_camera = TrackCamera{100, 20, 0, -2.9f, 0.2f, 0, 0, 90, 0};
  keyframe_add(200, 90);
  float pos[3], R[9], fov, expect[9];
  // Before the first key: the first key as it stands, the free camera's matrix.
  ASSERT_TRUE(keyframe_camera(0, pos, R, &fov));
  camera_matrix(0.8f, -0.3f, expect);
  for (int k = 0; k < 9; k++)
    EXPECT_NEAR(R[k], expect[k], 1e-5f) << k;
  EXPECT_FLOAT_EQ(fov, 60);
  // Half way: position and fov linear, the rotation still a rotation.
  ASSERT_TRUE(keyframe_camera(150, pos, R, &fov));
  EXPECT_FLOAT_EQ(pos[0], 50);
  EXPECT_FLOAT_EQ(pos[1], 15);
  EXPECT_FLOAT_EQ(fov, 75);
  for (int a = 0; a < 3; a++)
    EXPECT_NEAR(R[a] * R[a] + R[3 + a] * R[3 + a] + R[6 + a] * R[6 + a], 1.0f, 1e-5f);
  // After the last key: the last key.
  ASSERT_TRUE(keyframe_camera(500, pos, R, &fov));
  camera_matrix(-2.9f, 0.2f, expect);
  for (int k = 0; k < 9; k++)
    EXPECT_NEAR(R[k], expect[k], 1e-5f) << k;
  // Keys of equal time keep their order; deleting takes the first later key.
  keyframe_add(100, 30);
  ASSERT_EQ(side.keys.size(), 3u);
  EXPECT_FLOAT_EQ(side.keys[1].fov, 30);
  keyframe_delete(120);
  ASSERT_EQ(side.keys.size(), 2u);
  EXPECT_EQ(side.keys[1].time, 100);
  keyframe_delete(0);
  keyframe_delete(0); // one key left: the path empties
  EXPECT_TRUE(side.keys.empty());
  EXPECT_FALSE(keyframe_camera(0, pos, R, &fov));
}

class Particles : public ::testing::Test {
protected:
  void SetUp() override {
    terrain = make_test_terrain(6, 1.0f, [](int, int) { return 10.0f; });
    scenery.sprites.assign(kParticleSprites, Sprite{});
    particles_reset(&scenery);
    type.size = 0.25f, type.grow = 4, type.drag = 0.5f, type.texture = 7;
    type.r = type.g = type.b = type.a = 255;
    type.fade_a = -2;
  }
  void TearDown() override { terrain_free(terrain.get()); }
  std::unique_ptr<Terrain> terrain;
  Scenery scenery;
  RoostType type{};
};

TEST_F(Particles, UpwardThrowIsNotTestedAgainstTheGroundUntilFalling) {
  // Thrown up from below the ground (a wheel in a rut): it lives while rising.
  const float p[3] = {50, 9, 50}, v[3] = {0, 16, 0};
  ASSERT_TRUE(particle_spawn(&scenery, p, v, type));
  EXPECT_EQ(scenery.sprites[0].texture, 7u); // the first free record, tied to the first sprite
  int steps = 0;
  while (particles_active() > 0 && steps < 1000) {
    particles_step(&scenery, terrain.get());
    steps++;
  }
  // Rises for about half a second and falls back below 10 ft.
  EXPECT_GT(steps, 40);
  EXPECT_LT(steps, 200);
  for (const Sprite &s : scenery.sprites)
    EXPECT_EQ(s.texture, 0u);
}

TEST_F(Particles, FullPoolDropsNewParticlesAndFadeSaturates) {
  const float p[3] = {50, 20, 50}, v[3] = {0, 0, 0};
  for (int i = 0; i < kParticleSprites; i++)
    ASSERT_TRUE(particle_spawn(&scenery, p, v, type)) << i;
  EXPECT_FALSE(particle_spawn(&scenery, p, v, type));
  EXPECT_EQ(particles_active(), kParticleSprites);
  for (int i = 0; i < 200; i++)
    particles_step(&scenery, nullptr);
  EXPECT_EQ(scenery.sprites[0].colour[3], 0); // 255 - 2 per step, stopping at 0
  EXPECT_EQ(scenery.sprites[0].colour[0], 255);
  EXPECT_NEAR(scenery.sprites[0].height, 0.25f + 200 * 4 * float(sim_step), 1e-3f);
}

} // namespace
