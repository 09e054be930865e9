// Scenery of a small track written by each test: lighting, billboards,
// statues and their grid, flaggers, cameras, and the whole track load.
#include <cmath>
#include <cstring>
#include <map>

#include "assets/model.h"
#include "assets/shape.h"
#include "core/digest.h"
#include "terrain_fixture.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/scenery_internal.h"

namespace {

// Used to build headings one and two whole turns below heading 1, so the statue angle rule can be
// checked just above and below -2π.
constexpr float kPi = 3.14159265358979f;

// Texture loader stand-in: names containing "missing" do not load; every
// other name gets a stable id.
struct FakeLoader {
  // Ids are handed out as 1, 2, 3 in order of first successful request, so 0 stays free to mean
  // "not loaded", as the loader returns on failure.
  std::map<std::string, uint32_t> ids;
  // Every name passed to load, in call order, including repeats and names that fail.
  std::vector<std::string> requested;
  // Handed by value to scenery_resolve_textures; its context points back at this object, so a
  // FakeLoader must stay where it was built while the loader is in use.
  SceneryTextureLoader loader;
  // The shaders flag decides whether normal and specular maps are asked for at all;
  // StatueNamesShapesAndMaps shows no maps without it.
  explicit FakeLoader(bool shaders = false) {
    loader.context = this;
    loader.shaders = shaders;
    // A lambda with no captures converts to the plain function pointer the loader holds; all state
    // comes in through ctx.
    loader.load = [](void *ctx, const char *name) -> uint32_t {
      auto *self = static_cast<FakeLoader *>(ctx);
      self->requested.push_back(name);
      if (std::string(name).find("missing") != std::string::npos) return 0;
      // The id is computed from the size before insertion, and a repeated name keeps its first id:
      // requesting "@a", "@b", "@a" yields 1, 2, 1.
      auto [it, added] = self->ids.try_emplace(name, uint32_t(self->ids.size() + 1));
      return it->second;
    };
  }
  // Gives 0 for a name never requested or refused, the same value a failed load returns, so a
  // texture field can be compared with id() whether or not it loaded.
  uint32_t id(const std::string &name) const {
    auto it = ids.find(name);
    return it == ids.end() ? 0 : it->second;
  }
};

// Each test writes the track's files through the fixture, loads the ground, then drives the
// scenery readers on the shared Scenery member.
class SceneryTest : public terrain_fixture::TerrainFixture {
protected:
  Scenery scenery;

  // Clearing the shape and model caches keeps a shape or model loaded by one test from satisfying
  // another's lookup; track names the directory every reader below searches.
  void SetUp() override {
    TerrainFixture::SetUp();
    shape_cache_reset();
    model_cache_reset();
    scenery.track = "tracks/t";
  }
  // The scenery is freed before the caches are cleared, so the next test starts with none of this
  // test's statues, shapes or models.
  void TearDown() override {
    scenery_free(&scenery);
    shape_cache_reset();
    model_cache_reset();
    TerrainFixture::TearDown();
  }

