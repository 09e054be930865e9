// Arbitrary bytes as a bike setup / rider profile file, read the way the
// console's setup commands read one. Whatever was read must write back to a
// file that reads to the same profile: writing, reading and writing again
// gives the same bytes, and no main setting is touched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "bike/bike_models.h"
#include "core/config.h"
#include "core/data_file.h"
#include "fuzz_support.h"

namespace {

std::unique_ptr<Config> fresh() {
  static const ConfigTables tables{bike_model_names(), bike_model_count(), bike_graphics_prefix, nullptr, 0};
  auto c = std::make_unique<Config>();
  config_init(c.get(), &tables);
  return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_home("profile") + "setups/fuzz";
  std::filesystem::create_directories(fuzz_home("profile") + "setups");
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  auto first = fresh();
  const int xres = first->xres.value;
  if (!profile_read(first.get(), "@setups/fuzz")) abort();
  if (first->xres.value != xres) abort(); // a setup file holds the profile alone
  if (!profile_write(first.get(), "@setups/fuzz")) abort();
  const std::string written = fuzz_slurp(path);

  auto second = fresh();
  if (!profile_read(second.get(), "@setups/fuzz")) abort();
  if (!profile_write(second.get(), "@setups/fuzz")) abort();
  if (fuzz_slurp(path) != written) {
    fprintf(stderr, "setup did not survive a second write:\n%s\n---\n%s\n", written.c_str(),
            fuzz_slurp(path).c_str());
    abort();
  }
  return 0;
}
