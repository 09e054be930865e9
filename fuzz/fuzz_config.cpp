// Arbitrary bytes as the "config" file. Beyond not crashing, whatever was
// read must write back to a file that reads to the same settings: writing,
// reading and writing again gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "bike/bike_models.h"
#include "core/config.h"
#include "core/data_file.h"

namespace {

const char *const kModes[] = {"Default Fullscreen", "Windowed", "800x600", "1024x768"};

std::string &home() {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/rl_fuzz_config_XXXXXX";
    if (!mkdtemp(pattern)) abort();
    dir = std::string(pattern) + "/";
    const char *dirs[] = {dir.c_str()};
    data_set_search_dirs(dirs, 1);
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home(), ec);
    });
  }
  return dir;
}

std::string slurp(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) abort();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

std::unique_ptr<Config> fresh(const ConfigTables &tables) {
  auto c = std::make_unique<Config>();
  config_init(c.get(), &tables);
  return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = home() + "config";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  ConfigTables tables{bike_model_names(), bike_model_count(), bike_graphics_prefix, kModes, 4};
  auto first = fresh(tables);
  if (!config_read(first.get())) abort();
  if (!config_write(first.get())) abort();
  const std::string written = slurp(path);

  auto second = fresh(tables);
  if (!config_read(second.get())) abort();
  if (!config_write(second.get())) abort();
  if (slurp(path) != written) {
    fprintf(stderr, "config did not survive a second write:\n%s\n---\n%s\n", written.c_str(),
            slurp(path).c_str());
    abort();
  }
  return 0;
}
