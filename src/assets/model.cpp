// ".jm" models: reading, tangents, bone weights, the cache with its levels of
// detail, CPU skinning, reflection texture coordinates, bike variants and
// texture map names.
//
// File layout, all white-space separated numbers:
//   headerless:  V T, V × (x y z nx ny nz u v), T × (i j k)
//   "JM1":       meshes until one fails: shininess alpha r g b V T, vertices
//                as above, triangles
//   "JM2" B name: as "JM1", each vertex followed by B bone weights
// Every count is checked against the limits in model.h and against the bytes
// left in the file before anything is allocated, and every index against
// the vertex count, so a damaged file costs at most a few times its own size.

#include "assets/model.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "assets/model_text.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"

// model_vertex_weights, the parser and model_skin_mesh all hard-code four slots per vertex (nv * 4
// arrays, loops to 4), so this ties the constant to those literals.
static_assert(kModelBoneSlots == 4, "vertex layout keeps four influences");
// The parser refuses bone_count above kModelMaxBones, so every slot index b, which is below
// bone_count, stays under 65536.
static_assert(kModelMaxBones <= 65536, "bone indices are small ints");

// Degenerate texture mapping: below this |det| a triangle's tangent comes
// from its longer edge instead, scaled down so it barely counts.
static constexpr double kTangentMinDet = 1.0 / 1048576.0; // 2^-20

// ---- Parsing ----------------------------------------------------------------

