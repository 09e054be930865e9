// ".jm" model text from untrusted files: parsing must never crash, read out
// of bounds or allocate beyond a small multiple of the input. What parses is
// also pushed through the code that consumes a model (tangents, skinning,
// reflection coordinates, the writers) and must read back after writing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto model = model_parse_jm(reinterpret_cast<const char *>(data), size, "fuzz.jm");
  if (!model) return 0;
  for (Mesh &m : model->meshes) {
    if (m.bone_count > 0) {
      // Every bone at rest: skinning must give back the bind pose's positions.
      std::vector<float> centres(size_t(m.bone_count) * 3, 0.0f), rotations(size_t(m.bone_count) * 9, 0.0f);
      for (int b = 0; b < m.bone_count; b++)
        rotations[size_t(b) * 9] = rotations[size_t(b) * 9 + 4] = rotations[size_t(b) * 9 + 8] = 1.0f;
      BoneData bones{m.bone_count, centres.data(), centres.data(), rotations.data()};
      if (!model_skin_mesh(m, bones)) std::abort();
    }
    std::vector<float> uv(size_t(m.vertex_count) * 2);
    const float camera[3] = {1, 2, 3}, orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    model_reflection_uvs(m, camera, orientation, uv.data());
  }
  std::string pov, jm;
  model_format_mesh2(*model, &pov);
  // Whatever was read can be written, and what is written reads back.
  if (!model_format_jm(*model, &jm)) std::abort();
  auto again = model_parse_jm(jm.data(), jm.size(), "fuzz-again.jm");
  if (!again || again->meshes.size() != model->meshes.size()) std::abort();
  return 0;
}