  // Ground rising one foot per foot along x: the normal leans toward -x.
  void load_slope() {
    write_track([](int i, int) { return uint16_t(i); });
    ASSERT_TRUE(load());
  }
  // Same ground as the other helpers but level, so heights and normals do not depend on position.
  void load_flat() {
    write_track();
    ASSERT_TRUE(load());
  }
  // Writes into the fixture's data directory; names beginning with '@', such as "@ball2.shp", are
  // looked up there.
  void put_data(const std::string &name, const std::string &bytes) const {
    terrain_fixture::write_file(data / name, bytes);
  }
  // Each call starts from a default Lighting, so nothing from an earlier file survives into the
  // next result.
  Lighting read_lighting(const std::string &text) {
    put("lighting", text);
    Lighting l;
    lighting_load(&l, "@tracks/t/");
    return l;
  }
};

// ---------------------------------------------------------------------------
// Lighting
// ---------------------------------------------------------------------------

TEST_F(SceneryTest, LightingDepthRangeIsClampedAndNeverEmpty) {
  // One lighting file per case and the near and far planes it must produce.
  struct Case {
    const char *text;
    float near_plane, far_plane;
  } cases[] = {
      // Both zero: near rises to 2^-10 and far, equal to it, is doubled.
      {"near_plane 0\nfar_plane 0\n", 1.0f / 1024, 2.0f / 1024},
      {"far_plane 5e9\n", 0.25f, 1048576.0f},
      {"near_plane 2\nfar_plane 0.5\n", 0.875f, 1.75f},
      {"near_plane 0.5\nfar_plane 0.5\n", 0.5f, 1.0f},
      {"near_plane -3\nfar_plane 100\n", 1.0f / 1024, 100.0f},
      // Numbers that are not finite are refused: the defaults stand.
      {"near_plane nan\nfar_plane inf\n", 0.25f, 5000.0f},
  };
  // The third check holds for every case: whatever the file says, near ends strictly below far.
  for (const Case &c : cases) {
    Lighting l = read_lighting(c.text);
    EXPECT_FLOAT_EQ(l.near_plane, c.near_plane) << c.text;
    EXPECT_FLOAT_EQ(l.far_plane, c.far_plane) << c.text;
    EXPECT_LT(l.near_plane, l.far_plane) << c.text;
  }
  // Console output builds up across the cases, so the refusal message is checked once after all of
  // them.
  EXPECT_TRUE(console_has("bad value for 'near_plane'"));
}

TEST_F(SceneryTest, UnknownLightingKeyStopsReadingAndKeepsWhatCameBefore) {
  // Blanks around a line and blank lines are skipped; the misspelt key aborts the read, so ambient
  // below it keeps its default.
  Lighting l = read_lighting("  sun_color [ 0.5 0.25 1 ]  \n"
                             "\n"
                             "\tsun_colour [ 0.1 0.1 0.1 ]\n"
                             "ambient [ 0.9 0.9 0.9 ]\n");
  EXPECT_FLOAT_EQ(l.sun_color[0], 0.5f);
  EXPECT_FLOAT_EQ(l.sun_color[1], 0.25f);
  EXPECT_FLOAT_EQ(l.sun_color[2], 1.0f);
  EXPECT_FLOAT_EQ(l.ambient[0], 0.5f); // after the unknown key: not read
  EXPECT_TRUE(console_has("Error reading lighting: Unknown identifier 'sun_colour'"));
  // Reading counts as from a file even though it stopped on an error.
  EXPECT_TRUE(l.from_file);
}

TEST_F(SceneryTest, LightingKeysAndTheirChecks) {
  // A sun of (0, 3, 4) has length 5 and is scaled to (0, 0.6, 0.8); a nonzero dynamic_lighting
  // counts as on; the sky name loses its trailing blank and carriage return.
  Lighting l = read_lighting("sun_vector [ 0 3 4 ]\n"
                             "global_ambient [ 0.1 0.2 0.3 ]\n"
                             "fog [ 0.5 0.6 0.7 ]\n" // three values: ignored
                             "dynamic_lighting 2\n"
                             "sky_n  @north sky.png \r\n" // value keeps inner blanks
                             "sky_env @env.ppm\n");
  EXPECT_FLOAT_EQ(l.sun_vector[0], 0.0f);
  EXPECT_FLOAT_EQ(l.sun_vector[1], 0.6f);
  EXPECT_FLOAT_EQ(l.sun_vector[2], 0.8f);
  EXPECT_FLOAT_EQ(l.global_ambient[2], 0.3f);
  // The three-value fog line was refused, so colour and density keep their defaults.
  EXPECT_FLOAT_EQ(l.fog_color[0], 1.0f);
  EXPECT_FLOAT_EQ(l.fog_density, 0.0f);
  EXPECT_TRUE(l.dynamic_lighting);
  EXPECT_EQ(l.sky_names[kSkyNorth], "@north sky.png");
  EXPECT_EQ(l.sky_env_name, "@env.ppm");

  // With a density after the colour the fog line is accepted; the alpha is set to 1 rather than
  // read.
  l = read_lighting("fog [ 0.5 0.6 0.7 ] 0.002\ndynamic_lighting 0\n");
  EXPECT_FLOAT_EQ(l.fog_color[2], 0.7f);
  EXPECT_FLOAT_EQ(l.fog_color[3], 1.0f);
  EXPECT_FLOAT_EQ(l.fog_density, 0.002f);
  EXPECT_FALSE(l.dynamic_lighting);
  // The default sun is normalised once a file was read.
  EXPECT_NEAR(l.sun_vector[0], 1 / std::sqrt(3.0f), 1e-6f);

  // A sun with no length would make every normal's light NaN.
  l = read_lighting("sun_vector [ 0 0 0 ]\n");
  EXPECT_NEAR(l.sun_vector[1], 1 / std::sqrt(3.0f), 1e-6f);
  EXPECT_TRUE(console_has("sun_vector has no length"));
  // A NaN component is refused the same way, leaving the normalised default sun.
  l = read_lighting("sun_vector [ nan 1 0 ]\n");
  EXPECT_NEAR(l.sun_vector[0], 1 / std::sqrt(3.0f), 1e-6f);
}

TEST_F(SceneryTest, FlaresCollectElementsUntilAPointOrVector) {
  // Elements pile up until a point or vector closes a flare; the point takes the three textured
  // ones, and the vector after it starts from an empty list.
  Lighting l = read_lighting("flare_element [ 0 1 ] [ 1 0.5 0 ] 2 @flare1.png\n"
                             "flare_element [ 0.5 1 ] [ 1 1 1 ] 3 @flare2.png\n"
                             "flare_element [ 1 1 ] [ 0 0 1 ] 4 @flare3.png\n"
                             "flare_element [ 1 1 ] [ 0 0 1 ] 4\n" // no texture: ignored
                             "flare_point [ 10 20 30 ]\n"
                             "flare_vector [ 0 2 0 ]\n");
  ASSERT_EQ(l.flares.size(), 2u);
  const Flare &p = l.flares[0];
  EXPECT_EQ(p.kind, kFlarePoint);
  EXPECT_EQ(p.element_count, 3);
  EXPECT_FLOAT_EQ(p.position[0], 10);
  EXPECT_FLOAT_EQ(p.position[2], 30);
  // The second element's horizontal offset and the first element's green, each read from its own
  // line.
  EXPECT_FLOAT_EQ(p.offsets[1][0], 0.5f);
  EXPECT_FLOAT_EQ(p.colours[0][1], 0.5f);
  EXPECT_FLOAT_EQ(p.sizes[2], 4);
  EXPECT_EQ(l.flare_names[0].texture[2], "@flare3.png");
  // Unused element slots keep the element defaults.
  EXPECT_FLOAT_EQ(p.sizes[3], 1);
  // Slot 7 is the last of eight element slots.
  EXPECT_FLOAT_EQ(p.colours[7][0], 1);
  const Flare &v = l.flares[1];
  EXPECT_EQ(v.kind, kFlareDirectional);
  EXPECT_EQ(v.element_count, 0);
  EXPECT_FLOAT_EQ(v.position[1], 2); // the direction is not normalised

  // Nine elements are offered: only the first eight are kept, and the ninth is dropped rather than
  // written over the last.
  std::string nine;
  for (int i = 0; i < 9; i++)
    nine += "flare_element [ 0 0 ] [ 1 1 1 ] 1 @f" + std::to_string(i) + ".png\n";
  l = read_lighting(nine + "flare_vector [ 1 0 0 ]\n");
  ASSERT_EQ(l.flares.size(), 1u);
  EXPECT_EQ(l.flares[0].element_count, 8);
  EXPECT_EQ(l.flare_names[0].texture[7], "@f7.png");
}

TEST_F(SceneryTest, SkyFallsBackToTheStockFacesOnlyWithALightingFile) {
  load_flat();
  FakeLoader fake;
  // Without a lighting file: no sky, no environment map.
  lighting_load(&scenery.lighting, "tracks/t");
  EXPECT_FALSE(scenery.lighting.from_file);
  // With no lighting file read, resolving leaves every sky face and the environment map at 0.
  scenery_resolve_textures(&scenery, fake.loader);
  for (uint32_t id : scenery.lighting.sky)
    EXPECT_EQ(id, 0u);
  EXPECT_EQ(scenery.lighting.sky_env, 0u);

  // North is named and loads; east is named but refused, so it falls back to the stock east face,
  // as do faces never named, such as up, and the environment map.
  put("lighting", "sky_n @north.png\nsky_e @missing-east.png\n");
  lighting_load(&scenery.lighting, "tracks/t");
  scenery_resolve_textures(&scenery, fake.loader);
  EXPECT_EQ(scenery.lighting.sky[kSkyNorth], fake.id("@north.png"));
  EXPECT_EQ(scenery.lighting.sky[kSkyEast], fake.id("@sky-e.ppm"));
  EXPECT_EQ(scenery.lighting.sky[kSkyUp], fake.id("@sky-u.ppm"));
  EXPECT_EQ(scenery.lighting.sky_env, fake.id("@sky-env.ppm"));
  // Needed because id() also gives 0 for names never requested: this proves the stock environment
  // map was really loaded.
  EXPECT_NE(scenery.lighting.sky_env, 0u);
}

// ---------------------------------------------------------------------------
// Billboards
// ---------------------------------------------------------------------------

TEST_F(SceneryTest, ColourPrefixedBillboardIsTintedAndNamedByTheRest) {
  load_slope();
  // A record is [x y-offset z], height, aspect, name; a #rrggbb# prefix tints the sprite and is
  // stripped from the name; a NaN aspect skips the record, a word where the aspect belongs ends
  // the file, so the last line is never read.
  put("billboards", "[ 10 2 10 ] 8 0.5 #ff8000#tree.png\n"
                    "[ 20 0 5 ] 4 1 @crowd.png\n"
                    "[ 30 0 5 ] 4 1 #12345#x.png\n" // not six digits: a plain name
                    "[ 40 0 5 ] 4 nan @bad.png\n"   // skipped
                    "[ 50 0 5 ] 4 x\n"              // no aspect: the end
                    "[ 60 0 5 ] 4 1 @never.png\n");
  billboards_load(&scenery, terrain.get());
  // Tree, crowd and the five-digit name: the NaN record and everything from the broken one on are
  // gone.
  ASSERT_EQ(scenery.sprites.size(), 3u);
  const Sprite &tree = scenery.sprites[0];
  EXPECT_FLOAT_EQ(tree.height, 8);
  EXPECT_FLOAT_EQ(tree.aspect * tree.height, 4); // width
  EXPECT_FLOAT_EQ(tree.y_offset, 2);
  // The sprite stands on the ground at its x and z, raised by its y offset.
  EXPECT_FLOAT_EQ(tree.y, terrain_height(terrain.get(), 10, 10) + 2);
  // #ff8000# decodes as 255, 128, 0, with alpha 255.
  EXPECT_EQ(tree.colour[0], 255);
  EXPECT_EQ(tree.colour[1], 128);
  EXPECT_EQ(tree.colour[2], 0);
  EXPECT_EQ(tree.colour[3], 255);
  EXPECT_EQ(scenery.sprite_texture_names[0], "tree.png");
  // No prefix: the crowd keeps full green, i.e. no tint.
  EXPECT_EQ(scenery.sprites[1].colour[1], 255);
  EXPECT_EQ(scenery.sprite_texture_names[2], "#12345#x.png");
  // Records are counted from 1, so record 4 is the NaN aspect.
  EXPECT_TRUE(console_has("billboards: record 4"));
}

TEST_F(SceneryTest, BillboardsSaveAndLoadBack) {
  load_flat();
  // A sprite with no name added before first_billboard is set, so sprite 0 lies below the
  // billboard range and is never saved.
  sprite_add(&scenery, terrain.get(), 0, 0, 0, 1, 1, nullptr); // a particle: not a billboard
  scenery.first_billboard = 1;
  put("billboards", "[ 10 2 10 ] 8 0.5 #ff8000#tree.png\n[ 20 0.25 5 ] 4 1 @crowd.png\n");
  billboards_load(&scenery, terrain.get());
  // Added after the billboards but with an empty name, so the writer skips it.
  sprite_add(&scenery, terrain.get(), 1, 1, 1, 1, 1, ""); // no name: not written
  ASSERT_TRUE(billboards_save(&scenery));
  // Brackets without inner blanks, six decimals, and the colour prefix written back in front of
  // the name.
  EXPECT_EQ(billboards_format(&scenery), "[10.000000 2.000000 10.000000] 8.000000 0.500000 #ff8000#tree.png\n"
                                         "[20.000000 0.250000 5.000000] 4.000000 1.000000 @crowd.png\n");
  // The home directory comes first in the search, so the saved file is read.
  Scenery again;
  again.track = "tracks/t";
  billboards_load(&again, terrain.get());
  ASSERT_EQ(again.sprites.size(), 2u);
  // The reloaded tree sits at index 0, while in the original it follows the particle at index 0.
  EXPECT_EQ(memcmp(again.sprites[0].colour, scenery.sprites[1].colour, 4), 0);
  EXPECT_EQ(again.sprite_texture_names[1], "@crowd.png");
  EXPECT_FLOAT_EQ(again.sprites[1].y_offset, 0.25f);
}

// ---------------------------------------------------------------------------
// Statues
// ---------------------------------------------------------------------------

TEST_F(SceneryTest, StatueAnglesChooseFacingLeaningOrUpright) {
  load_slope();
  // The slope rises one foot per foot along x, so the unit normal is (-1, 1, 0)/√2.
  const float ground_normal[3] = {-1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f), 0};
  // Angle 4 gives a statue that faces, standing 2^4 feet away, with an identity rotation.
  int facing = statue_add(&scenery, terrain.get(), 40, 0, 40, 4, nullptr, nullptr, nullptr);
  int leaning = statue_add(&scenery, terrain.get(), 40, 0, 40, 1, nullptr, nullptr, nullptr);
  // 1 - 2pi is still above -2pi: by the rule it leans with the ground too.
  int minus_one_turn = statue_add(&scenery, terrain.get(), 40, 0, 40, 1 - 2 * kPi, nullptr, nullptr, nullptr);
  // 1 - 4π is below -2π: the statue stands upright with heading 1, since cos and sin repeat every
  // 2π.
  int upright = statue_add(&scenery, terrain.get(), 40, 0, 40, 1 - 4 * kPi, nullptr, nullptr, nullptr);
  // statue_add returns indices in the order statues are added, so the fourth one is 3.
  ASSERT_EQ(upright, 3);

