// Bike and rider drawing on a real GL context (Mesa's llvmpipe under Xvfb in
// CI), with generated bikes ridden on a flat field by the simulation: the
// drawn bike covers the screen area its wheels and rider span, the skinned
// rider's hands and feet land on the grips and pegs, drawing leaves the
// bodies as they were, the shader path draws the same outline, and a faded
// (ghost) rider blends with what is behind it. The parts each view mode draws
// are checked without GL. The GL tests are skipped without a display or without the game data.
#include "render/bike_draw.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/image.h"
#include "bike/bike_assist.h"
#include "bike/bike_sim_fixture.h"
#include "core/log.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/gl_model_window.h"
#include "render/model_draw.h"
#include "render/rider_pose.h"
#include "render/shaders.h"
#include "render/texture.h"

extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

// ---- Without GL --------------------------------------------------------------------

TEST(BikeDrawParts, EachViewModeDrawsItsParts) {
  const unsigned always = bike_part_bit(kPartFrameModel) | bike_part_bit(kPartForkUpperModel) |
                          bike_part_bit(kPartFrontPlate) | bike_part_bit(kPartSidePlates);
  const unsigned fork_lower = bike_part_bit(kPartForkLowerModel), front = bike_part_bit(kPartFrontWheelModel);
  const unsigned rear = bike_part_bit(kPartSwingarmModel) | bike_part_bit(kPartRearWheelModel);
  const unsigned body = bike_part_bit(kPartBodyModel);
  const unsigned head_plate = bike_part_bit(kPartHeadModel) | bike_part_bit(kPartRiderPlate);
  struct Case {
    int mode;
    bool crashed;
    unsigned lit, reflective;
  };
  const Case cases[] = {
      {kBikeViewOutside, false, always | fork_lower | front | rear | body | head_plate,
       always | fork_lower | front | rear | body | head_plate},
      {kBikeViewOutside, true, always | fork_lower | front | rear | body | head_plate,
       always | fork_lower | front | rear | body | head_plate},
      // Rider hidden: the front end and the plates, no rider.
      {kBikeViewHiddenRider, false, always | fork_lower | front, always},
      // First person: the rider's body but not his head or back plate.
      {kBikeViewFirstPerson, false, always | fork_lower | front | body, always | body},
      // First person while crashed: the swing arm and rear wheel come back.
      {kBikeViewHiddenRider, true, always | fork_lower | front | rear, always | fork_lower | front | rear},
      {kBikeViewFirstPerson, true, always | fork_lower | front | rear | body,
       always | fork_lower | front | rear | body},
      // An unknown mode is drawn as from outside.
      {7, false, always | fork_lower | front | rear | body | head_plate,
       always | fork_lower | front | rear | body | head_plate},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(bike_draw_parts(c.mode, c.crashed, false), c.lit) << c.mode << " " << c.crashed;
    EXPECT_EQ(bike_draw_parts(c.mode, c.crashed, true), c.reflective) << c.mode << " " << c.crashed;
  }
}

// ---- On GL --------------------------------------------------------------------------

constexpr int kWidth = 256, kHeight = 192; // pixels
constexpr double kTanX = 0.5, kNear = 0.5, kFar = 200;

using Picture = std::vector<uint8_t>; // RGB rows, bottom up

