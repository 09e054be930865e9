// Loading a bike's shapes, models and skins from a scratch data directory:
// stock files, custom skins with their model variants, the fallbacks to the
// record's skin and models, absent parts, texture hooks with the number plate
// and normal maps, and reading the plate colours from a skin's option text.
#include "bike/bike_assets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "assets/image.h"
#include "core/data_file.h"
#include "core/runtime.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a scratch data directory, writes the files it needs, loads the bike and then
// inspects the fields of `assets_` and the console warnings. SetUp makes the directory, makes it
// the data search path, resets the runtime and the model and shape caches, and copies the
// crf450(2013) record into `info_`, whose file names the writers and expectations use. TearDown
// frees the assets, empties the caches and deletes the directory, so no test sees another's files
// or cached loads. `FakeRenderer` supplies the texture and plate hooks for the one test that uses
// them. This constant is a minimal model: a header "3 1", three vertex rows and one index row "0 1
// 2".
const char *kOneTriangle = "3 1\n"
                           "0 0 0  0 0 1  0 1\n"
                           "1 0 0  0 0 1  1 1\n"
                           "0 1 0  0 0 1  0 0\n"
                           "0 1 2\n";

class BikeAssetsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
    // rather than a string literal.
    char pattern[] = "/tmp/rl_bike_assets_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string search = dir_ + "/";
    const char *dirs[] = {search.c_str()};
    data_set_search_dirs(dirs, 1);
    // The resets come after the search path is set and before any test writes a file, so caches
    // from an earlier test cannot answer for names in the new directory.
    runtime_reset_for_tests();
    model_cache_reset();
    shape_cache_reset();
    // The record is dereferenced without a check: the rest of the fixture needs crf450(2013) to
    // exist.
    info_ = *bike_info_find("crf450(2013)");
  }
  void TearDown() override {
    bike_assets_free(&assets_);
    model_cache_reset();
    shape_cache_reset();
    data_reset();
    fs::remove_all(dir_);
  }

  std::string path(const std::string &name) const {
    // Record names start with '@', which is dropped to get the file name, e.g. "@rider_head.jm"
    // becomes "<dir>/rider_head.jm".
    return dir_ + "/" + (name[0] == '@' ? name.substr(1) : name);
  }
  void write(const std::string &name, const std::string &text) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any later load reads it.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  void remove(const std::string &name) { fs::remove(path(name)); }
  // A 2 x 2 PNG skin with an optional option text chunk.
  void write_skin(const std::string &name, const char *options = nullptr) {
    // Zero-filled RGB pixels; only the optional text chunk matters to the tests.
    const uint8_t pixels[2 * 2 * 3] = {};
    ASSERT_TRUE(image_write_png(path(name).c_str(), pixels, 2, 2, 3, options));
  }
  // Every file the record names, with a plate colour option on its skin.
  void write_stock() {
    for (const char *model :
         {info_.frame_model, info_.side_plates_model, info_.fork_upper_model, info_.front_plate_model,
          info_.fork_lower_model, info_.swingarm_model, info_.front_wheel_model, info_.rear_wheel_model,
          info_.rider_plate_model, info_.body_model, info_.body_fp_model, info_.head_model})
      write(model, kOneTriangle);
    for (const char *shape :
         {info_.frame_shape, info_.fork_upper_shape, info_.fork_lower_shape, info_.swingarm_shape,
          info_.rider_shape, info_.front_wheel_shape, info_.rear_wheel_shape})
      write(shape, "1\n0 0 0 0.5 1 0 0\n");
    write_skin(info_.bike_texture, "[numberbackground:0,0,1][numberforeground:1,1,0]");
    for (const char *skin : {info_.wheels_texture, info_.body_texture, info_.head_texture})
      write_skin(skin);
  }
  // Variant models "<model stem>-<label>.jm" of the six bike parts.
  void write_bike_variants(const std::string &label) {
    for (const char *model : {info_.frame_model, info_.side_plates_model, info_.fork_upper_model,
                              info_.front_plate_model, info_.fork_lower_model, info_.swingarm_model}) {
      std::string m = model;
      // The name is cut at its last '.', so "@crf450v2013_frame.jm" with label "red" becomes
      // "@crf450v2013_frame-red.jm". The wheel, rider and head models get no variants.
      write(m.substr(0, m.rfind('.')) + "-" + label + ".jm", kOneTriangle);
    }
  }
  static std::vector<std::string> console_lines() {
    std::vector<std::string> lines;
    // Index 0 is taken as the newest line and the loop stops at the first null. Inserting at the
    // front leaves the list oldest first.
    for (int back = 0; const char *line = console_recent_line(back); back++)
      lines.insert(lines.begin(), line);
    return lines;
  }
  static int console_count(const std::string &needle) {
    int n = 0;
    for (const std::string &line : console_lines())
      n += line.find(needle) != std::string::npos;
    return n;
  }
  // The twelve model fields, in the same order as the list in write_stock.
  std::vector<Model *> models() const {
    return {assets_.frame_model,       assets_.side_plates_model, assets_.fork_upper_model,
            assets_.front_plate_model, assets_.fork_lower_model,  assets_.swingarm_model,
            assets_.front_wheel_model, assets_.rear_wheel_model,  assets_.rider_plate_model,
            assets_.body_model,        assets_.body_fp_model,     assets_.head_model};
  }
  void expect_colours(const uint8_t bg0, uint8_t bg1, uint8_t bg2, uint8_t fg0, uint8_t fg1, uint8_t fg2) {
    EXPECT_EQ(assets_.plate_background[0], bg0);
    EXPECT_EQ(assets_.plate_background[1], bg1);
    EXPECT_EQ(assets_.plate_background[2], bg2);
    EXPECT_EQ(assets_.plate_foreground[0], fg0);
    EXPECT_EQ(assets_.plate_foreground[1], fg1);
    EXPECT_EQ(assets_.plate_foreground[2], fg2);
  }

  std::string dir_;
  BikeInfo info_{};
  BikeAssets assets_;
};

