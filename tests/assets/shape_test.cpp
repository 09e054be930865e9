// ".shp" collision shapes: bound radius, per-call copies, the writer and
// damaged files.
#include "assets/shape.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/data_file.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory as the only data search directory, and the shape
// cache is emptied on both sides of the test, so a shape cached or a file left by one test never
// reaches the next.
class ShapeTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/rl_shape_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string search = dir_ + "/";
    const char *dirs[] = {search.c_str()};
    data_set_search_dirs(dirs, 1);
    shape_cache_reset();
  }
  void TearDown() override {
    shape_cache_reset();
    data_reset();
    fs::remove_all(dir_);
  }
  void write(const std::string &name, const std::string &text) {
    std::ofstream(fs::path(dir_) / name, std::ios::binary) << text;
  }
  std::string dir_;
};

// One count line, then one line of seven numbers per sphere: centre x, y, z, radius, friction and
// the two extra values. The bound radius is the largest centre distance plus radius: 1 + 1 = 2 for
// the first sphere and 3 + 0.5 = 3.5 for the second, so 3.5.
const char *kTwoSpheres = "2\n"
                          "0 1 0  1 0.8 100 5\n"
                          "0 -3 0  0.5 1.2 200 7\n";

bool parse(const std::string &text, Shape *out) {
  return shape_parse_shp(text.data(), text.size(), "t", out);
}

TEST_F(ShapeTest, ReadsSpheresAndBoundRadius) {
  write("gate.shp", kTwoSpheres);
  Shape s;
  ASSERT_TRUE(shape_load("@gate.shp", &s));
  EXPECT_EQ(s.name, "@gate.shp");
  ASSERT_EQ(s.spheres.size(), 2u);
  EXPECT_FLOAT_EQ(s.bound_radius, 3.5f);
  EXPECT_EQ(s.spheres[1].centre[1], -3.0f);
  EXPECT_EQ(s.spheres[1].radius, 0.5f);
  EXPECT_EQ(s.spheres[1].friction, 1.2f);
  EXPECT_EQ(s.spheres[1].extra[0], 200.0f);
  EXPECT_EQ(s.spheres[1].extra[1], 7.0f);
  // Off-axis centres count by their distance from the origin.
  Shape off;
  // Centre (3, 4, 0) lies 5 from the origin, and adding radius 0.5 gives 5.5.
  ASSERT_TRUE(parse("1 3 4 0 0.5 1 0 0", &off));
  EXPECT_FLOAT_EQ(off.bound_radius, 5.5f);
  Shape none;
  // With no spheres the bound radius is 0.
  ASSERT_TRUE(parse("0", &none));
  EXPECT_EQ(none.bound_radius, 0.0f);
}

TEST_F(ShapeTest, EveryCallGetsItsOwnCopy) {
  write("wheel.shp", kTwoSpheres);
  Shape a, b;
  ASSERT_TRUE(shape_load("@wheel.shp", &a));
  // Moving the spheres into a body's world position must not reach the
  // cached list or another caller's copy.
  a.spheres[0].centre[0] = 42.0f;
  a.spheres.pop_back();
  // Read once: later calls come from the cache even when the file is gone.
  fs::remove(fs::path(dir_) / "wheel.shp");
  // The file is gone before this load, so success can only come from the cache, and the values
  // below show that a's edits never reached it.
  ASSERT_TRUE(shape_load("@wheel.shp", &b));
  ASSERT_EQ(b.spheres.size(), 2u);
  EXPECT_EQ(b.spheres[0].centre[0], 0.0f);
  EXPECT_FLOAT_EQ(b.bound_radius, 3.5f);
  EXPECT_EQ(shape_cache_count(), 1);
}

TEST_F(ShapeTest, DamagedFilesAreRefused) {
  struct Case {
    const char *what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"no count", "x 1 2 3 4 5 6 7"},
      {"negative count", "-1\n0 0 0 1 1 0 0\n"},
      {"count beyond the file", "2\n0 0 0 1 1 0 0\n"},
      {"huge count", "2000000000\n0 0 0 1 1 0 0\n"},
      {"count over the limit, file padded", "70000 " + std::string(600000, ' ')},
      {"six numbers", "1\n0 0 0 1 1 0\n"},
      {"NaN radius", "1\n0 0 0 nan 1 0 0\n"},
      {"infinite centre", "1\n0 -inf 0 1 1 0 0\n"},
      {"overflowing friction", "1\n0 0 0 1 1e40 0 0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Shape s;
    // Filled beforehand so that each refusal is seen to clear the output rather than leave earlier
    // spheres in place.
    s.spheres.resize(3);
    EXPECT_FALSE(parse(c.text, &s));
    EXPECT_TRUE(s.spheres.empty());
  }
  // A damaged file is not cached: once mended it loads.
  write("bad.shp", "2\n0 0 0 1 1 0 0\n");
  Shape s;
  EXPECT_FALSE(shape_load("@bad.shp", &s));
  EXPECT_FALSE(shape_load("@missing.shp", &s));
  // Neither the damaged file nor the missing one left a cache entry.
  EXPECT_EQ(shape_cache_count(), 0);
  write("bad.shp", kTwoSpheres);
  EXPECT_TRUE(shape_load("@bad.shp", &s));
}

TEST_F(ShapeTest, WriterRoundTrips) {
  Shape s;
  s.spheres.resize(2);
  // Values such as 1e-7 and 0.3333333 survive only if the writer prints enough digits, because the
  // memcmp below demands that the floats come back bit for bit.
  s.spheres[0] = ShapeSphere{{0.1f, -2.5f, 1e-7f}, 0.3333333f, 0.9f, {1000.0f, 12.5f}};
  s.spheres[1] = ShapeSphere{{-1.0f, 3.0f, 0.0f}, 1.25f, 1.1f, {0.0f, -4.0f}};
  std::string text;
  shape_format_shp(s, &text);
  Shape back;
  ASSERT_TRUE(parse(text, &back)) << text;
  ASSERT_EQ(back.spheres.size(), 2u);
  for (size_t i = 0; i < 2; i++)
    EXPECT_EQ(std::memcmp(&back.spheres[i], &s.spheres[i], sizeof(ShapeSphere)), 0) << i;
  EXPECT_FLOAT_EQ(back.bound_radius, shape_bound_radius(s.spheres));

  // Through the data files, replacing an older file, no temporary left.
  write("out.shp", "1\n0 0 0 9 9 9 9\n");
  ASSERT_TRUE(shape_write_shp(s, "@out.shp"));
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "out.shp.tmp"));
  Shape loaded;
  ASSERT_TRUE(shape_load("@out.shp", &loaded));
  ASSERT_EQ(loaded.spheres.size(), 2u);
  EXPECT_EQ(loaded.spheres[1].extra[1], -4.0f);
}

} // namespace