class BikeDrawGl : public bike_fixture::BikeSim {
protected:
  static void SetUpTestSuite() { gl_model_window::open(&gl_, "Rutline bike drawing test", kWidth, kHeight); }
  static void TearDownTestSuite() { gl_model_window::close(&gl_); }

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    const std::string game = RL_GAME_DIR;
    if (!std::filesystem::exists(game + "/zzzz.saf")) GTEST_SKIP() << "no game data in " << game;
    ASSERT_NE(window_, nullptr) << last_error();
    BikeSim::SetUp();
    // The generated models and skins after the fixture's own files.
    const std::string h = home.string() + "/", d = data.string() + "/", g = game + "/";
    const char *dirs[] = {h.c_str(), d.c_str(), g.c_str()};
    data_set_search_dirs(dirs, 3);
    runtime_reset_for_tests();
    bike_assists_install(&world.assists);
    model_draw_init(ModelDrawSettings{}, 0);
    model_draw_stats_reset();
    *bike_draw_settings() = BikeDrawSettings{};
    shader_use(kShaderFixed);
  }
  void TearDown() override {
    if (!window_ || IsSkipped()) return;
    model_draw_settings()->shaders = false;
    shader_use(kShaderFixed);
    BikeSim::TearDown();
  }

  bool shaders_on() { return gl_model_window::shaders_on(caps_); }

  // A bike of the catalogue with its skins and number plate, heading along
  // -z from (x, z) of the field.
  Bike *make_bike(double x, double z, bool shaders = false) {
    Bike *b = bike_create(&world, "crf450(2013)", int(bikes.size()), "7", nullptr, nullptr, nullptr, nullptr,
                          bike_draw_asset_hooks(shaders));
    bike_translate(b, x, 0, z);
    bikes.push_back(b);
    return b;
  }
  // Rides every bike for the given ticks with these controls.
  void ride(int ticks, float throttle, float steer) {
    for (int i = 0; i < ticks; i++) {
      for (Bike *b : bikes) {
        bike_set_throttle(b, throttle);
        bike_set_clutch(b, 1);
        bike_set_steer(b, steer);
      }
      tick();
    }
  }

  // Camera looking at the bike's frame from its left, 11 ft off, with a sun
  // from behind the camera.
  void view_from_left(const Bike *bike, float eye[3]) {
    const BodyFrame f = body_frame_of(bike->body[kBikeFrame]);
    const Vec3 centre = f.position + Vec3{0, 0.6, 0};
    Vec3 left = -f.axis[0];
    left.y = 0;
    left = normalise_or(left, Vec3{-1, 0, 0});
    const Vec3 e = centre + left * 11 + Vec3{0, 1.5, 0};
    vec3_store(e, eye);
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double ty = kTanX * kHeight / kWidth;
    glFrustum(-kTanX * kNear, kTanX * kNear, -ty * kNear, ty * kNear, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Vec3 fw = normalise_or(centre - e, {0, 0, -1}), s = normalise_or(cross(fw, {0, 1, 0}), {1, 0, 0});
    const Vec3 u = cross(s, fw);
    const GLdouble m[16] = {s.x, u.x, -fw.x, 0, s.y, u.y, -fw.y, 0, s.z, u.z, -fw.z, 0, 0, 0, 0, 1};
    glMultMatrixd(m);
    glTranslated(-e.x, -e.y, -e.z);
    glEnable(GL_LIGHT0);
    const float sun[4] = {float(left.x), 0.8f, float(left.z), 0}, white[4] = {1, 1, 1, 1},
                grey[4] = {0.35f, 0.35f, 0.35f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, grey);
    glFogf(GL_FOG_DENSITY, 0.0f); // the programs always apply the fog
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glClearColor(0.2f, 0.6f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  static Picture grab() { return gl_model_window::grab(kWidth, kHeight); }
  static bool drawn(const Picture &px, int col, int row) {
    const uint8_t *p = &px[(size_t(row) * kWidth + col) * 3];
    return std::abs(p[0] - 51) + std::abs(p[1] - 153) + std::abs(p[2] - 204) > 24;
  }

  // Window pixel of a world point under the current matrices.
  static void project(Vec3 p, double *col, double *row) {
    GLdouble mv[16], pr[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    double e[4], c[4];
    for (int i = 0; i < 4; i++)
      e[i] = mv[i] * p.x + mv[4 + i] * p.y + mv[8 + i] * p.z + mv[12 + i];
    for (int i = 0; i < 4; i++)
      c[i] = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i] * e[3];
    *col = (c[0] / c[3] + 1) / 2 * kWidth;
    *row = (c[1] / c[3] + 1) / 2 * kHeight;
  }

  // The screen rectangle the bike must fill: both wheels' rims in their
  // planes and the rider's head.
  struct Box {
    double c0 = 1e9, r0 = 1e9, c1 = -1e9, r1 = -1e9;
    void add(double c, double r) {
      c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
    }
  };
  static Box expected_box(const Bike *bike) {
    Box box;
    for (int w = 0; w < 2; w++) {
      const BodyFrame wheel = body_frame_of(bike->body[bike->wheel[w].body]);
      const double R = bike->wheel[w].ring_radius + bike->wheel[w].ring_ball_radius;
      // The wheel's plane holds its y and z axes (it spins about x).
      for (int k = 0; k < 16; k++) {
        const double a = k * M_PI / 8;
        double c, r;
        project(wheel.point(Vec3{0, R * std::cos(a), R * std::sin(a)}), &c, &r);
        box.add(c, r);
      }
    }
    const HeadPose head = rider_head_pose(bike->info, body_frame_of(bike->body[kBikeRider]));
    double c, r;
    project(head.position + Vec3{0, 0.4, 0}, &c, &r);
    box.add(c, r);
    return box;
  }

  // Share of the box drawn, and pixels drawn outside it (with a margin).
  static void coverage(const Picture &px, const Box &box, double *inside_share, int *outside) {
    int in = 0, in_total = 0, out = 0;
    const int margin = 6;
    for (int row = 0; row < kHeight; row++)
      for (int col = 0; col < kWidth; col++) {
        const bool d = drawn(px, col, row);
        if (col >= box.c0 && col <= box.c1 && row >= box.r0 && row <= box.r1) {
          in_total++;
          in += d;
        } else if (col < box.c0 - margin || col > box.c1 + margin || row < box.r0 - margin ||
                   row > box.r1 + margin) {
          out += d;
        }
      }
    *inside_share = in_total ? double(in) / in_total : 0;
    *outside = out;
  }

  static inline gl_model_window::Window gl_;
  static inline GameWindow *&window_ = gl_.window;
  static inline GlCaps *&caps_ = gl_.caps;
};

// Every body's position and rotation, to see drawing change nothing.
std::vector<dReal> body_state(const Bike *bike) {
  std::vector<dReal> v;
  for (dBodyID b : bike->body) {
    const dReal *p = dBodyGetPosition(b), *r = dBodyGetRotation(b);
    v.insert(v.end(), p, p + 3);
    v.insert(v.end(), r, r + 12);
  }
  return v;
}

// The CPU-skinned body model's vertex nearest a bind-pose point, and how far
// from that point it lies in the bind pose (the model's hands and boots do
// not end exactly at the limb ends).
struct SkinnedVertex {
  Vec3 posed;
  double bind_offset;
};
SkinnedVertex skinned_vertex_near(const Model *model, Vec3 bind_point) {
  double best = 1e30;
  Vec3 out{1e9, 1e9, 1e9};
  for (const Mesh &m : model->meshes)
    for (int i = 0; i < m.vertex_count; i++) {
      const double d = length_squared(vec3(&m.bind_positions[size_t(i) * 3]) - bind_point);
      if (d < best) {
        best = d;
        out = vec3(&m.positions[size_t(i) * 3]);
      }
    }
  return SkinnedVertex{out, std::sqrt(best)};
}

TEST_F(BikeDrawGl, RiddenBikesFillTheirAreaWithHandsAndFeetInPlace) {
  Bike *upright = make_bike(64, 110);
  upright->riding.arcade = true; // holds a lean for a steering position
  ride(256, 0.4f, 0);
  const double speed = frame_speed(upright);
  ASSERT_GT(speed, 5) << "the bike should be riding";
  struct Scene {
    const char *name;
    int extra_ticks;
    float steer;
    bool crash;
  };
  const Scene scenes[] = {{"upright", 0, 0, false}, {"leaning", 160, 0.5f, false}, {"crashed", 200, 0, true}};
  for (const Scene &sc : scenes) {
    SCOPED_TRACE(sc.name);
    if (sc.crash) bike_crash(upright);
    ride(sc.extra_ticks, sc.crash ? 0 : 0.3f, sc.steer);
    ASSERT_TRUE(bike_state_finite(upright));
    if (sc.steer != 0) {
      EXPECT_GT(std::fabs(bike_lean_angle(upright->body[kBikeFrame])), 0.1);
    }

    float eye[3];
    view_from_left(upright, eye);
    const std::vector<dReal> before = body_state(upright);
    bike_draw(upright, kBikeViewOutside, eye);
    EXPECT_EQ(body_state(upright), before) << "drawing moved a body";
    EXPECT_GE(model_draw_stats().cpu_skinned, 1u);
    const Picture px = grab();
    const std::string out = std::string("/tmp/rl_bike_draw_") + sc.name + ".png";
    EXPECT_TRUE(image_write_png_rgb(out.c_str(), px.data(), kWidth, kHeight));

    if (!sc.crash) {
      double share;
      int outside;
      const Box box = expected_box(upright);
      coverage(px, box, &share, &outside);
      EXPECT_GT(box.c1 - box.c0, 40) << out;
      EXPECT_GT(share, 0.3) << out;
      EXPECT_LT(outside, kWidth * kHeight / 100) << out;
    }
    // Hands on the grips and, riding, feet on the pegs: the skinned model's
    // hand and foot ends of the bind pose, as drawn.
    const double kReachTolerance = 0.05; // feet
    RiderPoseInput in = rider_pose_input(upright);
    const BikeInfo &info = upright->info;
    in.rider = rider_tilted(info, in.rider, rider_tilt_amount(info, in.rider, in.fork_upper));
    const RiderPose pose = rider_pose(info, in);
    const BikeVec3 *bind = info.bind_pose->centre;
    for (int side = 0; side < 2; side++) {
      const double sign = side ? 1 : -1;
      const SkinnedVertex hand = skinned_vertex_near(
          upright->assets.body_model, {bind[kBoneLeftForearm + side].x + sign * info.forearm,
                                       bind[kBoneLeftForearm + side].y, bind[kBoneLeftForearm + side].z});
      const SkinnedVertex foot = skinned_vertex_near(
          upright->assets.body_model, {bind[kBoneLeftShin + side].x, bind[kBoneLeftShin + side].y - info.shin,
                                       bind[kBoneLeftShin + side].z});
      const Vec3 grip = in.fork_upper.point(side ? info.grip_right : info.grip_left);
      const Vec3 peg = in.frame.point(side ? info.peg_right : info.peg_left);
      const Vec3 feet = vec3(side ? in.feet.right : in.feet.left);
      if (!sc.crash) {
        EXPECT_LT(length(hand.posed - grip), hand.bind_offset + kReachTolerance) << "hand " << side;
        EXPECT_LT(length(foot.posed - peg), foot.bind_offset + kReachTolerance) << "foot " << side;
      } else {
        // Crashed, the feet go where the simulation's free feet are, as far
        // as the legs reach.
        const Vec3 hip = pose.hip[side];
        const double reach = std::min(length(feet - hip), 0.95 * (info.thigh + info.shin));
        EXPECT_LT(length(foot.posed - (hip + normalise_or(feet - hip, {}) * reach)),
                  foot.bind_offset + kReachTolerance)
            << "free foot " << side;
      }
    }
  }
}

// The same bike through the shader programs (skinning in the vertex
// program): the same outline as the fixed pipeline, within a few pixels.
TEST_F(BikeDrawGl, ShaderPathDrawsTheSameOutline) {
  Bike *bike = make_bike(64, 110);
  ride(200, 0.4f, 0);
  float eye[3];
  view_from_left(bike, eye);
  bike_draw(bike, kBikeViewOutside, eye);
  const Picture fixed = grab();
  if (!shaders_on()) GTEST_SKIP() << "no shader programs on this driver";
  Bike *shaded = make_bike(64, 110, true);
  // Put the second bike exactly where the first stands.
  for (int b = 0; b < kBikeBodyCount; b++) {
    const dReal *p = dBodyGetPosition(bike->body[b]);
    dBodySetPosition(shaded->body[b], p[0], p[1], p[2]);
    dBodySetRotation(shaded->body[b], dBodyGetRotation(bike->body[b]));
    const dReal *v = dBodyGetLinearVel(bike->body[b]);
    dBodySetLinearVel(shaded->body[b], v[0], v[1], v[2]);
  }
  view_from_left(shaded, eye);
  bike_draw(shaded, kBikeViewOutside, eye);
  const Picture program = grab();
  EXPECT_TRUE(image_write_png_rgb("/tmp/rl_bike_draw_shaders.png", program.data(), kWidth, kHeight));
  int fixed_count = 0, differ = 0;
  for (int row = 0; row < kHeight; row++)
    for (int col = 0; col < kWidth; col++) {
      fixed_count += drawn(fixed, col, row);
      differ += drawn(fixed, col, row) != drawn(program, col, row);
    }
  ASSERT_GT(fixed_count, 1000);
  EXPECT_LT(differ, fixed_count / 20);
}

// A faded replayed rider is blended with what is behind it.
TEST_F(BikeDrawGl, ModelAlphaBlendsTheBike) {
  Bike *bike = make_bike(64, 64);
  ride(64, 0, 0);
  float eye[3];
  view_from_left(bike, eye);
  bike_draw(bike, kBikeViewOutside, eye);
  const Picture opaque = grab();
  view_from_left(bike, eye);
  model_draw_settings()->model_alpha = 0.5f;
  bike_draw(bike, kBikeViewOutside, eye);
  model_draw_settings()->model_alpha = 1;
  const Picture half = grab();
  // Where the opaque bike differs from the sky, the faded one sits between
  // (nearer half way where one part covers another, which shows through).
  int checked = 0, between = 0;
  for (int row = 0; row < kHeight; row++)
    for (int col = 0; col < kWidth; col++) {
      if (!drawn(opaque, col, row)) continue;
      const uint8_t *o = &opaque[(size_t(row) * kWidth + col) * 3],
                    *h = &half[(size_t(row) * kWidth + col) * 3];
      const int sky[3] = {51, 153, 204};
      int far = 0, near = 0;
      for (int c = 0; c < 3; c++) {
        far = std::max(far, std::abs(o[c] - sky[c]));
        near = std::max(near, std::abs(h[c] - sky[c]));
      }
      if (far < 60) continue;
      checked++;
      between += near >= 0.25 * far && near <= 0.8 * far;
    }
  ASSERT_GT(checked, 200);
  EXPECT_GT(between, checked * 8 / 10);
}

// A bike and rider 40 px tall on a 640x480 screen (90 degrees: 320 pixels
// per foot at a foot) draws every part from its coarsest level, where the
// distance alone would keep finer ones; closer (120 px tall and more), the
// size on screen changes nothing.
TEST_F(BikeDrawGl, FarBikeOnASmallScreenDrawsItsCoarsestLevels) {
  Bike *bike = make_bike(64, 64);
  ride(16, 0, 0);
  ModelDrawSettings &s = *model_draw_settings();
  const double far = kBikeDrawHeight * 320 / 40;
  const BikeAssets &a = bike->assets;
  for (Model *m : {a.frame_model, a.fork_upper_model, a.fork_lower_model, a.swingarm_model,
                   a.front_wheel_model, a.rear_wheel_model, a.body_model, a.head_model}) {
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->lod_next, nullptr) << m->name;
    s.lod_object_size = kBikeDrawHeight;
    for (const double d : {far, 15.0, 8.0}) {
      const float camera[3] = {0, 0, float(d)};
      s.pixels_per_foot = 0;
      const Model *by_distance = model_draw_level(m, camera);
      s.pixels_per_foot = 320;
      const Model *by_size = model_draw_level(m, camera);
      if (d == far) {
        EXPECT_NE(by_distance->lod_next, nullptr) << m->name;
        EXPECT_EQ(by_size->lod_next, nullptr) << m->name;
      } else {
        EXPECT_EQ(by_size, by_distance) << m->name;
      }
    }
  }
  s.lod_object_size = 0;

  // bike_draw gives its parts the bike's size and takes it back after.
  const BodyFrame f = body_frame_of(bike->body[kBikeFrame]);
  float eye[3];
  vec3_store(f.position + Vec3{-far, 0, 0}, eye);
  uint64_t triangles[2];
  for (int with_size = 0; with_size < 2; with_size++) {
    s.pixels_per_foot = with_size ? 320 : 0;
    model_draw_stats_reset();
    bike_draw(bike, kBikeViewOutside, eye);
    triangles[with_size] = model_draw_stats().triangles;
    EXPECT_EQ(s.lod_object_size, 0);
  }
  s.pixels_per_foot = 0;
  EXPECT_GT(triangles[1], 0u);
  EXPECT_LT(triangles[1], triangles[0]);
}

// With the most verbose log the auto pilot line of a bike is marked: a black
// square on each point with coloured squares above and below, the point
// being followed in colours of its own. Quieter logs mark nothing.
struct FakeLine {
  float points[2][5]; // x, y, z and two more floats, as a line point holds them
  int calls = 0;
};

bool fake_line(void *context, const Bike *, const float **points, int *count, int *stride, int *followed) {
  auto *line = static_cast<FakeLine *>(context);
  line->calls++;
  *points = &line->points[0][0];
  *count = 2;
  *stride = 5;
  *followed = 1;
  return true;
}

TEST_F(BikeDrawGl, DebugLogMarksTheAutoPilotLine) {
  Bike *bike = make_bike(64, 64);
  ride(32, 0, 0);
  const BodyFrame f = body_frame_of(bike->body[kBikeFrame]);
  // Two points between the bike and the camera (on its left), one behind
  // and one ahead, low enough to be seen from above.
  FakeLine line;
  for (int i = 0; i < 2; i++) {
    const Vec3 p = f.position - f.axis[0] * 3.0 + f.axis[2] * (2.0 - 4.0 * i) + Vec3{0, -1.0, 0};
    line.points[i][0] = float(p.x), line.points[i][1] = float(p.y), line.points[i][2] = float(p.z);
  }
  BikeDrawSettings *settings = bike_draw_settings();
  settings->autopilot_line = fake_line;
  settings->autopilot_context = &line;
  auto count = [](const Picture &px, uint8_t r, uint8_t g, uint8_t b) {
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 3)
      n += px[i] == r && px[i + 1] == g && px[i + 2] == b;
    return n;
  };
  for (int verbosity : {1, 2}) {
    settings->log_verbosity = verbosity;
    float eye[3];
    view_from_left(bike, eye);
    bike_draw(bike, kBikeViewOutside, eye);
    const Picture px = grab();
    SCOPED_TRACE(verbosity);
    if (verbosity < 2) {
      EXPECT_EQ(line.calls, 0);
      EXPECT_EQ(count(px, 255, 255, 0), 0);
      continue;
    }
    EXPECT_EQ(line.calls, 1);
    // The followed point's yellow top and the other point's green top, with
    // the black squares under them.
    EXPECT_GT(count(px, 255, 255, 0), 20);
    EXPECT_GT(count(px, 0, 255, 0), 20);
    EXPECT_GT(count(px, 0, 0, 0), 20);
  }
}

} // namespace