TEST_F(BikeAssetsTest, StockFilesLoadCompletely) {
  write_stock();
  // The arguments after the number are the body, head, bike and wheels skins. Null and empty
  // strings are mixed here, and both must yield the record skins. No hooks are passed, so no
  // texture id is created.
  bike_assets_load(&assets_, info_, "12", nullptr, "", nullptr, "");
  for (Model *m : models())
    EXPECT_NE(m, nullptr);
  EXPECT_EQ(assets_.frame_model->name, "@crf450v2013_frame.jm");
  EXPECT_EQ(assets_.head_model->name, "@rider_head.jm");
  for (int s = 0; s < kBikeShapeCount; s++) {
    EXPECT_TRUE(assets_.has_shape[s]) << s;
    EXPECT_EQ(assets_.shapes[s].spheres.size(), 1u) << s;
  }
  EXPECT_EQ(assets_.shapes[kBikeShapeRearWheel].name, "@rear_wheel.shp");
  EXPECT_EQ(assets_.shapes[kBikeShapeRider].name, "@generic_rider.shp");
  const char *defaults[kBikeTexCount] = {info_.bike_texture, info_.wheels_texture, info_.body_texture,
                                         info_.head_texture};
  for (int t = 0; t < kBikeTexCount; t++) {
    EXPECT_EQ(assets_.textures[t].skin, defaults[t]);
    EXPECT_EQ(assets_.textures[t].base, defaults[t]);
    EXPECT_EQ(assets_.textures[t].texture, 0u); // no renderer
  }
  EXPECT_STREQ(assets_.number, "12");
  // From the stock bike skin's options: background 0,0,1 gives 0,0,255 and foreground 1,1,0 gives
  // 255,255,0.
  expect_colours(0, 0, 255, 255, 255, 0);
  EXPECT_EQ(assets_.plate_texture, 0u);
  EXPECT_EQ(console_count("Warning"), 0);
}