namespace {

// Built once per file and passed read-only to each parse_mesh; bone_count stays 0 unless the
// header is version 2.
struct ParseContext {
  const char *name;
  int version;    // 0 headerless, 1, 2
  int bone_count; // version 2 only
};

// Logs why a mesh was refused. At the plain end of a multi-mesh file there is
// nothing to say: that is how the mesh list ends.
void parse_fail(const ParseContext &ctx, int mesh, const char *why) {
  // mesh is the zero-based place the mesh would take in model->meshes.
  log_print("%.900s: mesh %d: %s\n", ctx.name, mesh, why);
}

// Stops at the first number that fails to read; earlier entries of out are already written, but
// every caller drops the whole mesh on false.
bool read_floats(TextCursor &c, float *out, int n) {
  for (int i = 0; i < n; i++)
    if (!text_read_float(c, &out[i])) return false;
  return true;
}

// Fills m from the cursor. On false, m may be half-filled and is discarded. For versions 1 and 2
// any false ends the mesh list, so a bad mesh after good ones is logged but the earlier meshes
// still load.
bool parse_mesh(TextCursor &c, const ParseContext &ctx, int index, Mesh &m) {
  int v_count = 0, t_count = 0;
  if (ctx.version == 0) {
    if (!text_read_int(c, &v_count) || !text_read_int(c, &t_count)) {
      parse_fail(ctx, index, "no vertex and triangle counts");
      return false;
    }
    // Marks the headerless layout; model_mesh_wants_display_list returns true for any such mesh.
    m.plain_format = true;
  } else {
    // White space is skipped first so that trailing blanks or newlines count as the end of the
    // list rather than as a bad header.
    text_skip_space(c);
    if (c.p == c.end) return false; // the list simply ends here
    float header[5];
    if (!read_floats(c, header, 5) || !text_read_int(c, &v_count) || !text_read_int(c, &t_count)) {
      parse_fail(ctx, index, "bad mesh header");
      return false;
    }
    m.shininess = header[0];
    m.alpha = header[1];
    m.colour[0] = header[2];
    m.colour[1] = header[3];
    m.colour[2] = header[4];
    // Only a negative shininess keeps the file's alpha: "32 0.5 ..." gives alpha 1.0, while "-1
    // 0.5 ..." keeps 0.5.
    if (m.shininess >= 0.0f) m.alpha = 1.0f;
  }
  // Negative counts are refused here, before the uint64_t conversion below, where -1 would become
  // a huge number.
  if (v_count < 0 || v_count > kModelMaxVertices) {
    parse_fail(ctx, index, "vertex count out of range");
    return false;
  }
  if (t_count < 0 || t_count > kModelMaxTriangles) {
    parse_fail(ctx, index, "triangle count out of range");
    return false;
  }
  const int bones = ctx.version == 2 ? ctx.bone_count : 0;
  // Every number takes at least one byte of text: a count the rest of the
  // file cannot hold is refused before it sizes anything.
  const uint64_t numbers = uint64_t(v_count) * uint64_t(8 + bones) + uint64_t(t_count) * 3;
  // Example: 1000 vertices with 2 bones and 500 triangles need 1000 * 10 + 500 * 3 = 11500
  // numbers, so fewer than 11500 bytes left refuses the mesh.
  if (numbers > text_remaining(c)) {
    parse_fail(ctx, index, "counts larger than the file");
    return false;
  }

  const size_t nv = size_t(v_count);
  m.vertex_count = v_count;
  m.triangle_count = t_count;
  m.bone_count = bones;
  m.positions.resize(nv * 3);
  m.normals.resize(nv * 3);
  // Tangents start at zero and are filled by model_mesh_compute_tangents from model_mesh_finish.
  m.tangents.assign(nv * 3, 0.0f);
  m.uvs.resize(nv * 2);
  if (bones > 0) {
    m.weights.resize(nv * 4);
    m.bone_indices.resize(nv * 4);
  }
  // One scratch buffer of bone_count weights, reused for every vertex.
  std::vector<float> bone_weights(static_cast<size_t>(bones));
  // Limits the overflow warning to one console line per mesh.
  bool warned = false;
  for (size_t i = 0; i < nv; i++) {
    float v[8];
    if (!read_floats(c, v, 8)) {
      parse_fail(ctx, index, "bad vertex");
      return false;
    }
    std::copy(v, v + 3, &m.positions[i * 3]);
    std::copy(v + 3, v + 6, &m.normals[i * 3]);
    m.uvs[i * 2] = v[6];
    // The file's v is stored flipped: 0.25 is kept as 0.75.
    m.uvs[i * 2 + 1] = 1.0f - v[7];
    if (bones > 0) {
      if (!read_floats(c, bone_weights.data(), bones)) {
        parse_fail(ctx, index, "bad bone weight");
        return false;
      }
      // A false return only reports a fifth influence; the vertex keeps the four slots chosen and
      // the mesh still loads.
      if (!model_vertex_weights(bone_weights.data(), bones, &m.weights[i * 4], &m.bone_indices[i * 4]) &&
          !warned) {
        console_messagef("Warning: vertex with more than 4 bone influences in '%.900s'", ctx.name);
        warned = true;
      }
    }
  }
  m.indices.resize(size_t(t_count) * 3);
  for (size_t i = 0; i < m.indices.size(); i++) {
    int k = 0;
    if (!text_read_int(c, &k)) {
      parse_fail(ctx, index, "bad triangle");
      return false;
    }
    // Checked against v_count so that every later lookup of positions, normals or uvs through
    // indices stays inside the arrays.
    if (k < 0 || k >= v_count) {
      parse_fail(ctx, index, "triangle index out of range");
      return false;
    }
    m.indices[i] = uint32_t(k);
  }
  // Also recounts from the array sizes and makes the bind-pose copies for boned meshes.
  model_mesh_finish(m);
  return true;
}

} // namespace

// Keeps up to four positive weights, each taking the weakest slot, then scales them to sum to 1.
// Example: 0.4, 0.3, 0.2, 0.1 fill slots 0 to 3; a fifth 0.15 finds 0.1 weakest, sets overflow and
// replaces it, giving a sum of 1.05 that is then divided out.
bool model_vertex_weights(const float *bone_weights, int bone_count, float slot_weights[4],
                          int32_t slot_bones[4]) {
  bool overflow = false;
  for (int s = 0; s < 4; s++) {
    slot_weights[s] = 0.0f;
    slot_bones[s] = 0;
  }
  for (int b = 0; b < bone_count; b++) {
    float w = bone_weights[b];
    // The negated test also skips NaN, along with zero and negative weights.
    if (!(w > 0.0f)) continue;
    // The first slot holding the minimum wins, so empty slots (0) fill in order 0, 1, 2, 3.
    int weakest = 0;
    for (int s = 1; s < 4; s++)
      if (slot_weights[s] < slot_weights[weakest]) weakest = s;
    // A positive weakest weight means all four slots are taken.
    if (slot_weights[weakest] > 0.0f) {
      overflow = true;
      // A fifth influence takes the weakest slot, but never for a fainter
      // weight: dropping a strong influence for a faint one would tear the
      // skin at that joint.
      if (w < slot_weights[weakest]) continue;
    }
    // An equal weight also replaces the slot, since only a strictly smaller one is skipped.
    slot_weights[weakest] = w;
    slot_bones[weakest] = b;
  }
  float sum = slot_weights[0] + slot_weights[1] + slot_weights[2] + slot_weights[3];
  // With no positive weight, or a sum that overflowed to infinity, the fallback puts four quarters
  // on bone 0, which moves the vertex fully with bone 0.
  if (sum > 0.0f && std::isfinite(sum)) {
    for (int s = 0; s < 4; s++)
      slot_weights[s] /= sum;
  } else {
    for (int s = 0; s < 4; s++) {
      slot_weights[s] = 0.25f;
      slot_bones[s] = 0;
    }
  }
  // True unless some weight had to compete for a full set of slots.
  return !overflow;
}

