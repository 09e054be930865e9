// The bikes, wheels, riders and start gate the data tool makes for the game
// directory, loaded through the real loaders: every model reads without a
// console complaint with its reflective meshes last, the rider is skinned on
// exactly the nine bind-pose bones with weights that sum to one and blend
// across each joint, every catalogue record finds all its models, shapes
// and skins (stock and alternative), the plate colours come from the skins'
// side files, the parts sit where the rest pose puts the bodies (grips, pegs,
// tyre radii), and the start gate picket lies flat when dropped and stands
// up in front of the bikes when the race raises it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/image.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "bike/bike_assets.h"
#include "bike/bike_info.h"
#include "bike/bike_models.h"
#include "core/data_file.h"
#include "core/runtime.h"
#include "generated_data_support.h"

namespace fs = std::filesystem;

namespace {

const char *const kParts[] = {"_frame.jm",    "_fork_upper.jm",  "_fork_lower.jm",
                              "_swingarm.jm", "_side_plates.jm", "_front_plate.jm"};

class GeneratedBikes : public ::testing::Test {
protected:
  fs::path home;

  void SetUp() override {
    home = use_generated_data("/tmp/rl_genbike_XXXXXX");
    ASSERT_FALSE(home.empty());
  }

  void TearDown() override {
    data_reset();
    model_cache_reset();
    shape_cache_reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // Console lines that report a problem with the data.
  static std::vector<std::string> complaints() {
    static const char *const kWords[] = {"arning",  "Can't",   "rror",     "Bad ",
                                         "refused", "missing", "not found"};
    std::vector<std::string> out;
    for (int back = 0; back < 1000; back++) {
      const char *line = console_recent_line(back);
      if (!line) break;
      for (const char *w : kWords)
        if (std::string(line).find(w) != std::string::npos) {
          out.push_back(line);
          break;
        }
    }
    return out;
  }
};

// The distinct part stems of the catalogue.
std::vector<std::string> stems() {
  std::vector<std::string> out;
  for (int i = 0; i < bike_model_count(); i++) {
    const std::string s = bike_model_stem(i);
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

struct Vec {
  float x, y, z;
};
Vec sub(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec add(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec scale(Vec a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
float dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct Box {
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
};

// Bounding box of the lit meshes (reflective copies repeat them).
Box bounds(const Model &m) {
  Box b;
  for (const Mesh &mesh : m.meshes)
    for (size_t i = 0; i < mesh.positions.size(); i++) {
      b.lo[i % 3] = std::min(b.lo[i % 3], mesh.positions[i]);
      b.hi[i % 3] = std::max(b.hi[i % 3], mesh.positions[i]);
    }
  return b;
}

Vec closest_on_triangle(Vec p, Vec a, Vec b, Vec c) {
  // Voronoi regions of the triangle (vertices, edges, face).
  const Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  const float d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vec bp = sub(p, b);
  const float d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return add(a, scale(ab, d1 / (d1 - d3)));
  const Vec cp = sub(p, c);
  const float d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return add(a, scale(ac, d2 / (d2 - d6)));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return add(b, scale(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const float denom = 1.0f / (va + vb + vc);
  return add(a, add(scale(ab, vb * denom), scale(ac, vc * denom)));
}

// Distance from p to the model's surface (its nearest triangle).
float surface_distance(const Model &m, const float q[3]) {
  const Vec p{q[0], q[1], q[2]};
  float best = 1e9f;
  for (const Mesh &mesh : m.meshes)
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      Vec v[3];
      for (int k = 0; k < 3; k++) {
        const float *x = &mesh.positions[size_t(mesh.indices[t + size_t(k)]) * 3];
        v[k] = Vec{x[0], x[1], x[2]};
      }
      const Vec d = sub(closest_on_triangle(p, v[0], v[1], v[2]), p);
      best = std::min(best, std::sqrt(dot(d, d)));
    }
  return best;
}

// Half width of the model's left side above a height (body coordinates).
float left_extent_above(const Model &m, float y) {
  float x = 0;
  for (const Mesh &mesh : m.meshes)
    for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3)
      if (mesh.positions[i + 1] > y) x = std::max(x, -mesh.positions[i]);
  return x;
}

// Checks every model rule the drawing relies on; returns the first fault.
std::string model_fault(const Model *m, int version) {
  if (!m) return "does not load";
  if (m->version != version) return "version " + std::to_string(m->version);
  if (m->meshes.empty()) return "no meshes";
  bool reflective_seen = false;
  for (const Mesh &mesh : m->meshes) {
    if (mesh.shininess == kShininessReflective)
      reflective_seen = true;
    else if (reflective_seen)
      return "a lit mesh after a reflective one";
    if (mesh.triangle_count == 0) return "an empty mesh";
    for (float v : mesh.positions)
      if (!std::isfinite(v)) return "a position that is not finite";
    for (float uv : mesh.uvs)
      if (uv < -1e-4f || uv > 1.0001f) return "a texture coordinate outside the picture";
  }
  if (m->has_reflective != reflective_seen) return "reflective flag";
  return "";
}

TEST_F(GeneratedBikes, EveryModelLoadsCleanlyWithReflectiveMeshesLast) {
  std::vector<std::string> names;
  for (const std::string &s : stems())
    for (const char *part : kParts)
      names.push_back("@" + s + part);
  EXPECT_EQ(names.size(), 29u * 6u);
  for (const char *n :
       {"@front_wheel.jm", "@rear_wheel.jm", "@rider_head.jm", "@startgate.jm", "@haybale.jm", "@block.jm"})
    names.push_back(n);
  for (const std::string &n : names)
    EXPECT_EQ(model_fault(model_load(n.c_str()), 1), "") << n;
  for (const char *n : {"@rider_body.jm", "@rider_body_fp.jm", "@rider_plate.jm"})
    EXPECT_EQ(model_fault(model_load(n), 2), "") << n;
  // The paint and the pipes shine: frames and wheels carry reflective meshes.
  EXPECT_TRUE(model_load("@crf450v2013_frame.jm")->has_reflective);
  EXPECT_TRUE(model_load("@front_wheel.jm")->has_reflective);
  const auto c = complaints();
  EXPECT_TRUE(c.empty()) << c.front();
}

// Seen from 16 ft on, bikes and riders are drawn from coarser copies the
// loader attaches to each part, coarser again from 32 and 64 ft: the first
// well under the full count and each later one under the one before, the
// rider still skinned on the nine bones, and every level loading as cleanly.
TEST_F(GeneratedBikes, PartsHaveCoarserLevelsFromSixteenFeet) {
  auto triangles = [](const Model *m) {
    long n = 0;
    for (const Mesh &mesh : m->meshes)
      n += mesh.triangle_count;
    return n;
  };
  for (const char *name : {"@crf450_frame.jm", "@crf450_fork_upper.jm", "@crf450_fork_lower.jm",
                           "@crf450_swingarm.jm", "@front_wheel.jm", "@rear_wheel.jm", "@rider_body.jm",
                           "@rider_head.jm"}) {
    SCOPED_TRACE(name);
    const Model *base = model_load(name);
    ASSERT_NE(base, nullptr);
    const Model *level = base;
    for (float distance : {16.0f, 32.0f, 64.0f}) {
      SCOPED_TRACE(distance);
      const Model *coarser = level->lod_next.get();
      ASSERT_NE(coarser, nullptr);
      EXPECT_EQ(coarser->lod_distance, distance);
      EXPECT_LT(triangles(coarser), level == base ? triangles(base) * 2 / 3 : triangles(level));
      EXPECT_EQ(model_lod_select(base, distance - 0.1f, 1, 0), level);
      EXPECT_EQ(model_lod_select(base, distance, 1, 0), coarser);
      EXPECT_EQ(model_fault(coarser, std::string(name) == "@rider_body.jm" ? 2 : 1), "");
      level = coarser;
    }
    EXPECT_EQ(level->lod_next, nullptr);
  }
  for (const Model *level = model_load("@rider_body.jm")->lod_next.get(); level; level = level->lod_next.get())
    for (const Mesh &mesh : level->meshes)
      EXPECT_EQ(mesh.bone_count, kRiderBindBones);
  const auto c = complaints();
  EXPECT_TRUE(c.empty()) << c.front();
}

// Bone regions of the bind pose: a vertex held wholly by a bone lies on that
// bone's side of the body and along its segment (feet, model coordinates).
struct BoneRegion {
  int bone;
  float x_min, x_max, y_min, y_max;
};
const BoneRegion kRegions[] = {
    {0, -2.9f, -1.3f, 0.4f, 1.3f},  {1, 1.3f, 2.9f, 0.4f, 1.3f},    {2, -1.6f, -0.3f, 0.4f, 1.3f},
    {3, 0.3f, 1.6f, 0.4f, 1.3f},    {4, -0.7f, 0.0f, -4.1f, -1.9f}, {5, 0.0f, 0.7f, -4.1f, -1.9f},
    {6, -0.7f, 0.0f, -2.5f, -0.6f}, {7, 0.0f, 0.7f, -2.5f, -0.6f},  {8, -0.8f, 0.8f, -1.3f, 1.4f},
};

TEST_F(GeneratedBikes, RiderIsSkinnedOnTheNineBonesWithBlendedJoints) {
  for (const char *name : {"@rider_body.jm", "@rider_body_fp.jm"}) {
    const Model *m = model_load(name);
    ASSERT_NE(m, nullptr) << name;
    // Weights blended across each joint: two bones sharing a vertex.
    const int joints[][2] = {{2, 0}, {3, 1}, {6, 4}, {7, 5}, {8, 2}, {8, 3}, {8, 6}, {8, 7}};
    int blended[8] = {};
    for (const Mesh &mesh : m->meshes) {
      ASSERT_EQ(mesh.bone_count, kRiderBindBones) << name;
      for (int v = 0; v < mesh.vertex_count; v++) {
        const float *w = &mesh.weights[size_t(v) * 4];
        const int32_t *b = &mesh.bone_indices[size_t(v) * 4];
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-5f) << name << " vertex " << v;
        const float *p = &mesh.bind_positions[size_t(v) * 3];
        for (int s = 0; s < 4; s++) {
          if (w[s] < 0.999f) continue;
          const BoneRegion &r = kRegions[b[s]];
          EXPECT_TRUE(p[0] >= r.x_min && p[0] <= r.x_max && p[1] >= r.y_min && p[1] <= r.y_max)
              << name << " vertex " << v << " on bone " << b[s] << " at " << p[0] << ", " << p[1];
        }
        for (int j = 0; j < 8; j++) {
          float wa = 0, wb = 0;
          for (int s = 0; s < 4; s++) {
            if (b[s] == joints[j][0]) wa += w[s];
            if (b[s] == joints[j][1]) wb += w[s];
          }
          if (wa > 0.2f && wb > 0.2f) blended[j]++;
        }
      }
    }
    for (int j = 0; j < 8; j++)
      EXPECT_GT(blended[j], 3) << name << ": joint of bones " << joints[j][0] << " and " << joints[j][1];
  }
  // The first-person body leaves out the chest the camera would sit in.
  auto chest_top = [](const Model &m) {
    float top = -10;
    for (const Mesh &mesh : m.meshes)
      for (size_t i = 0; i + 2 < mesh.bind_positions.size(); i += 3)
        if (std::fabs(mesh.bind_positions[i]) < 0.2f) top = std::max(top, mesh.bind_positions[i + 1]);
    return top;
  };
  EXPECT_LT(chest_top(*model_load("@rider_body_fp.jm")), 0.5f);
  EXPECT_GT(chest_top(*model_load("@rider_body.jm")), 0.9f);
  // The hands reach the end of the forearms and the soles the foot points.
  const Box body = bounds(*model_load("@rider_body.jm"));
  EXPECT_NEAR(body.hi[0], 2.606f, 0.2f);
  EXPECT_NEAR(body.lo[0], -2.606f, 0.2f);
  EXPECT_NEAR(body.lo[1], -3.909f, 0.1f);

  // The plate: all on the torso, its picture covered once.
  const Model *plate = model_load("@rider_plate.jm");
  ASSERT_NE(plate, nullptr);
  float lo[2] = {1, 1}, hi[2] = {0, 0};
  for (const Mesh &mesh : plate->meshes) {
    ASSERT_EQ(mesh.bone_count, kRiderBindBones);
    for (int v = 0; v < mesh.vertex_count; v++) {
      for (int s = 0; s < 4; s++)
        if (mesh.weights[size_t(v) * 4 + s] > 0) {
          EXPECT_EQ(mesh.bone_indices[size_t(v) * 4 + s], 8);
        }
      for (int k = 0; k < 2; k++) {
        lo[k] = std::min(lo[k], mesh.uvs[size_t(v) * 2 + k]);
        hi[k] = std::max(hi[k], mesh.uvs[size_t(v) * 2 + k]);
      }
      // On the back of the jersey (+z), clear of the body's surface.
      EXPECT_GT(mesh.positions[size_t(v) * 3 + 2], 0.25f);
    }
  }
  for (int k = 0; k < 2; k++) {
    EXPECT_NEAR(lo[k], 0.0f, 1e-4f);
    EXPECT_NEAR(hi[k], 1.0f, 1e-4f);
  }
  const auto c = complaints();
  EXPECT_TRUE(c.empty()) << c.front();
}

// Every record finds all its models, shapes and skins, stock and
// alternative, without falling back to another skin.
TEST_F(GeneratedBikes, EveryCatalogueBikeFindsAllItsFiles) {
  for (int i = 0; i < bike_info_count(); i++) {
    const BikeInfo &info = *bike_info_at(i);
    const std::string prefix = std::string("@") + bike_graphics_prefix(info.name);
    struct Skins {
      std::string bike, wheels, body, head;
    };
    const Skins sets[] = {
        {"", "", "", ""},
        {prefix + "alt1.png", "@wheels-alt1.png", "@rider_body-alt1.png", "@rider_head-alt1.png"},
        {prefix + "alt2.png", "@wheels-alt2.png", "@rider_body-alt3.png", "@rider_head-alt3.png"}};
    for (const Skins &s : sets) {
      console_clear();
      BikeAssets a;
      bike_assets_load(&a, info, "42", s.body.c_str(), s.head.c_str(), s.bike.c_str(), s.wheels.c_str());
      const std::string what = std::string(info.name) + " " + s.bike;
      for (int k = 0; k < kBikeShapeCount; k++)
        EXPECT_TRUE(a.has_shape[k]) << what << " shape " << k;
      const Model *models[] = {a.frame_model,       a.side_plates_model, a.fork_upper_model,
                               a.front_plate_model, a.fork_lower_model,  a.swingarm_model,
                               a.front_wheel_model, a.rear_wheel_model,  a.rider_plate_model,
                               a.body_model,        a.body_fp_model,     a.head_model};
      for (const Model *m : models)
        EXPECT_NE(m, nullptr) << what;
      EXPECT_EQ(a.textures[kBikeTexBike].skin, s.bike.empty() ? info.bike_texture : s.bike) << what;
      EXPECT_EQ(a.textures[kBikeTexWheels].skin, s.wheels.empty() ? info.wheels_texture : s.wheels) << what;
      EXPECT_EQ(a.textures[kBikeTexBody].skin, s.body.empty() ? info.body_texture : s.body) << what;
      EXPECT_EQ(a.textures[kBikeTexHead].skin, s.head.empty() ? info.head_texture : s.head) << what;
      // Every skin carries plate colours that differ from each other.
      EXPECT_FALSE(a.plate_background[0] == a.plate_foreground[0] &&
                   a.plate_background[1] == a.plate_foreground[1] &&
                   a.plate_background[2] == a.plate_foreground[2])
          << what;
      const auto c = complaints();
      EXPECT_TRUE(c.empty()) << what << ": " << c.front();
      bike_assets_free(&a);
    }
  }
  // The stock red bike has red plates with white numbers from its side file.
  BikeAssets a;
  bike_assets_load(&a, *bike_info_find("crf450(2013)"), "1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_GT(a.plate_background[0], 200);
  EXPECT_LT(a.plate_background[1], 40);
  EXPECT_EQ(a.plate_foreground[0], a.plate_foreground[2]);
  EXPECT_GT(a.plate_foreground[0], 200);
  bike_assets_free(&a);
}

// The skins the bike graphics list and the robots pick are powers of two.
TEST_F(GeneratedBikes, SkinsArePowerOfTwoPictures) {
  std::vector<std::string> names = {"@wheels.png",     "@wheels-alt1.png",    "@wheels-alt2.png",
                                    "@rider_body.png", "@rider_head.png",     "@rider_body-alt3.png",
                                    "@yz250f_se.png",  "@yz250f_se-alt2.png", "@startgate.ppm"};
  for (const std::string &s : stems())
    for (const char *tail : {".png", "-alt1.png", "-alt2.png"})
      names.push_back("@" + s + tail);
  for (const std::string &n : names) {
    Image img;
    if (n.find(".ppm") != std::string::npos) {
      DataFile *f = data_open(n.c_str(), "rb");
      ASSERT_NE(f, nullptr) << n;
      ASSERT_TRUE(image_read_rgb(f, &img)) << n;
      data_close(f);
    } else {
      ASSERT_TRUE(image_read_png(n.c_str(), &img, nullptr)) << n;
    }
    EXPECT_EQ(img.width & (img.width - 1), 0) << n;
    EXPECT_EQ(img.height & (img.height - 1), 0) << n;
  }
}

// Where the parts sit: the drawing puts each model at its body, so the bars
// must end at the grips, the pegs under the feet, the tyres on their rolling
// radius, and nothing of the chassis below the ground.
TEST_F(GeneratedBikes, PartsSitWhereTheRestPoseNeedsThem) {
  const BikeInfo &info = *bike_info_find("kx250f(2013)");
  const Model *fork_upper = model_load(info.fork_upper_model), *frame = model_load(info.frame_model);
  ASSERT_NE(fork_upper, nullptr);
  ASSERT_NE(frame, nullptr);
  for (const BikeVec3 &g : {info.grip_left, info.grip_right}) {
    const float p[3] = {g.x, g.y, g.z};
    EXPECT_LT(surface_distance(*fork_upper, p), 0.08f) << "grip at x " << g.x;
  }
  for (const BikeVec3 &g : {info.peg_left, info.peg_right}) {
    const float p[3] = {g.x, g.y, g.z};
    EXPECT_LT(surface_distance(*frame, p), 0.08f) << "peg at x " << g.x;
  }
  // Tyres: the knob tops on the rolling radius, the axle along x.
  struct Wheel {
    const char *name;
    float radius;
  };
  for (const Wheel &w : {Wheel{info.front_wheel_model,
                               info.front_wheel_mass.ring_radius + info.front_wheel_mass.ring_ball_radius},
                         Wheel{info.rear_wheel_model,
                               info.rear_wheel_mass.ring_radius + info.rear_wheel_mass.ring_ball_radius}}) {
    const Model *m = model_load(w.name);
    ASSERT_NE(m, nullptr) << w.name;
    float r = 0;
    for (const Mesh &mesh : m->meshes)
      for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3)
        r = std::max(r, std::hypot(mesh.positions[i + 1], mesh.positions[i + 2]));
    EXPECT_NEAR(r, w.radius, 0.01f) << w.name;
    const Box b = bounds(*m);
    EXPECT_LT(b.hi[0] - b.lo[0], 1.0f) << w.name;
  }
  // The chassis parts stay above the ground at rest, and within the
  // wheelbase give or take the fenders.
  struct Placed {
    const char *name;
    BikeVec3 at;
  };
  for (const Placed &p :
       {Placed{info.frame_model, info.frame_pos}, Placed{info.fork_upper_model, info.fork_upper_pos},
        Placed{info.fork_lower_model, info.fork_lower_pos}, Placed{info.swingarm_model, info.swingarm_pos}}) {
    const Box b = bounds(*model_load(p.name));
    EXPECT_GT(b.lo[1] + p.at.y, 0.5f) << p.name;
    EXPECT_GT(b.lo[2] + p.at.z, -1.0f) << p.name;
    EXPECT_LT(b.hi[2] + p.at.z, 7.5f) << p.name;
    EXPECT_LT(b.hi[0] - b.lo[0], 3.0f) << p.name;
  }
  // A 125 is slimmer than a 450 across its shrouds (above 2.9 ft).
  const float above = 2.9f - info.frame_pos.y;
  EXPECT_LT(left_extent_above(*model_load("@cr125_frame.jm"), above) + 0.05f,
            left_extent_above(*model_load("@crf450v2013_frame.jm"), above));
}

// The race turns the picket about its x axis by 3 pi / 16 times the gate
// angle (1 raised, 0 dropped).
TEST_F(GeneratedBikes, StartGatePicketLiesFlatAndStandsUpAheadOfTheBikes) {
  const Model *gate = model_load("@startgate.jm");
  ASSERT_NE(gate, nullptr);
  Shape shape;
  ASSERT_TRUE(shape_load("@startgate.shp", &shape));
  const double turn = 3 * M_PI / 16;
  float dropped_top = -1, raised_top = -1, raised_ahead = 0;
  for (const Mesh &mesh : gate->meshes)
    for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
      const float y = mesh.positions[i + 1], z = mesh.positions[i + 2];
      // Dropped it lies flat, ahead of the hinge (the bikes are behind, +z).
      EXPECT_LT(z, 0.35f);
      EXPECT_GT(y, -0.01f);
      dropped_top = std::max(dropped_top, y);
      const float ry = float(y * std::cos(turn) - z * std::sin(turn));
      const float rz = float(y * std::sin(turn) + z * std::cos(turn));
      if (ry > raised_top) raised_top = ry, raised_ahead = rz;
    }
  EXPECT_LT(dropped_top, 0.25f);
  EXPECT_GT(raised_top, 1.1f); // above a front axle
  EXPECT_LT(raised_ahead, 0.0f);
  // The gate's spheres stay low along the hinge whichever way it is turned.
  for (const ShapeSphere &s : shape.spheres) {
    EXPECT_LT(std::fabs(s.centre[2]), 0.3f);
    EXPECT_LT(s.centre[1] + s.radius, 0.4f);
  }
  const auto c = complaints();
  EXPECT_TRUE(c.empty()) << c.front();
}

} // namespace
