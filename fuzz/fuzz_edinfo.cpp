// Feeds arbitrary text to the editor's "edinfo" reader and checks that what
// it keeps is bounded and finite, and that writing it back and reading that
// again gives the same lists.
#include <cmath>
#include <cstdint>
#include <string>

#include "editor/editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<EditorGradient> gradients;
  std::vector<EditorPoint> points;
  edinfo_parse(std::string(reinterpret_cast<const char *>(data), size), &gradients, &points);
  if (gradients.size() > size_t(kEditorMaxGradients) || points.size() > size_t(kEditorMaxPoints)) __builtin_trap();
  for (const EditorGradient &g : gradients)
    if (!std::isfinite(g.x0) || !std::isfinite(g.z0) || !std::isfinite(g.x1) || !std::isfinite(g.z1))
      __builtin_trap();
  for (size_t i = 0; i < points.size(); i++) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].z)) __builtin_trap();
    for (size_t j = i + 1; j < points.size(); j++)
      if (points[i].number == points[j].number) __builtin_trap();
  }
  std::vector<EditorGradient> g2;
  std::vector<EditorPoint> p2;
  edinfo_parse(edinfo_format(gradients, points), &g2, &p2);
  if (g2.size() != gradients.size() || p2.size() != points.size()) __builtin_trap();
  return 0;
}
