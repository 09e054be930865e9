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
#include "fuzz_support.h"

namespace {

const char *const kModes[] = {"Default Fullscreen", "Windowed", "800x600", "1024x768"};

std::unique_ptr<Config> fresh(const ConfigTables &tables) {
  auto c = std::make_unique<Config>();
  config_init(c.get(), &tables);
  return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_home("config") + "config";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  ConfigTables tables{bike_model_names(), bike_model_count(), bike_graphics_prefix, kModes, 4};
  auto first = fresh(tables);
  if (!config_read(first.get())) abort();
  if (!config_write(first.get())) abort();
  const std::string written = fuzz_slurp(path);

  auto second = fresh(tables);
  if (!config_read(second.get())) abort();
  if (!config_write(second.get())) abort();
  if (fuzz_slurp(path) != written) {
    fprintf(stderr, "config did not survive a second write:\n%s\n---\n%s\n", written.c_str(),
            fuzz_slurp(path).c_str());
    abort();
  }
  return 0;
}