TEST_F(BikeAssetsTest, CustomSkinUsesItsModelVariantsAndPlateColours) {
  write_stock();
  write_bike_variants("red");
  write_skin("@crf450v2013-red-7.png", "[numberforeground:1,0,0]");
  // The skin name's "red" label selects the "-red" models written above.
  bike_assets_load(&assets_, info_, "7", nullptr, nullptr, "@crf450v2013-red-7.png", nullptr);
  ASSERT_NE(assets_.frame_model, nullptr);
  EXPECT_EQ(assets_.frame_model->name, "@crf450v2013_frame-red.jm");
  ASSERT_NE(assets_.swingarm_model, nullptr);
  EXPECT_EQ(assets_.swingarm_model->name, "@crf450v2013_swingarm-red.jm");
  // The front wheel keeps its stock model because no wheel variant exists.
  EXPECT_EQ(assets_.front_wheel_model->name, "@front_wheel.jm");
  EXPECT_EQ(assets_.textures[kBikeTexBike].skin, "@crf450v2013-red-7.png");
  // The custom skin is recorded as the skin while the base stays the record's bike texture.
  EXPECT_EQ(assets_.textures[kBikeTexBike].base, info_.bike_texture);
  // Background left white: only the foreground is set by this skin.
  expect_colours(255, 255, 255, 255, 0, 0);
  EXPECT_EQ(console_count("Warning"), 0);
}

TEST_F(BikeAssetsTest, SkinsThatFailGiveWayToTheRecordDefaults) {
  write_stock();
  // A bike skin that loads but has no models painted for it, and three
  // skins that do not exist.
  write_skin("@crf450v2013-green-3.png", "[numberbackground:0,1,0]");
  bike_assets_load(&assets_, info_, "3", "@ghost_body.png", "@ghost-head-1.png", "@crf450v2013-green-3.png",
                   "@ghost_wheels.png");
  for (Model *m : models())
    EXPECT_NE(m, nullptr);
  EXPECT_EQ(assets_.frame_model->name, "@crf450v2013_frame.jm");
  EXPECT_EQ(assets_.head_model->name, "@rider_head.jm");
  EXPECT_EQ(assets_.textures[kBikeTexBike].skin, info_.bike_texture);
  EXPECT_EQ(assets_.textures[kBikeTexWheels].skin, info_.wheels_texture);
  EXPECT_EQ(assets_.textures[kBikeTexBody].skin, info_.body_texture);
  EXPECT_EQ(assets_.textures[kBikeTexHead].skin, info_.head_texture);
  // The plate colours follow the skin in use, not the one that was refused.
  expect_colours(0, 0, 255, 255, 255, 0);
  // The first attempts named the missing variants.
  EXPECT_GE(console_count("Warning: Can't load @crf450v2013_frame-green.jm or"), 1);
  EXPECT_GE(console_count("Warning: Can't load @rider_head-head.jm or"), 1);
}

TEST_F(BikeAssetsTest, MissingFilesLeavePartsAbsent) {
  write_stock();
  remove("@rider_head.jm");
  remove("@rider_plate.jm");
  remove("@rider_body_fp.jm");
  remove("@rear_wheel.shp");
  write("@generic_frame.shp", "2\n0 0 0 1 1 0 0\n"); // damaged: one sphere short
  remove(info_.bike_texture);
  // With every skin and the number null, only record defaults are tried.
  bike_assets_load(&assets_, info_, nullptr, nullptr, nullptr, nullptr, nullptr);

  EXPECT_EQ(assets_.head_model, nullptr);
  EXPECT_EQ(assets_.rider_plate_model, nullptr);
  EXPECT_EQ(assets_.body_fp_model, nullptr);
  EXPECT_NE(assets_.body_model, nullptr);
  // The stock skin is missing but the stock models are still there.
  EXPECT_NE(assets_.frame_model, nullptr);
  EXPECT_EQ(assets_.textures[kBikeTexBike].skin, info_.bike_texture);
  EXPECT_FALSE(assets_.has_shape[kBikeShapeRearWheel]);
  EXPECT_TRUE(assets_.shapes[kBikeShapeRearWheel].spheres.empty());
  EXPECT_FALSE(assets_.has_shape[kBikeShapeFrame]);
  EXPECT_TRUE(assets_.has_shape[kBikeShapeFrontWheel]);
  EXPECT_TRUE(assets_.has_shape[kBikeShapeRider]);
  // Without a readable skin the plate keeps white on black.
  expect_colours(255, 255, 255, 0, 0, 0);
  // A null number is stored as an empty string.
  EXPECT_STREQ(assets_.number, "");

  // The head warns once (its record skin was already in use: no retry); the
  // optional rider plate and first-person body stay quiet.
  EXPECT_EQ(console_count("Warning: Can't load @rider_head.jm"), 1);
  // Zero means these names appear in no console line at all, not just in no warning.
  EXPECT_EQ(console_count("rider_plate"), 0);
  EXPECT_EQ(console_count("rider_body_fp"), 0);
}

