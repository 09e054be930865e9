// Feeds arbitrary bytes to the demo header reader, checks that an accepted
// header keeps within its limits (bike count, riders, race numbers, texture
// names that stay below the data root) and that writing it out and reading
// it again gives the same header.
#include <cstdint>
#include <string>

#include "race/demo_file.h"

namespace {

bool same_rider(const RiderInfo &a, const RiderInfo &b) {
  return a.bike == b.bike && a.number == b.number && a.name == b.name && a.body_texture == b.body_texture &&
         a.head_texture == b.head_texture && a.bike_texture == b.bike_texture && a.wheels_texture == b.wheels_texture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DemoSource src;
  demo_source_open_memory(&src, data, size);
  DemoHeader h;
  std::string error;
  if (!demo_header_read(&src, &h, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (h.version < 4 || h.version > 6 || h.bikes < 0 || h.bikes > kDemoMaxBikes) __builtin_trap();
  if (h.riders.size() != size_t(h.bikes) || h.body_start < 0 || h.body_start > int64_t(size)) __builtin_trap();
  if (h.time_limit < 0 || h.laps < 0 || h.start_frame < 0 || !demo_track_name_ok(h.track)) __builtin_trap();
  for (const RiderInfo &r : h.riders) {
    if (r.number.size() > size_t(kDemoNumberMax)) __builtin_trap();
    for (const std::string *t : {&r.body_texture, &r.head_texture, &r.bike_texture, &r.wheels_texture})
      if (demo_safe_texture(*t) != *t) __builtin_trap();
  }

  const std::string text = demo_header_format(h);
  DemoSource again_src;
  demo_source_open_memory(&again_src, text.data(), text.size());
  DemoHeader again;
  if (!demo_header_read(&again_src, &again, &error)) __builtin_trap();
  if (again.bikes != h.bikes || again.time_limit != h.time_limit || again.laps != h.laps ||
      again.start_frame != h.start_frame || again.track != h.track || again.body_start != int64_t(text.size()))
    __builtin_trap();
  for (size_t i = 0; i < h.riders.size(); i++)
    if (!same_rider(h.riders[i], again.riders[i])) __builtin_trap();
  return 0;
}