  const Statue &f = scenery.statues[size_t(facing)];
  EXPECT_FLOAT_EQ(f.facing_distance, 16); // 2^4 ft
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; i++)
    EXPECT_FLOAT_EQ(f.rotation[i], identity[i]);

  // Both leaning statues take the ground normal as their y row and face at no distance.
  for (int s : {leaning, minus_one_turn}) {
    const Statue &st = scenery.statues[size_t(s)];
    EXPECT_FLOAT_EQ(st.facing_distance, 0);
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(st.rotation[3 + i], ground_normal[i], 1e-5f) << s;
    // Heading 1: the X row is (cos 1, 0, -sin 1) made perpendicular to the normal.
    const float x0[3] = {std::cos(1.0f), 0, -std::sin(1.0f)};
    // The z term of the dot product is left out because the normal's z is 0 on this slope.
    const float along = x0[0] * ground_normal[0] + x0[1] * ground_normal[1];
    // Removing the normal's share from the heading and normalising gives the x row expected of a
    // leaning statue.
    float x[3], length = 0;
    for (int i = 0; i < 3; i++) {
      x[i] = x0[i] - along * ground_normal[i];
      length += x[i] * x[i];
    }
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(st.rotation[i], x[i] / std::sqrt(length), 1e-5f) << s;
  }
  const Statue &u = scenery.statues[size_t(upright)];
  // An upright statue is a turn about y by its heading: rows (cos, 0, -sin), (0, 1, 0), (sin, 0,
  // cos).
  const float expect[9] = {std::cos(1.0f), 0, -std::sin(1.0f), 0, 1, 0, std::sin(1.0f), 0, std::cos(1.0f)};
  for (int i = 0; i < 9; i++)
    EXPECT_NEAR(u.rotation[i], expect[i], 1e-5f) << i;
  EXPECT_FLOAT_EQ(u.y, terrain_height(terrain.get(), 40, 40));

  // Rows stay orthonormal on the slope.
  const float *R = scenery.statues[size_t(leaning)].rotation;
  // Every pair of rows has dot product 1 with itself and 0 with the others.
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      float dot = R[3 * a] * R[3 * b] + R[3 * a + 1] * R[3 * b + 1] + R[3 * a + 2] * R[3 * b + 2];
      EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5f);
    }
}