// A renderer stand-in: textures load when named in `present`.
struct FakeRenderer {
  std::set<std::string> present;
  std::vector<std::string> loads;
  std::string options_for_bike;
  std::string plate_number;
  uint8_t plate_bg[3] = {}, plate_fg[3] = {};
  int plate_size = 0;
  std::vector<unsigned> freed;

  // The id is the name's 1-based position in the sorted `present` set and 0 means not found. It
  // stays valid because `present` is not changed after loading starts.
  static unsigned load(const char *name, void *context) {
    auto *r = static_cast<FakeRenderer *>(context);
    r->loads.push_back(name);
    auto it = r->present.find(name);
    return it == r->present.end() ? 0u : unsigned(1 + std::distance(r->present.begin(), it));
  }
  static const char *options(unsigned id, void *context) {
    auto *r = static_cast<FakeRenderer *>(context);
    auto it = r->present.begin();
    // Maps an id back to its name by stepping id - 1 places into the set. Only names containing
    // "crf450v2013" get `options_for_bike`, and that includes the normal map.
    std::advance(it, id - 1);
    return it->find("crf450v2013") != std::string::npos ? r->options_for_bike.c_str() : nullptr;
  }
  static unsigned plate(const char *number, int w, int h, const uint8_t bg[3], const uint8_t fg[3],
                        void *context) {
    auto *r = static_cast<FakeRenderer *>(context);
    r->plate_number = number;
    // Packs both sizes into one number, e.g. 256 x 256 gives 256256. This is unambiguous only
    // while h < 1000.
    r->plate_size = w * 1000 + h;
    std::copy(bg, bg + 3, r->plate_bg);
    std::copy(fg, fg + 3, r->plate_fg);
    // A fixed id, so the test can check that the assets keep it and that free returns it.
    return 77;
  }
  static void plate_free(unsigned id, void *context) {
    static_cast<FakeRenderer *>(context)->freed.push_back(id);
  }
};

