// Feeds arbitrary text to the "cameras" reader and checks the cameras and
// the checkpoint-to-camera map.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_scenery_common.h"
#include "track/scenery_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto terrain = fuzz_scenery::flat_terrain();
  Scenery s;
  cameras_parse(&s, terrain.get(), std::string(reinterpret_cast<const char *>(data), size));
  // The number of cameras must stay within kMaxCameras.
  if (s.cameras.size() > size_t(kMaxCameras)) __builtin_trap();
  for (const TrackCamera &c : s.cameras) {
    const float v[] = {c.x, c.y, c.z, c.fov, c.autofov_size};
    // Every camera needs finite values, a fov from 1 to 179 and a nonnegative autofov_size.
    if (!all_finite(v, 5) || c.fov < 1 || c.fov > 179 || c.autofov_size < 0) __builtin_trap();
  }
  // Every map entry must be −1 or an index into cameras.
  for (int camera : s.gate_camera)
    if (camera < -1 || camera >= int(s.cameras.size())) __builtin_trap();
  terrain_free(terrain.get());
  return 0;
}
