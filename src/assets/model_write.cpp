// Writing models: ".jm" text for the data tools and the POV-Ray "mesh2"
// export of the track editor.

#include <cmath>

#include "assets/model.h"
#include "assets/model_text.h"
#include "core/data_file.h"
#include "core/log.h"

// ---- POV-Ray ----------------------------------------------------------------

static void append_vectors3(std::string *out, const char *block, const std::vector<float> &v, int count) {
  // Each POV-Ray vector block opens with its element count on a line of its own, then the vectors
  // separated by commas, with no comma after the last.
  text_appendf(out, "\t%s {\n\t\t%d\n", block, count);
  for (int i = 0; i < count; i++)
    text_appendf(out, "\t\t<%f,%f,%f>%s\n", double(v[size_t(i) * 3]), double(v[size_t(i) * 3 + 1]),
                 double(v[size_t(i) * 3 + 2]), i + 1 < count ? "," : "");
  out->append("\t}\n");
}

// Only the first mesh is exported; any further meshes are ignored. On false, out is left empty.
bool model_format_mesh2(const Model &model, std::string *out) {
  out->clear();
  if (model.meshes.empty()) return false;
  const Mesh &m = model.meshes[0];
  const int nv = m.vertex_count, nt = m.triangle_count;
  // Counts are checked for being negative before they are widened to size_t, so the size
  // comparisons that follow cannot be fooled by a huge wrapped count. The array lengths are then
  // checked against the counts, which keeps every index in the loops below in range.
  if (nv < 0 || nt < 0 || m.positions.size() < size_t(nv) * 3 || m.normals.size() < size_t(nv) * 3 ||
      m.uvs.size() < size_t(nv) * 2 || m.indices.size() < size_t(nt) * 3)
    return false;
  out->append("mesh2 {\n");
  append_vectors3(out, "vertex_vectors", m.positions, nv);
  append_vectors3(out, "normal_vectors", m.normals, nv);
  text_appendf(out, "\tuv_vectors {\n\t\t%d\n", nv);
  for (int i = 0; i < nv; i++)
    text_appendf(out, "\t\t<%f,%f>%s\n", double(m.uvs[size_t(i) * 2]), double(m.uvs[size_t(i) * 2 + 1]),
                 i + 1 < nv ? "," : "");
  out->append("\t}\n");
  text_appendf(out, "\tface_indices {\n\t\t%d\n", nt);
  for (int i = 0; i < nt; i++) {
    // Indices go out as signed ints, one triangle per line.
    const uint32_t *t = &m.indices[size_t(i) * 3];
    text_appendf(out, "\t\t<%d,%d,%d>%s\n", int(t[0]), int(t[1]), int(t[2]), i + 1 < nt ? "," : "");
  }
  out->append("\t}\n}\n");
  return true;
}

// Succeeds only when data_write reports every byte written. A null file or a model that does not
// format is refused before anything is written.
bool model_export_mesh2(const Model &model, DataFile *out) {
  std::string text;
  if (!out || !model_format_mesh2(model, &text)) return false;
  return data_write(out, text.data(), text.size()) == text.size();
}

// ---- ".jm" ------------------------------------------------------------------------

