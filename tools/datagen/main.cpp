// rl_datagen --out DIR --digests FILE.cpp [--icons DIR --icon-size N...]
//
// Makes the game's default data set in DIR: the base archive "zzzz.saf" with
// the stock collision shapes, fonts, HUD pictures, sky, flares and scenery
// models, and the track directories; with --icons, the desktop icon at each
// size given. FILE.cpp receives the digests of the
// base archive and of the stock shapes, which the game compiles in to
// recognise its own data. Everything comes from fixed seeds: two runs give
// the same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bike_data.h"
#include "datagen.h"

namespace {

// The game recognises its data by the digest of the first MiB of the archive.
constexpr size_t kBaseArchiveDigestSpan = 1048576;

int usage() {
  std::fprintf(stderr, "usage: rl_datagen --out DIR --digests FILE.cpp [--icons DIR --icon-size N...]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::string out_dir, digests_path, icon_dir;
  std::vector<int> icon_sizes;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--digests") == 0 && i + 1 < argc) {
      digests_path = argv[++i];
    } else if (std::strcmp(argv[i], "--icons") == 0 && i + 1 < argc) {
      icon_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--icon-size") == 0 && i + 1 < argc) {
      char *end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end || n < 16 || n > 1024) return usage();
      icon_sizes.push_back(int(n));
    } else {
      return usage();
    }
  }
  if (out_dir.empty() || digests_path.empty() || icon_dir.empty() != icon_sizes.empty()) return usage();

  // The PNG writer works on files: give it a private scratch directory so
  // that two runs at once do not share one.
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  std::string scratch_pattern = out_dir + "/.datagen-XXXXXX";
  if (!mkdtemp(scratch_pattern.data())) {
    std::fprintf(stderr, "rl_datagen: can't make a scratch directory in %s\n", out_dir.c_str());
    return 1;
  }
  png_set_scratch_dir(scratch_pattern);

  DataSet ds;
  ds.out_dir = out_dir;
  std::string shapes; // the stock shapes as one message, in digest order
  for (const char *name : kStockShapeNames) {
    std::string text = stock_shape_text(name);
    shapes += text;
    data_add_member(ds, name, to_bytes(text));
  }
  fonts_make(ds);
  pictures_make(ds);
  sky_make(ds);
  scenery_models_make(ds);
  bike_models_make(ds);
  bike_skins_make(ds);
  wheels_make(ds);
  rider_make(ds);
  engine_sounds_make(ds);
  Bytes archive = saf_build(ds.archive);
  data_put_file(ds, "zzzz.saf", archive);
  tracks_make(ds);
  series_make(ds);
  if (!icon_dir.empty() && !icons_make(icon_dir, icon_sizes)) ds.ok = false;
  std::filesystem::remove_all(scratch_pattern, ec);
  if (!ds.ok) {
    std::fprintf(stderr, "rl_datagen: the data set is incomplete\n");
    return 1;
  }

  std::string archive_hex = digest_hex_of(
      archive.data(), archive.size() < kBaseArchiveDigestSpan ? archive.size() : kBaseArchiveDigestSpan);
  std::string shapes_hex = digest_hex_of(reinterpret_cast<const uint8_t *>(shapes.data()), shapes.size());
  std::string source = "// Made by rl_datagen together with the game data; not to be edited.\n"
                       "#include \"core/data_digests.h\"\n\n"
                       "extern const char kBaseArchiveDigestHex[] = \"" +
                       archive_hex +
                       "\";\n"
                       "extern const char kStockShapesDigestHex[] = \"" +
                       shapes_hex + "\";\n";
  return write_file_atomic(digests_path, to_bytes(source)) ? 0 : 1;
}