// ---- Tangents ----------------------------------------------------------------

namespace {

// Double precision for summing many per-triangle tangents and for skinning sums.
struct V3 {
  double x, y, z;
};
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(V3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 load3(const float *p) {
  return {p[0], p[1], p[2]};
}
// Narrows back to float when storing.
void store3(float *p, V3 v) {
  p[0] = float(v.x);
  p[1] = float(v.y);
  p[2] = float(v.z);
}
bool finite3(V3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A unit vector perpendicular to n (the x axis when n says nothing), so
// normal mapping still has a sane frame where the tangents cancel out.
V3 default_tangent(V3 n) {
  // The negated comparison also sends NaN to the x-axis default.
  double nn = dot(n, n);
  if (!(nn > 1e-20) || !std::isfinite(nn)) return {1, 0, 0};
  n = n * (1.0 / std::sqrt(nn));
  // Removes n's component from the x axis, or from the z axis when x is nearly parallel to n; for
  // n = (1,0,0) the x axis leaves nothing and (0,0,1) is returned.
  for (V3 axis : {V3{1, 0, 0}, V3{0, 0, 1}}) {
    V3 t = axis - n * dot(axis, n);
    double tt = dot(t, t);
    if (tt > 1e-6) return t * (1.0 / std::sqrt(tt));
  }
  return {1, 0, 0};
}

} // namespace

// Per triangle, solves the UV edge system for a tangent and adds it to its three vertices, then
// normalises each sum; the tangent is not made orthogonal to the normal.
void model_mesh_compute_tangents(Mesh &m) {
  // A hand-built mesh may be inconsistent: never index past its arrays.
  const size_t nv = std::min(
      {size_t(std::max(m.vertex_count, 0)), m.positions.size() / 3, m.normals.size() / 3, m.uvs.size() / 2});
  std::vector<V3> sum(nv, V3{0, 0, 0});
  // A trailing partial triangle (size not a multiple of 3) is ignored, as are triangles with
  // indices past nv.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    uint32_t i0 = m.indices[t], i1 = m.indices[t + 1], i2 = m.indices[t + 2];
    if (i0 >= nv || i1 >= nv || i2 >= nv) continue;
    V3 p0 = load3(&m.positions[i0 * 3]), p1 = load3(&m.positions[i1 * 3]), p2 = load3(&m.positions[i2 * 3]);
    double u0 = m.uvs[i0 * 2], v0 = m.uvs[i0 * 2 + 1];
    double u1 = m.uvs[i1 * 2], v1 = m.uvs[i1 * 2 + 1];
    double u2 = m.uvs[i2 * 2], v2 = m.uvs[i2 * 2 + 1];
    V3 e1 = p1 - p0, e2 = p2 - p0;
    // Example: UVs (0,0), (1,0), (0,1) give det = 1*1 - 0*0 = 1 and tangent = e1.
    double det = (u1 - u0) * (v2 - v0) - (u2 - u0) * (v1 - v0);
    V3 tangent;
    if (std::fabs(det) >= kTangentMinDet) {
      tangent = (e1 * (v2 - v0) - e2 * (v1 - v0)) * (1.0 / det);
      V3 bitangent = (e2 * (u1 - u0) - e1 * (u2 - u0)) * (1.0 / det);
      // With the example above, the bitangent is e2 and T x B = e1 x e2, so the dot with e2 x e1
      // is negative and the tangent is kept. Mirroring u to (0,0), (-1,0), (0,1) gives det = -1
      // and T = -e1, so the test negates it back to e1; a zero or NaN dot also negates.
      if (!(dot(cross(tangent, bitangent), cross(e2, e1)) < 0.0)) tangent = tangent * -1.0;
    } else {
      // Degenerate UVs: the longer edge's direction scaled by 2^-20, so it only steers vertices
      // that no proper triangle reaches.
      double l1 = dot(e1, e1), l2 = dot(e2, e2);
      V3 longer = l1 >= l2 ? e1 : e2;
      double len = std::sqrt(std::max(l1, l2));
      tangent = len > 0.0 ? longer * (1.0 / len) : V3{1, 0, 0};
      tangent = tangent * kTangentMinDet;
    }
    sum[i0] = sum[i0] + tangent;
    sum[i1] = sum[i1] + tangent;
    sum[i2] = sum[i2] + tangent;
  }
  // Sized from vertex_count, so vertices beyond nv keep zero tangents.
  m.tangents.assign(size_t(std::max(m.vertex_count, 0)) * 3, 0.0f);
  for (size_t i = 0; i < nv; i++) {
    V3 t = sum[i];
    double len2 = dot(t, t);
    // Unused vertices, tangents that cancel and overflowing coordinates all
    // leave nothing to normalise: give them a frame instead of NaN.
    if (len2 > 0.0 && std::isfinite(len2) && finite3(t)) {
      t = t * (1.0 / std::sqrt(len2));
    } else {
      t = default_tangent(load3(&m.normals[i * 3]));
    }
    store3(&m.tangents[i * 3], t);
  }
}

// Recounts from the array sizes, pads normals and uvs with zeros, computes tangents, then takes
// the bind pose from the current arrays; calling it after model_skin_mesh would take the skinned
// pose as the bind pose.
void model_mesh_finish(Mesh &m) {
  // Integer division drops a trailing partial vertex or triangle.
  m.vertex_count = int(m.positions.size() / 3);
  m.triangle_count = int(m.indices.size() / 3);
  m.normals.resize(m.positions.size(), 0.0f);
  m.uvs.resize(size_t(m.vertex_count) * 2, 0.0f);
  model_mesh_compute_tangents(m);
  if (m.bone_count > 0) {
    m.weights.resize(size_t(m.vertex_count) * 4, 0.0f);
    m.bone_indices.resize(size_t(m.vertex_count) * 4, 0);
    m.bind_positions = m.positions;
    m.bind_normals = m.normals;
    m.bind_tangents = m.tangents;
  } else {
    m.weights.clear();
    m.bone_indices.clear();
    m.bind_positions.clear();
    m.bind_normals.clear();
    m.bind_tangents.clear();
  }
}

// ---- Whole files --------------------------------------------------------------

std::unique_ptr<Model> model_parse_jm(const char *text, size_t length, const char *name) {
  if (!name) name = "";
  // A null text becomes an empty cursor, which the headerless branch then refuses for lacking
  // counts.
  TextCursor c = text_cursor(text, text ? length : 0);
  ParseContext ctx{name, 0, 0};
  auto model = std::make_unique<Model>();
  model->name = name;
  // The version number follows "JM"; only 1 and 2 are accepted.
  if (text_match(c, "JM")) {
    if (!text_read_int(c, &ctx.version) || (ctx.version != 1 && ctx.version != 2)) {
      log_print("%.900s: unknown model version\n", name);
      return nullptr;
    }
    if (ctx.version == 2) {
      if (!text_read_int(c, &ctx.bone_count) || ctx.bone_count < 0 || ctx.bone_count > kModelMaxBones ||
          !text_read_word(c, &model->skeleton, 1023)) {
        log_print("%.900s: bad bone count or skeleton name\n", name);
        return nullptr;
      }
    }
  }
  model->version = ctx.version;
  // Headerless files hold exactly one mesh, and its failure fails the whole model.
  if (ctx.version == 0) {
    Mesh m;
    if (!parse_mesh(c, ctx, 0, m)) return nullptr;
    model->meshes.push_back(std::move(m));
  } else {
    // At most kModelMaxMeshes meshes; the first false ends the list, and only an empty list is
    // fatal.
    while (int(model->meshes.size()) < kModelMaxMeshes) {
      Mesh m;
      if (!parse_mesh(c, ctx, int(model->meshes.size()), m)) break;
      model->meshes.push_back(std::move(m));
    }
    if (model->meshes.empty()) {
      log_print("%.900s: no mesh\n", name);
      return nullptr;
    }
  }
  // has_reflective is set when any mesh uses the reflective shininess value.
  for (const Mesh &m : model->meshes)
    if (m.shininess == kShininessReflective) model->has_reflective = true;
  return model;
}

std::unique_ptr<Model> model_read(const char *name) {
  if (!name || !*name) return nullptr;
  std::string text;
  // text_read_data_file caps the text at kModelMaxFileBytes.
  if (!text_read_data_file(name, kModelMaxFileBytes, &text)) return nullptr;
  return model_parse_jm(text.data(), text.size(), name);
}

// ---- Cache -------------------------------------------------------------------------

namespace {

// The cache owns each base model, and each base owns its levels through lod_next. generation
// stamps models on use, and release_hook sees every model of a chain before it is freed.
struct ModelCacheState {
  std::vector<std::unique_ptr<Model>> models;
  int generation = 0;
  bool verbose = false;
  void (*release_hook)(Model *) = nullptr;
};

ModelCacheState g_cache;

// Runs the hook on the base and on each level; the unique_ptr frees them afterwards.
void release_chain(Model *m) {
  for (; m; m = m->lod_next.get())
    if (g_cache.release_hook) g_cache.release_hook(m);
}

// Where a name's extension starts (its last "." after the last "/"), or npos.
size_t extension_at(const std::string &name) {
  // Example: "dir/x.jm" gives the index of '.', while "a.b/c" gives npos because the dot lies
  // before the slash.
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

bool ends_with_nocase(const std::string &s, const char *tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Data files "<stem>_lod<number>..." become coarser levels at 2^number feet,
// kept in order of distance behind the base model.
void attach_lod_levels(Model &base, const char *name) {
  // Skips the leading '@', which model_load requires before calling this: "@bikes/x.jm" gives the
  // stem "bikes/x_lod".
  std::string rel(name + 1);
  size_t dot = extension_at(rel);
  std::string stem = (dot == std::string::npos ? rel : rel.substr(0, dot)) + "_lod";
  const char *const *list = data_list();
  // The list ends at a null or empty entry.
  for (int i = 0; list && list[i] && list[i][0]; i++) {
    const char *entry = list[i];
    if (strncasecmp(entry, stem.c_str(), stem.size()) != 0) continue;
    const char *num = entry + stem.size();
    const char *end = entry + std::strlen(entry);
    if (num < end && *num == '+') num++;
    double level = 0.0;
    // "bikes/x_lod+5.jm" parses 5 and gives a distance of 2^5 = 32; "_lod-1" gives 0.5. Entries
    // without a number after the stem are skipped.
    auto [next, ec] = std::from_chars(num, end, level, std::chars_format::general);
    if (ec != std::errc() || next == num) continue;
    float distance = float(std::exp2(level));
    // A huge level overflows exp2 to infinity and is skipped.
    if (!std::isfinite(distance)) continue;
    std::string file = std::string("@") + entry;
    if (ends_with_nocase(file, ".gz")) file.resize(file.size() - 3);
    // "x.jm" and "x.jm.gz" are one file to data_open: load it once.
    bool seen = strcasecmp(file.c_str(), name) == 0;
    for (Model *m = base.lod_next.get(); m && !seen; m = m->lod_next.get())
      seen = strcasecmp(m->name.c_str(), file.c_str()) == 0;
    if (seen) continue;
    // model_read rather than model_load: levels never become cache entries of their own and live
    // only in the base's chain.
    std::unique_ptr<Model> level_model = model_read(file.c_str());
    if (!level_model) continue;
    level_model->lod_distance = distance;
    level_model->generation = base.generation;
    std::unique_ptr<Model> *slot = &base.lod_next;
    // Goes past equal distances, so the chain stays ascending and ties keep data_list order.
    while (*slot && (*slot)->lod_distance <= distance)
      slot = &(*slot)->lod_next;
    level_model->lod_next = std::move(*slot);
    *slot = std::move(level_model);
  }
}

} // namespace

// Looks for an exact name, then a case-insensitive one; a hit refreshes its generation. Otherwise
// it reads the file, stamps it and attaches levels for '@' names. The pointer stays owned by the
// cache until model_drop_stale or model_cache_reset removes it.
Model *model_load(const char *name) {
  if (!name || !*name) return nullptr;
  for (auto &m : g_cache.models) {
    if (m->name == name) {
      m->generation = g_cache.generation;
      return m.get();
    }
  }
  // Names that differ only in case therefore share one model.
  for (auto &m : g_cache.models) {
    if (strcasecmp(m->name.c_str(), name) == 0) {
      console_messagef("Warning: case mismatch on '%.900s'", name);
      m->generation = g_cache.generation;
      return m.get();
    }
  }
  std::unique_ptr<Model> model = model_read(name);
  if (!model) return nullptr;
  model->generation = g_cache.generation;
  if (name[0] == '@') attach_lod_levels(*model, name);
  g_cache.models.push_back(std::move(model));
  return g_cache.models.back().get();
}

int model_generation() {
  return g_cache.generation;
}

// Models loaded or looked up after this call carry the new number and survive the next
// model_drop_stale.
int model_generation_begin() {
  return ++g_cache.generation;
}

// Drops models whose stamp is neither 0 nor the current generation, compacting the survivors in
// order. Example: at generation 3 a model stamped 2 goes, while one stamped 0 (loaded before any
// begin) stays until model_cache_reset.
void model_drop_stale() {
  auto &models = g_cache.models;
  size_t kept = 0;
  for (size_t i = 0; i < models.size(); i++) {
    Model *m = models[i].get();
    if (m->generation != 0 && m->generation != g_cache.generation) {
      if (g_cache.verbose) console_messagef("deleting model %.900s", m->name.c_str());
      release_chain(m);
      // Freed only after release_chain has shown it to the hook.
      models[i].reset();
    } else {
      models[kept++] = std::move(models[i]);
    }
  }
  models.resize(kept);
}

void model_set_release_hook(void (*hook)(Model *model)) {
  g_cache.release_hook = hook;
}

void model_set_verbose(bool verbose) {
  g_cache.verbose = verbose;
}

// Restarts the generations at 0 as well.
void model_cache_reset() {
  for (auto &m : g_cache.models)
    release_chain(m.get());
  g_cache.models.clear();
  g_cache.generation = 0;
}

int model_cache_count() {
  return int(g_cache.models.size());
}

// Walks down the chain while the next level's threshold (distance minus bias) is at most zero or
// reached by scale * distance. Example: levels at 32 and 64, scale 1, bias 0 and distance 40
// select the 32 level. A NaN distance moves only past thresholds at or below zero.
const Model *model_lod_select(const Model *model, float distance, float scale, float bias) {
  if (!model) return nullptr;
  while (const Model *next = model->lod_next.get()) {
    float from = next->lod_distance - bias;
    if (!(from <= 0.0f || scale * distance >= from)) break;
    model = next;
  }
  return model;
}

// ---- Drawing helpers ------------------------------------------------------------

bool model_mesh_wants_display_list(const Mesh &mesh, bool shaders) {
  // Plain-format meshes always qualify; others need shaders, or no bones and a non-negative
  // shininess.
  if (mesh.plain_format) return true;
  return shaders || (mesh.bone_count == 0 && mesh.shininess >= 0.0f);
}

namespace {

// r is read column-major: r[0], r[1], r[2] form the first column.
V3 rotate(const float *r, V3 v) {
  return {r[0] * v.x + r[3] * v.y + r[6] * v.z, r[1] * v.x + r[4] * v.y + r[7] * v.z,
          r[2] * v.x + r[5] * v.y + r[8] * v.z};
}

// Normalises when there is a length to divide by; a zero normal in the file
// stays zero rather than turning into NaN.
V3 normalised(V3 v) {
  double l2 = dot(v, v);
  return l2 > 0.0 && std::isfinite(l2) ? v * (1.0 / std::sqrt(l2)) : v;
}

} // namespace

// Rebuilds positions, normals and tangents from the bind arrays on each call, so repeated calls
// never compound. Each position is the weighted sum of R(p - centre) + translation; normals and
// tangents are only rotated, then normalised. A vertex with no usable influence ends at the
// origin.
bool model_skin_mesh(Mesh &mesh, const BoneData &bones) {
  if (mesh.bone_count <= 0 || bones.count != mesh.bone_count || !bones.centres || !bones.translations ||
      !bones.rotations)
    return false;
  const size_t nv = size_t(mesh.vertex_count);
  // A hand-built mesh that was never finished has no bind pose to start from.
  for (const std::vector<float> *v : {&mesh.bind_positions, &mesh.bind_normals, &mesh.bind_tangents,
                                      &mesh.positions, &mesh.normals, &mesh.tangents})
    if (v->size() < nv * 3) return false;
  if (mesh.weights.size() < nv * 4 || mesh.bone_indices.size() < nv * 4) return false;
  for (size_t i = 0; i < nv; i++) {
    V3 p = load3(&mesh.bind_positions[i * 3]);
    V3 n = load3(&mesh.bind_normals[i * 3]);
    V3 t = load3(&mesh.bind_tangents[i * 3]);
    V3 pos{0, 0, 0}, nor{0, 0, 0}, tan{0, 0, 0};
    for (int s = 0; s < 4; s++) {
      double w = mesh.weights[i * 4 + s];
      int b = mesh.bone_indices[i * 4 + s];
      // Skips empty slots and bone indices outside bones.count.
      if (!(w > 0.0) || b < 0 || b >= bones.count) continue;
      const float *r = &bones.rotations[b * 9];
      V3 c = load3(&bones.centres[b * 3]);
      V3 o = load3(&bones.translations[b * 3]);
      pos = pos + (rotate(r, p - c) + o) * w;
      nor = nor + rotate(r, n) * w;
      tan = tan + rotate(r, t) * w;
    }
    store3(&mesh.positions[i * 3], pos);
    store3(&mesh.normals[i * 3], normalised(nor));
    store3(&mesh.tangents[i * 3], normalised(tan));
  }
  return true;
}

void model_reflection_uvs(const Mesh &mesh, const float camera[3], const float orientation[9],
                          float *uv_out) {
  // uv_out needs 2 * vertex_count floats.
  constexpr double kTwoPi = 6.283185307179586;
  V3 cam = load3(camera);
  for (size_t i = 0; i < size_t(mesh.vertex_count); i++) {
    V3 d = load3(&mesh.positions[i * 3]) - cam;
    V3 n = load3(&mesh.normals[i * 3]);
    // Reflects the view direction about the normal (d - 2(d.n)n, exact for unit normals), then
    // turns it by orientation.
    V3 r = rotate(orientation, d - n * (2.0 * dot(d, n)));
    double len = std::sqrt(dot(r, r));
    double u = 0.5, v = 0.5;
    if (len > 0.0 && std::isfinite(len)) {
      r = r * (1.0 / len);
      // a runs from 0 (straight up) to 0.5 (straight down), so u and v fall within a disc of
      // radius 0.5 around (0.5, 0.5). Example: r = (1,0,0) gives a = 0.25, u = 0.75, v = 0.5.
      double a = std::acos(std::clamp(r.y, -1.0, 1.0)) / kTwoPi;
      double h = std::sqrt(r.x * r.x + r.z * r.z);
      // Straight up or down has no horizontal direction: the map's centre,
      // or a point on its rim.
      if (h > 1e-12) {
        u = a * r.x / h + 0.5;
        v = a * r.z / h + 0.5;
      } else {
        // Straight up gives the centre (0.5, 0.5); straight down gives (1.0, 0.5) on the rim.
        u = a + 0.5;
      }
    }
    uv_out[i * 2] = float(u);
    uv_out[i * 2 + 1] = float(v);
  }
}

// ---- Variants and texture maps -------------------------------------------------

bool model_variant_name(const char *model_name, const char *skin_name, std::string *out) {
  // Inserts the skin file's text from its first '-' up to its second '-' before the model's
  // extension. Example: "@bikes/bike.jm" with "@skins/bike-red-1.png" gives "@bikes/bike-red.jm".
  // A skin with fewer than two dashes, or a model without an extension, gives no variant.
  if (!model_name || !skin_name || !*skin_name) return false;
  const char *skin_file = std::strrchr(skin_name, '/');
  skin_file = skin_file ? skin_file + 1 : skin_name;
  const char *first = std::strchr(skin_file, '-');
  const char *second = first ? std::strchr(first + 1, '-') : nullptr;
  if (!second) return false;
  std::string model(model_name);
  size_t dot = extension_at(model);
  if (dot == std::string::npos) return false;
  *out = model.substr(0, dot) + std::string(first, second) + ".jm";
  return true;
}

// Without a variant name, the plain model is loaded. With one, the variant is tried and then the
// same file name in the skin's directory; the plain model is not tried as a fallback.
Model *model_variant_load(const char *model_name, const char *skin_name, bool warn) {
  std::string variant;
  if (!model_variant_name(model_name, skin_name, &variant)) {
    Model *m = model_load(model_name);
    if (!m && warn) console_messagef("Warning: Can't load %.900s", model_name ? model_name : "");
    return m;
  }
  if (Model *m = model_load(variant.c_str())) return m;
  // The same file name beside the skin, for skins shipped with their models.
  std::string skin(skin_name);
  size_t slash = skin.rfind('/');
  // Example: skin "@skins/bike-red-1.png" and variant "@bikes/bike-red.jm" give beside =
  // "@skins/bike-red.jm".
  std::string dir = slash != std::string::npos ? skin.substr(0, slash + 1) : (skin[0] == '@' ? "@" : "");
  size_t vslash = variant.rfind('/');
  std::string file = vslash != std::string::npos ? variant.substr(vslash + 1)
                                                 : (variant[0] == '@' ? variant.substr(1) : variant);
  std::string beside = dir + file;
  if (Model *m = model_load(beside.c_str())) return m;
  if (warn) console_messagef("Warning: Can't load %.450s or %.450s", variant.c_str(), beside.c_str());
  return nullptr;
}

// Skin first, then base, each with .seq, .png and .ppm: "bike.png" with "_norm" gives
// "bike_norm.seq", "bike_norm.png" and "bike_norm.ppm". That makes up to six names, in the order
// they are tried.
std::vector<std::string> model_map_candidates(const char *skin_name, const char *base_name,
                                              const char *suffix) {
  std::vector<std::string> names;
  for (const char *texture : {skin_name, base_name}) {
    if (!texture || !*texture) continue;
    std::string stem(texture);
    size_t dot = extension_at(stem);
    if (dot != std::string::npos) stem.resize(dot);
    for (const char *ext : {".seq", ".png", ".ppm"})
      names.push_back(stem + suffix + ext);
  }
  return names;
}

// Returns the first nonzero id from load; 0 means no candidate loaded.
static unsigned first_map(const char *skin, const char *base, const char *suffix, TextureLoadFn load,
                          void *context) {
  if (!load) return 0;
  for (const std::string &name : model_map_candidates(skin, base, suffix))
    if (unsigned id = load(name.c_str(), context)) return id;
  return 0;
}

unsigned normal_map_for(const char *skin_name, const char *base_name, TextureLoadFn load, void *context) {
  return first_map(skin_name, base_name, "_norm", load, context);
}

unsigned specular_map_for(const char *skin_name, const char *base_name, TextureLoadFn load, void *context) {
  return first_map(skin_name, base_name, "_spec", load, context);
}

void model_texture_set_load(ModelTextureSet &set, bool shaders, TextureLoadFn load, void *context) {
  // All three ids are cleared first, so any early return leaves them 0.
  set.texture = set.normal_map = set.specular_map = 0;
  if (!load) return;
  if (!set.skin.empty()) set.texture = load(set.skin.c_str(), context);
  if (!shaders) return;
  // Normal and specular maps are searched from both skin and base even when the skin is empty.
  set.normal_map = normal_map_for(set.skin.c_str(), set.base.c_str(), load, context);
  set.specular_map = specular_map_for(set.skin.c_str(), set.base.c_str(), load, context);
}