TEST_F(SceneryTest, StatueNamesShapesAndMaps) {
  load_flat();
  put_data("ball2.shp", "1\n0 0 0 2 1 0 0\n");
  put_data("bench.jm", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
  // Statue a names a model, a texture and a shape that all exist in the data directory.
  int a = statue_add(&scenery, terrain.get(), 10, 1, 10, 0, "@bench.jm", "@wood-repeat.png", "@ball2.shp");
  // "null" stands for no model; the missing shape leaves shape empty but keeps its name and logs a
  // warning.
  int b = statue_add(&scenery, terrain.get(), 10, 1, 10, 0, "null", "@crate.png", "@nope.shp");
  // A NaN position is refused with -1.
  int c = statue_add(&scenery, terrain.get(), NAN, 1, 10, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(c, -1);
  const Statue &sa = scenery.statues[size_t(a)];
  ASSERT_NE(sa.model, nullptr);
  ASSERT_TRUE(sa.shape.has_value());
  // The shape file written above gives a bound radius of 2.
  EXPECT_FLOAT_EQ(sa.shape->bound_radius, 2);
  const Statue &sb = scenery.statues[size_t(b)];
  EXPECT_EQ(sb.model, nullptr);
  EXPECT_FALSE(sb.shape.has_value());
  EXPECT_EQ(sb.shape_name, "@nope.shp");
  EXPECT_TRUE(console_has("Warning: missing shape file @nope.shp"));

  // The suffix goes before the first '-' of the texture's base name and each of .seq, .png, .ppm
  // is tried in that order, then the same for the model's name.
  EXPECT_EQ(
      statue_map_candidates("@wood-repeat.png", "@bench.jm", "_norm"),
      (std::vector<std::string>{"@wood_norm-repeat.seq", "@wood_norm-repeat.png", "@wood_norm-repeat.ppm",
                                "@bench_norm.seq", "@bench_norm.png", "@bench_norm.ppm"}));
  // Dots in a directory name are not taken as an extension, and a model name with no extension
  // just gets the suffix.
  EXPECT_EQ(
      statue_map_candidates("@v1.2/crate.png", "@dir.x/bench", "_spec"),
      (std::vector<std::string>{"@v1.2/crate_spec.seq", "@v1.2/crate_spec.png", "@v1.2/crate_spec.ppm",
                                "@dir.x/bench_spec.seq", "@dir.x/bench_spec.png", "@dir.x/bench_spec.ppm"}));

  // Without shaders the statue's texture loads but no map is asked for.
  FakeLoader no_shaders;
  scenery_resolve_textures(&scenery, no_shaders.loader);
  EXPECT_EQ(sa.texture, no_shaders.id("@wood-repeat.png"));
  EXPECT_EQ(sa.normal_map, 0u);
  // Without a model nothing is loaded for the statue.
  EXPECT_EQ(sb.texture, 0u);
  // The crate texture was never even requested.
  EXPECT_EQ(no_shaders.id("@crate.png"), 0u);

  // With shaders the first candidate is taken, since the fake accepts any name without "missing".
  FakeLoader shaders(true);
  scenery_resolve_textures(&scenery, shaders.loader);
  EXPECT_EQ(sa.normal_map, shaders.id("@wood_norm-repeat.seq"));
  EXPECT_EQ(sa.specular_map, shaders.id("@wood_spec-repeat.seq"));
  // Not zero, so the equality above is not just two failures matching.
  EXPECT_NE(sa.specular_map, 0u);
}

// Only statues with a shape enter the 8 x 8 grid; the cells cover E/8 to 7E/8 on each axis, 12 ft
// apiece when E is 128, with column from x and row from z.
TEST_F(SceneryTest, StatueGridSpansTheMiddleThreeQuarters) {
  load_flat();
  const float E = terrain->extent; // 128
  put_data("ball2.shp", "1\n0 0 0 2 1 0 0\n");
  // At 64, (64 - 16) / 12 = 4 lands on the boundary between cells 3 and 4, and radius 2 reaches
  // both, on both axes.
  int middle = statue_add(&scenery, terrain.get(), E / 2, 0, E / 2, 0, nullptr, nullptr, "@ball2.shp");
  // x = 5 is below the covered band and clamps to column 0; z = 64 spans rows 3 and 4.
  int low_edge = statue_add(&scenery, terrain.get(), 5, 0, E / 2, 0, nullptr, nullptr, "@ball2.shp");
  int high_edge = statue_add(&scenery, terrain.get(), E - 5, 0, 20, 0, nullptr, nullptr, "@ball2.shp");
  statue_add(&scenery, terrain.get(), E / 2, 0, E / 2, 0, nullptr, nullptr,
             nullptr); // no shape: not in the grid
  statue_grid_build(&scenery, terrain.get());

  // Collects, in ascending order, every cell whose list holds the given statue.
  auto cells_of = [&](int statue) {
    std::vector<int> cells;
    for (int k = 0; k < 64; k++)
      for (int n : scenery.statue_grid[k])
        if (n == statue) cells.push_back(k);
    return cells;
  };
  EXPECT_EQ(cells_of(middle), (std::vector<int>{3 * 8 + 3, 3 * 8 + 4, 4 * 8 + 3, 4 * 8 + 4}));
  EXPECT_EQ(cells_of(low_edge), (std::vector<int>{3 * 8 + 0, 4 * 8 + 0}));
  // z = 20 lies within the first eighth (16 ft) plus the radius: row 0 only.
  EXPECT_EQ(cells_of(high_edge), (std::vector<int>{0 * 8 + 7}));
  EXPECT_TRUE(cells_of(3).empty());
  // Statues enter each cell in the order they were added, so every list is ascending.
  for (const std::vector<int> &cell : scenery.statue_grid)
    EXPECT_TRUE(std::is_sorted(cell.begin(), cell.end()));

  EXPECT_EQ(statue_grid_cell(E * 0.125f, E), 0);
  EXPECT_EQ(statue_grid_cell(E * 0.875f, E), 7);
  // NaN lands in cell 0, a huge value in 7, and an extent of 0 gives 0.
  EXPECT_EQ(statue_grid_cell(NAN, E), 0);
  EXPECT_EQ(statue_grid_cell(1e30f, E), 7);
  EXPECT_EQ(statue_grid_cell(10, 0), 0);
}

TEST_F(SceneryTest, StatuesFileIsDigestedBeforeParseAndSavesWithoutGateStatues) {
  load_flat();
  // A record is [x y-offset z], angle, model, texture, shape; the inf record is skipped and the
  // incomplete last one ends the file.
  const std::string text = "[ 10 1 20 ] 0.5 null @wood.png null\n"
                           "[ 30 0 40 ] 5 @tree.jm null null\n"
                           "[ inf 0 40 ] 5 @tree.jm null null\n" // skipped
                           "[ 50 0 60 ] 1 @a.jm\n";              // incomplete: the end
  put("statues", text);
  // The starting gate is added before the file, so it takes index 0 and the loaded statues follow
  // at 1 and 2.
  int gate = statue_add(&scenery, terrain.get(), 1, 0, 1, 0, "@startgate.jm", nullptr, nullptr);
  scenery.statues[size_t(gate)].starting_gate = true;
  // The digest fed by statues_load must equal one over the raw file text, skipped and unparsed
  // lines included, so it covers the bytes rather than the parsed records.
  DigestState digest, expect;
  digest_init(&digest);
  digest_init(&expect);
  statues_load(&scenery, terrain.get(), &digest);
  digest_update(&expect, text.data(), text.size());
  digest_final(&digest);
  digest_final(&expect);
  EXPECT_EQ(memcmp(digest.result, expect.result, kDigestBytes), 0);

  ASSERT_EQ(scenery.statues.size(), 3u);
  EXPECT_EQ(scenery.statues[1].texture_name, "@wood.png");
  // "null" is stored as an empty name.
  EXPECT_TRUE(scenery.statues[1].model_name.empty());
  // Angle 5 gives a facing distance of 2^5 = 32.
  EXPECT_FLOAT_EQ(scenery.statues[2].facing_distance, 32);
  EXPECT_TRUE(console_has("statues: record 3"));

  // The starting gate is left out, and empty names are written back as "null".
  ASSERT_TRUE(statues_save(&scenery));
  EXPECT_EQ(statues_format(&scenery), "[10.000000 1.000000 20.000000] 0.500000 null @wood.png null\n"
                                      "[30.000000 0.000000 40.000000] 5.000000 @tree.jm null null\n");
  Scenery again;
  again.track = "tracks/t";
  // Loading with no digest is accepted.
  statues_load(&again, terrain.get(), nullptr);
  ASSERT_EQ(again.statues.size(), 2u);
  EXPECT_FLOAT_EQ(again.statues[0].y_offset, 1);
  EXPECT_FLOAT_EQ(again.statues[0].angle, 0.5f);
  EXPECT_EQ(again.statues[1].model_name, "@tree.jm");
}

// ---------------------------------------------------------------------------
// Flaggers and cameras
// ---------------------------------------------------------------------------

TEST_F(SceneryTest, FlaggersReadInSectionsAndClampCheckpoints) {
  load_flat();
  // Start: [position] [b] three numbers, the last the drop time, then five names; lap: [position]
  // two numbers and four names; each marker: [position] two numbers, four checkpoints, a name and
  // a highlighted name.
  put("flaggers", "[ 1 0 2 ] [ 3 4 5 ] 6 0.5 2\n s1 s2 s3 s4 s5\n"
                  "[ 10 1 10 ] 5 1 lap half last done\n"
                  "[ 20 0 20 ] 4 1 0 5 -7 2 m1 m1hi\n"
                  "[ 30 0 30 ] 4 1 1 -1 -1 -1 m2\n"); // no highlighted name: the end
  // With 3 checkpoints, a marker's checkpoint is clamped to -1..2: 0, 5, -7, 2 become 0, 2, -1, 2.
  flaggers_load(&scenery, terrain.get(), 3);
  const Flaggers &f = scenery.flaggers;
  ASSERT_EQ(f.start_sprite, 0);
  EXPECT_FLOAT_EQ(f.start_b[1], 4);
  EXPECT_FLOAT_EQ(f.drop_time, 2);
  EXPECT_EQ(f.start_names[4], "s5");
  // The start sprite is textured with the first start name.
  EXPECT_EQ(scenery.sprite_texture_names[0], "s1");
  EXPECT_FLOAT_EQ(scenery.sprites[0].x, 1);
  ASSERT_EQ(f.lap_sprite, 1);
  EXPECT_EQ(f.lap_names[3], "done");
  ASSERT_EQ(f.markers.size(), 1u);
  EXPECT_EQ(f.markers[0].sprite, 2);
  EXPECT_EQ(f.markers[0].highlighted_name, "m1hi");
  EXPECT_EQ(f.markers[0].checkpoints[0], 0);
  EXPECT_EQ(f.markers[0].checkpoints[1], 2);  // past the last checkpoint
  EXPECT_EQ(f.markers[0].checkpoints[2], -1); // below -1
  EXPECT_EQ(f.markers[0].checkpoints[3], 2);
  // One sprite each for the start, the lap and the one marker read: the last marker lacks its
  // highlighted name and ends the file.
  EXPECT_EQ(scenery.sprites.size(), 3u);

  // An incomplete start section creates nothing; a drop time of 0 would
  // divide by zero in the prop's slide.
  Scenery partial;
  // A start section one name short creates no sprite.
  flaggers_parse(&partial, terrain.get(), "[ 1 0 2 ] [ 3 4 5 ] 6 0.5 2 s1 s2 s3 s4", 3);
  EXPECT_EQ(partial.flaggers.start_sprite, -1);
  EXPECT_TRUE(partial.sprites.empty());
  // The same section with a drop time of 0 is created, but the time is raised above 0.
  flaggers_parse(&partial, terrain.get(), "[ 1 0 2 ] [ 3 4 5 ] 6 0.5 0 s1 s2 s3 s4 s5", 0);
  EXPECT_EQ(partial.flaggers.start_sprite, 0);
  EXPECT_GT(partial.flaggers.drop_time, 0);
}

TEST_F(SceneryTest, CameraGateLinesMapCheckpointsToTheNextCamera) {
  load_slope();
  // Gates listed on a gate line map to the next camera added; fov and autofovsize take their
  // absolute values, unknown lines are ignored, and the last gate has no camera after it.
  put("cameras", "gate 3 5 300 7\n"
                 "fov -60\n"
                 "autofovsize -10\n"
                 "addcamera 10 5 20\n"
                 "something else\n"
                 "gate 9\n"
                 "fov 0\n"
                 "addcamera 30 0 40 \n"
                 "gate 11\n"); // no camera follows: no mapping
  cameras_load(&scenery, terrain.get(), 0);
  ASSERT_EQ(scenery.cameras.size(), 2u);
  const TrackCamera &c0 = scenery.cameras[0];
  // -60 becomes 60 and -10 becomes 10.
  EXPECT_FLOAT_EQ(c0.fov, 60);
  EXPECT_FLOAT_EQ(c0.autofov_size, 10);
  EXPECT_FLOAT_EQ(c0.y, terrain_height(terrain.get(), 10, 20) + 5);
  EXPECT_FLOAT_EQ(c0.yaw, 0);
  const TrackCamera &c1 = scenery.cameras[1];
  EXPECT_FLOAT_EQ(c1.fov, 1); // 0 has no projection
  // The size set before the first camera does not carry over to the second.
  EXPECT_FLOAT_EQ(c1.autofov_size, 0);
  EXPECT_TRUE(console_has("fov 0 clamped"));
  std::vector<int> mapped;
  for (int g = 0; g < kGateCameraEntries; g++)
    if (scenery.gate_camera[g] != -1) mapped.push_back(g * 10 + scenery.gate_camera[g]);
  EXPECT_EQ(mapped, (std::vector<int>{30, 50, 91}));
}

// ---------------------------------------------------------------------------
// The whole track load
// ---------------------------------------------------------------------------

TEST_F(SceneryTest, TrackLoadFillsEverythingInOrder) {
  write_track();
  put("lighting", "sun_vector [ 0 1 0 ]\nambient [ 0.25 0.25 0.25 ]\n");
  // The first starting gate names no model and gets the stock one; the second names its own model,
  // texture and shape.
  put("timing_gates", "startinggate:\n[ 10 0 10 ] 0\n[ 14 0 10 ] 0 @gate2.jm @g.png @ball2.shp\n"
                      "checkpoints:\n5 [ 50 0 50 ] [ 1 0 0 ]\n5 [ 60 0 60 ] [ 0 0 1 ]\n"
                      "firstlap: 0 1\nnormallap: 0 1\n");
  // Both flagger sections on one line: records are split by blanks, not line ends.
  put("flaggers", "[ 1 0 2 ] [ 3 4 5 ] 6 0.5 2 s1 s2 s3 s4 s5 [ 10 1 10 ] 5 1 lap half last done\n");
  put("billboards", "[ 10 2 10 ] 8 0.5 tree.png\n");
  put("statues", "[ 30 0 40 ] 0 @rock.jm @rock.png @ball2.shp\n[ 30 0 40 ] 0 null null @ball3.shp\n");
  put("cameras", "gate 1\naddcamera 10 5 20\n");
  put_data("ball2.shp", "1\n0 0 0 2 1 0 0\n");
  put_data("ball3.shp", "1\n0 0 0 3 1 0 0\n");

  TerrainLoadParams params;
  TimingGates gates;
  uint8_t digest[kDigestBytes];
  // The lighting read from the file is copied into the terrain's own light.
  ASSERT_TRUE(track_scenery_load("tracks/t", params, terrain.get(), &scenery, &gates, digest));
  EXPECT_FLOAT_EQ(terrain->light.sun[1], 1);
  EXPECT_FLOAT_EQ(terrain->light.ambient[0], 0.25f);
  // Sprites: the particle pool, the two flagger sprites, then the billboard.
  ASSERT_EQ(scenery.sprites.size(), size_t(kParticleSprites + 3));
  EXPECT_EQ(scenery.flaggers.start_sprite, kParticleSprites);
  // The flaggers take two sprites, start and lap, so the billboard follows at kParticleSprites +
  // 2.
  EXPECT_EQ(scenery.first_billboard, kParticleSprites + 2);
  EXPECT_EQ(scenery.sprite_texture_names.back(), "tree.png");
  // Statues: the starting gates' first.
  ASSERT_EQ(scenery.statues.size(), 4u);
  EXPECT_TRUE(scenery.statues[0].starting_gate);
  EXPECT_TRUE(scenery.statues[1].starting_gate);
  EXPECT_EQ(scenery.statues[0].model_name, kStartGateModel);
  EXPECT_FALSE(scenery.statues[2].starting_gate);
  // Each starting gate records the index of the statue made for it.
  EXPECT_EQ(gates.starting_gates[1].statue, 1);
  EXPECT_EQ(gates.checkpoints.size(), 2u);
  ASSERT_EQ(scenery.cameras.size(), 1u);
  // The cameras file's "gate 1" maps gate 1 to camera 0.
  EXPECT_EQ(scenery.gate_camera[1], 0);
  int in_grid = 0;
  for (const std::vector<int> &cell : scenery.statue_grid)
    in_grid += !cell.empty();
  EXPECT_GT(in_grid, 0);

  // The digest: ground files, timing_gates, statues, then each shape once in
  // statue order (the gate's missing stock shape adds nothing).
  DigestState expect;
  digest_init(&expect);
  for (const char *f :
       {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates", "statues"})
    digest_add_file(&expect, ("@tracks/t/" + std::string(f)).c_str());
  for (const char *f : {"@startgate.shp", "@ball2.shp", "@ball3.shp"})
    digest_add_file(&expect, f);
  digest_final(&expect);
  EXPECT_EQ(memcmp(digest, expect.result, kDigestBytes), 0);

  // A track without ground fails and leaves nothing behind.
  std::filesystem::remove(track_path("terrain.hf"));
  // Loading again into the same objects after the height file is gone.
  EXPECT_FALSE(track_scenery_load("tracks/t", params, terrain.get(), &scenery, &gates, digest));
  EXPECT_TRUE(scenery.sprites.empty());
  EXPECT_TRUE(scenery.statues.empty());
}

} // namespace
