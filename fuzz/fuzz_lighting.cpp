// Feeds arbitrary text to the "lighting" reader and checks the depth range,
// the sun direction and the flare list it leaves.
#include <cmath>
#include <cstdint>
#include <string>

#include "track/scenery_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Lighting l;
  lighting_parse(&l, std::string(reinterpret_cast<const char *>(data), size));
  lighting_finish(&l);
  if (!(l.near_plane >= kNearPlaneMin && l.near_plane <= kNearPlaneMax)) __builtin_trap();
  if (!(l.far_plane > l.near_plane && l.far_plane <= 2 * kFarPlaneMax)) __builtin_trap();
  const float *s = l.sun_vector;
  if (std::fabs(s[0] * s[0] + s[1] * s[1] + s[2] * s[2] - 1) > 1e-4f) __builtin_trap();
  if (l.flares.size() != l.flare_names.size() || l.flares.size() > size_t(kMaxFlares)) __builtin_trap();
  for (const Flare &f : l.flares)
    if (f.element_count < 0 || f.element_count > kFlareElements || !all_finite(f.position, 3))
      __builtin_trap();
  if (!std::isfinite(l.fog_density)) __builtin_trap();
  return 0;
}