TEST_F(BikeAssetsTest, RendererHooksLoadSkinsMapsAndThePlate) {
  write_stock();
  FakeRenderer r;
  // The renderer knows the stock skins and one normal map; the custom wheel
  // skin asked for does not load there.
  r.present = {info_.bike_texture, info_.wheels_texture, info_.body_texture, info_.head_texture,
               "@crf450v2013_norm.png"};
  r.options_for_bike = "[compress][numberbackground:2,0.5,-1]";
  BikeAssetHooks hooks;
  hooks.texture_load = FakeRenderer::load;
  hooks.texture_options = FakeRenderer::options;
  hooks.plate_create = FakeRenderer::plate;
  hooks.plate_free = FakeRenderer::plate_free;
  hooks.shaders = true;
  hooks.context = &r;
  // The wheel skin "@wheels-gold-1.png" is not in `present`, so the load hook returns 0 and the
  // record's wheel skin is used instead.
  bike_assets_load(&assets_, info_, "1234567890", nullptr, nullptr, nullptr, "@wheels-gold-1.png", &hooks);

  EXPECT_EQ(assets_.textures[kBikeTexWheels].skin, info_.wheels_texture);
  for (int t = 0; t < kBikeTexCount; t++)
    EXPECT_NE(assets_.textures[t].texture, 0u) << t;
  EXPECT_NE(assets_.textures[kBikeTexBike].normal_map, 0u);
  // Only the normal map is listed in `present`, so no specular map loads.
  EXPECT_EQ(assets_.textures[kBikeTexBike].specular_map, 0u);
  EXPECT_EQ(assets_.textures[kBikeTexHead].normal_map, 0u);

  // Rider numbers are cut to seven characters; colours clamp and truncate.
  EXPECT_STREQ(assets_.number, "1234567");
  EXPECT_EQ(r.plate_number, "1234567");
  EXPECT_EQ(r.plate_size, kBikePlateSize * 1000 + kBikePlateSize);
  // These colours come from the renderer's option text, not the PNG chunk of the stock skin. The
  // PNG would have given 0,0,255 and a foreground red of 255. 2 clamps to 255, 0.5 × 255 = 127.5
  // truncates to 127, and -1 clamps to 0.
  EXPECT_EQ(r.plate_bg[0], 255);
  EXPECT_EQ(r.plate_bg[1], 127);
  EXPECT_EQ(r.plate_bg[2], 0);
  EXPECT_EQ(r.plate_fg[0], 0);
  EXPECT_EQ(assets_.plate_texture, 77u);

  bike_assets_free(&assets_);
  // The plate id goes back through plate_free exactly once.
  EXPECT_EQ(r.freed, std::vector<unsigned>{77});
  EXPECT_EQ(assets_.plate_texture, 0u);
  EXPECT_EQ(assets_.frame_model, nullptr);
  EXPECT_FALSE(assets_.has_shape[kBikeShapeFrame]);
  bike_assets_free(&assets_); // a second free does nothing more
  EXPECT_EQ(r.freed.size(), 1u);
}

TEST(BikePlateColours, OptionTextEntries) {
  struct Case {
    const char *text;
    uint8_t bg[3], fg[3];
  } const cases[] = {
      {nullptr, {255, 255, 255}, {0, 0, 0}},
      {"", {255, 255, 255}, {0, 0, 0}},
      {"[numberbackground:2,0.5,-1]", {255, 127, 0}, {0, 0, 0}},
      {"[numberforeground:0.25,1,0.999]", {255, 255, 255}, {63, 255, 254}},
      {"[mip_max_alpha] [numberforeground:1,1,1] [numberbackground:0,0,0]", {0, 0, 0}, {255, 255, 255}},
      // Malformed entries leave their colour alone, the other still applies.
      {"[numberbackground:1,0][numberforeground:1,0,0]", {255, 255, 255}, {255, 0, 0}},
      {"[numberbackground:a,b,c]", {255, 255, 255}, {0, 0, 0}},
      {"[numberbackground:nan,0,0]", {255, 255, 255}, {0, 0, 0}},
      {"[numberbackground: 0.5, 0.5, 0.5]", {127, 127, 127}, {0, 0, 0}},
      {"[NumberBackground:0,0,0]", {255, 255, 255}, {0, 0, 0}},
      {"[numberbackground:1e30,-1e30,inf]", {255, 0, 255}, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // The colours start at the plate defaults, and an entry that is missing or rejected leaves its
    // colour unchanged. That is why null and empty text give white on black.
    uint8_t bg[3] = {255, 255, 255}, fg[3] = {0, 0, 0};
    // Traced from the cases: 0.25 × 255 = 63.75 gives 63, and 0.999 gives 254. Spaces after commas
    // are accepted, keys are case sensitive, a NaN or a missing component drops the whole entry,
    // and ±1e30 and inf clamp to 0 or 255.
    bike_plate_colours(c.text, bg, fg);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(bg[i], c.bg[i]) << "background " << i;
      EXPECT_EQ(fg[i], c.fg[i]) << "foreground " << i;
    }
  }
}

} // namespace