namespace {

// Any NaN or infinity fails, because the reader would refuse the file.
bool all_finite(const std::vector<float> &v) {
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// The reader refuses what it could not have read: check before writing so a
// tool never produces a file the game turns away.
bool mesh_writable(const Mesh &m) {
  // The size_t copies are made before the range test, but they are only used after it has passed,
  // so a negative count never reaches them.
  const size_t nv = size_t(m.vertex_count), nt = size_t(m.triangle_count);
  if (m.vertex_count < 0 || m.vertex_count > kModelMaxVertices || m.triangle_count < 0 ||
      m.triangle_count > kModelMaxTriangles)
    return false;
  if (m.positions.size() < nv * 3 || m.normals.size() < nv * 3 || m.uvs.size() < nv * 2 ||
      m.indices.size() < nt * 3)
    return false;
  // Weight and bone index arrays are required only for skinned meshes, at four slots per vertex.
  if (m.bone_count > 0 && (m.weights.size() < nv * 4 || m.bone_indices.size() < nv * 4)) return false;
  // Every triangle index must name an existing vertex; an index equal to the vertex count is
  // already out of range.
  for (size_t i = 0; i < nt * 3; i++)
    if (m.indices[i] >= nv) return false;
  // The material header values are checked too, because they are written as floats in the header
  // line.
  const float header[5] = {m.shininess, m.alpha, m.colour[0], m.colour[1], m.colour[2]};
  for (float x : header)
    if (!std::isfinite(x)) return false;
  return all_finite(m.positions) && all_finite(m.normals) && all_finite(m.uvs) && all_finite(m.weights);
}

// With header false, only "vertex_count triangle_count" is written (the plain layout). Otherwise
// the material values come first. Each vertex line carries position, normal and uv, plus one
// weight column per bone when the mesh is skinned.
void append_mesh(std::string *out, const Mesh &m, bool header, int bones) {
  const int nv = m.vertex_count, nt = m.triangle_count;
  if (header)
    text_appendf(out, "%.9g %.9g %.9g %.9g %.9g %d %d\n", double(m.shininess), double(m.alpha),
                 double(m.colour[0]), double(m.colour[1]), double(m.colour[2]), nv, nt);
  else
    text_appendf(out, "%d %d\n", nv, nt);
  // Sized once and cleared for each vertex, so every row has exactly `bones` weight columns
  // whatever the slot contents.
  std::vector<float> per_bone(static_cast<size_t>(bones));
  for (int i = 0; i < nv; i++) {
    const float *p = &m.positions[size_t(i) * 3];
    const float *n = &m.normals[size_t(i) * 3];
    const float *uv = &m.uvs[size_t(i) * 2];
    // Texture v is kept flipped in memory and stored unflipped in the file.
    text_appendf(out, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", double(p[0]), double(p[1]), double(p[2]),
                 double(n[0]), double(n[1]), double(n[2]), double(uv[0]), double(1.0f - uv[1]));
    if (bones > 0) {
      std::fill(per_bone.begin(), per_bone.end(), 0.0f);
      // Slot weights are summed per bone. Slots naming bone 2 with 0.25 and 0.5 give a column-2
      // weight of 0.75, and slots whose bone index is outside 0..bones-1 add nothing.
      for (int s = 0; s < kModelBoneSlots; s++) {
        int b = m.bone_indices[size_t(i) * 4 + size_t(s)];
        if (b >= 0 && b < bones) per_bone[size_t(b)] += m.weights[size_t(i) * 4 + size_t(s)];
      }
      for (float w : per_bone)
        text_appendf(out, " %.9g", double(w));
    }
    out->push_back('\n');
  }
  for (int i = 0; i < nt; i++) {
    const uint32_t *t = &m.indices[size_t(i) * 3];
    // Triangle indices are written unsigned; mesh_writable has already bounded them by the vertex
    // count.
    text_appendf(out, "%u %u %u\n", t[0], t[1], t[2]);
  }
}

} // namespace

// Every mesh must share the first mesh's bone count and pass mesh_writable. On false, out stays
// empty.
bool model_format_jm(const Model &model, std::string *out) {
  out->clear();
  if (model.meshes.empty() || int(model.meshes.size()) > kModelMaxMeshes) return false;
  int bones = model.meshes[0].bone_count;
  for (const Mesh &m : model.meshes) {
    if (m.bone_count != bones || !mesh_writable(m)) return false;
  }
  if (bones < 0 || bones > kModelMaxBones) return false;
  // The plain layout has no magic word and no material header. It is used only for a single
  // unskinned mesh that is marked plain.
  if (model.meshes.size() == 1 && model.meshes[0].plain_format && bones == 0) {
    append_mesh(out, model.meshes[0], false, 0);
    return true;
  }
  if (bones > 0) {
    // The skeleton name is one word in the file.
    std::string skeleton = model.skeleton;
    // A name must be 1 to 1023 characters with no white space and no NUL. Otherwise "skeleton" is
    // written in its place.
    bool word = !skeleton.empty() && skeleton.size() <= 1023;
    // A NUL would end the name early in the file, a blank split it.
    for (char ch : skeleton)
      if (text_is_space(ch) || ch == '\0') word = false;
    // A skinned model starts with "JM2" and a line holding the bone count and the skeleton name.
    // An unskinned one starts with "JM1".
    text_appendf(out, "JM2\n%d %s\n", bones, word ? skeleton.c_str() : "skeleton");
  } else {
    out->append("JM1\n");
  }
  for (const Mesh &m : model.meshes)
    append_mesh(out, m, true, bones);
  return true;
}

bool model_write_jm(const Model &model, const char *name) {
  std::string text;
  if (!name || !model_format_jm(model, &text)) {
    // A null name is logged as an empty name.
    log_print("Model %.900s cannot be written\n", name ? name : "");
    return false;
  }
  return text_write_data_file(name, text);
}
