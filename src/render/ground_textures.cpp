// Ground textures: the method choice, the caches (detail windows, blocks,
// low-detail lighting), composition by the three methods and the per-frame
// refresh. Composition lays the tile textures over their cells (the outer
// sixteenth of each tile image is never shown), blends the decals on top and
// multiplies the lighting in at twice its stored half scale.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/image.h"
#include "core/log.h"
#include "core/runtime.h"
#include "render/gl_caps.h"
#include "render/ground_internal.h"
#include "render/shaders.h"
#include "render/texture.h"

namespace {

GroundSettings g_settings;
GroundStats g_stats;

constexpr int kLowStride = 384; // samples between low-detail textures
constexpr int kLowMargin = 64;  // samples of overlap on each side
constexpr int kLowMax = 512;

// Texels of normal and specular textures before their first composition:
// flat, fully lit ground (x = z = 0 at 128, light 255) without highlights.
constexpr uint8_t kFlatNormal[3] = {128, 255, 128};
constexpr uint8_t kNoHighlight[3] = {0, 255, 255};

// The two checks of the placeholder texture (before scaling by level).
constexpr uint8_t kCheckLight[3] = {184, 160, 120};
constexpr uint8_t kCheckDark[3] = {120, 100, 70};

bool caps_renderer_contains(const char *text) {
  return gl_caps()->renderer.find(text) != std::string::npos;
}

bool use_mipmaps(const GroundState *g) {
  if (!g_settings.mipmaps) return false;
  if (g->method == kGroundMethodCopyTex) return gl_caps()->has_generate_mipmap;
  return true;
}

void set_ground_filter(const GroundState *g) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  use_mipmaps(g) ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Uploads an M x M RGB image into the bound texture, with its reduced levels
// built here when mipmaps are on and nothing else makes them.
void upload_rgb(const GroundState *g, const uint8_t *pixels, bool whole) {
  const int M = g->size;
  if (whole)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, M, M, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  else
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, M, M, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  if (!use_mipmaps(g)) return;
  if (g->method == kGroundMethodFramebuffer) {
    gl_caps()->procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    return;
  }
  std::vector<uint8_t> chain(mip_chain_pixels(M, M) * 3 + 3);
  std::memcpy(chain.data(), pixels, size_t(M) * M * 3);
  mip_build(chain.data(), M, M, 3, 0);
  size_t at = size_t(M) * M * 3;
  int w = M, h = M, level = 0;
  while (w > 1 || h > 1) {
    mip_next_size(w, h, &w, &h);
    level++;
    if (whole)
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, chain.data() + at);
    else
      glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, chain.data() + at);
    at += size_t(w) * h * 3;
  }
}

GLuint make_texture(GroundState *g, const uint8_t *pixels) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  set_ground_filter(g);
  if (g->method == kGroundMethodCopyTex && use_mipmaps(g))
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
  upload_rgb(g, pixels, true);
  texture_memory_add(uint64_t(g->size) * g->size * 3 * (use_mipmaps(g) ? 4 : 3) / 3);
  return id;
}

std::vector<uint8_t> uniform_pixels(int M, const uint8_t rgb[3]) {
  std::vector<uint8_t> px(size_t(M) * M * 3);
  for (size_t k = 0; k < px.size(); k += 3)
    std::memcpy(&px[k], rgb, 3);
  return px;
}

std::vector<uint8_t> placeholder(int M, int level) {
  std::vector<uint8_t> px(size_t(M) * M * 3);
  const int check = std::max(1, 64 >> level);
  const int scale = (1530 - 255 * level) / 6; // of 255
  for (int y = 0; y < M; y++)
    for (int x = 0; x < M; x++) {
      const uint8_t *c = ((x / check + y / check) & 1) ? kCheckDark : kCheckLight;
      for (int k = 0; k < 3; k++)
        px[(size_t(y) * M + x) * 3 + k] = uint8_t(c[k] * scale / 255);
    }
  return px;
}

// ---------------------------------------------------------------------------
// Low-detail lighting textures.

int low_index_of(const GroundState *g, int sample) {
  return std::clamp(sample / kLowStride, 0, g->low_count - 1);
}

// What the low-detail textures hold: the shading, or with normal-mapped
// ground the normals and light amount.
const uint8_t *low_source(const Terrain *t, const GroundState *g) {
  return g->normal_mapped && t->normal_light ? t->normal_light : t->shading;
}

// Rebuilds rows j0..j1 (field samples, clamped to the texture) of low-detail
// texture (ti, tj) from its source and uploads them.
void low_upload(Terrain *t, GroundState *g, int ti, int tj, int j0, int j1) {
  const int wi = ground_low_size(g, ti), wj = ground_low_size(g, tj);
  const int base_i = ti * kLowStride - kLowMargin, base_j = tj * kLowStride - kLowMargin;
  const int r0 = std::clamp(j0 - base_j, 0, wj - 1), r1 = std::clamp(j1 - base_j, 0, wj - 1);
  if (r0 > r1) return;
  std::vector<uint8_t> rows(size_t(wi) * (r1 - r0 + 1) * 3);
  const int S = t->S;
  const uint8_t *source = low_source(t, g);
  for (int r = r0; r <= r1; r++) {
    const int j = std::clamp(base_j + r, 0, S - 1);
    for (int c = 0; c < wi; c++) {
      const int i = std::clamp(base_i + c, 0, S - 1);
      std::memcpy(&rows[(size_t(r - r0) * wi + c) * 3], source + (size_t(j) * S + i) * 3, 3);
    }
  }
  glBindTexture(GL_TEXTURE_2D, g->low_textures[size_t(tj) * g->low_count + ti]);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r0, wi, r1 - r0 + 1, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
}

void create_low_detail(Terrain *t, GroundState *g) {
  const int R = t->R;
  g->low_count = std::max(1, (2 * R / 128 + 2) / 3);
  int K = 1;
  while (K < 2 * R - kLowStride * g->low_count + 512)
    K <<= 1;
  g->low_last_size = std::min(K, kLowMax);
  const int V = g->low_count;
  g->low_textures.assign(size_t(V) * V, 0);
  g->low_dirty.assign(size_t(V) * V, GroundState::LowDirty{});
  for (int tj = 0; tj < V; tj++)
    for (int ti = 0; ti < V; ti++) {
      GLuint id = 0;
      glGenTextures(1, &id);
      glBindTexture(GL_TEXTURE_2D, id);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      const int wi = ground_low_size(g, ti), wj = ground_low_size(g, tj);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, wi, wj, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
      texture_memory_add(uint64_t(wi) * wj * 3);
      g->low_textures[size_t(tj) * V + ti] = id;
      low_upload(t, g, ti, tj, 0, t->S - 1);
    }
  if (g_settings.log_verbosity >= 1)
    log_print("%dx%d low detail textures needed for %dx%d field\n", V, V, t->S, t->S);
}

// ---------------------------------------------------------------------------
// Composition.

// Decals whose bounding box meets the world rectangle, ascending.
std::vector<int> decals_over(const Terrain *t, float x0, float z0, float x1, float z1) {
  std::vector<int> out;
  if (t->decals.empty()) return out;
  const float region = t->extent / kDecalGrid;
  const int rx0 = std::clamp(int(x0 / region), 0, kDecalGrid - 1),
            rx1 = std::clamp(int(x1 / region), 0, kDecalGrid - 1);
  const int rz0 = std::clamp(int(z0 / region), 0, kDecalGrid - 1),
            rz1 = std::clamp(int(z1 / region), 0, kDecalGrid - 1);
  for (int rz = rz0; rz <= rz1; rz++)
    for (int rx = rx0; rx <= rx1; rx++)
      for (int d : t->decal_grid[rz * kDecalGrid + rx]) {
        if (d < 0 || d >= int(t->decals.size())) continue;
        const Decal &dc = t->decals[size_t(d)];
        const float hx =
            0.5f * (std::fabs(dc.size * dc.aspect * dc.cos_angle) + std::fabs(dc.size * dc.sin_angle));
        const float hz =
            0.5f * (std::fabs(dc.size * dc.aspect * dc.sin_angle) + std::fabs(dc.size * dc.cos_angle));
        if (dc.x + hx < x0 || dc.x - hx > x1 || dc.z + hz < z0 || dc.z - hz > z1) continue;
        out.push_back(d);
      }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// World position of decal-local (s, t) in 0..1: s along the decal's length
// (local x), t along its width (local z).
void decal_point(const Decal &d, float s, float t, float *wx, float *wz) {
  const float lx = (s - 0.5f) * d.size * d.aspect, lz = (t - 0.5f) * d.size;
  *wx = d.x + lx * d.cos_angle + lz * d.sin_angle;
  *wz = d.z - lx * d.sin_angle + lz * d.cos_angle;
}

const uint8_t *image_level(const uint8_t *pixels, int w, int h, int level, int *lw, int *lh) {
  size_t at = 0;
  for (int k = 0; k < level && (w > 1 || h > 1); k++) {
    at += size_t(w) * h * 4;
    mip_next_size(w, h, &w, &h);
  }
  *lw = w, *lh = h;
  return pixels + at;
}

// Method 1: the whole composition in main memory.
void compose_software(Terrain *t, GroundState *g, GLuint target, int cx, int cz, int c) {
  const int M = g->size;
  g->scratch.assign(size_t(M) * M * 3, 0);
  uint8_t *buf = g->scratch.data();
  const int R = t->R;
  // Tiles, nearest texel in 16.16 fixed point.
  for (int py = 0; py < M; py++) {
    const int64_t vz = ((int64_t(2 * py + 1) * c) << 15) / M; // cells, 16.16
    const int tz = std::min(cz + int(vz >> 16), R - 1);
    const int64_t fz = vz & 0xffff;
    for (int px = 0; px < M; px++) {
      const int64_t vx = ((int64_t(2 * px + 1) * c) << 15) / M;
      const int tx = std::min(cx + int(vx >> 16), R - 1);
      const GroundTile &tile = t->tiles[t->tilemap[size_t(tz) * R + tx]];
      if (!tile.image) continue;
      // The level whose texels are not smaller than the pixels.
      const float shown = 0.875f * float(tile.image_width) * float(c) / float(M);
      int level = 0;
      for (float s = shown; s > 1.0f && level < 16; s *= 0.5f)
        level++;
      int w, h;
      const uint8_t *img = image_level(tile.image, tile.image_width, tile.image_height, level, &w, &h);
      const int64_t fx = vx & 0xffff;
      // 1/16 + 7/8 of the fraction, in 16.16.
      const int ix = int(((4096 + ((fx * 57344) >> 16)) * w) >> 16);
      const int iy = int(((4096 + ((fz * 57344) >> 16)) * h) >> 16);
      const uint8_t *texel = img + (size_t(std::min(iy, h - 1)) * w + std::min(ix, w - 1)) * 4;
      std::memcpy(buf + (size_t(py) * M + px) * 3, texel, 3);
    }
  }
  g_stats.tiles_composed += c * c;
  // Decals: each pixel inside a decal's rectangle blends its texel by alpha.
  const float cell = t->tile_cell;
  const float wx0 = cx * cell, wz0 = cz * cell, span = c * cell;
  for (int d : decals_over(t, wx0, wz0, wx0 + span, wz0 + span)) {
    const Decal &dc = t->decals[size_t(d)];
    if (!dc.image || dc.size <= 0 || dc.aspect <= 0) continue;
    g_stats.decals_composed++;
    const float len = dc.size * dc.aspect, wid = dc.size;
    for (int py = 0; py < M; py++) {
      const float wz = wz0 + (py + 0.5f) * span / M;
      for (int px = 0; px < M; px++) {
        const float wx = wx0 + (px + 0.5f) * span / M;
        const float rx = wx - dc.x, rz = wz - dc.z;
        const float lx = rx * dc.cos_angle - rz * dc.sin_angle;
        const float lz = rx * dc.sin_angle + rz * dc.cos_angle;
        const float s = lx / len + 0.5f, tt = lz / wid + 0.5f;
        if (s < 0 || s >= 1 || tt < 0 || tt >= 1) continue;
        const int ix = std::min(int(s * dc.image_width), dc.image_width - 1);
        const int iy = std::min(int(tt * dc.image_height), dc.image_height - 1);
        const uint8_t *texel = dc.image + (size_t(iy) * dc.image_width + ix) * 4;
        uint8_t *out = buf + (size_t(py) * M + px) * 3;
        const int a = texel[3];
        if (a == 0) continue;
        for (int k = 0; k < 3; k++)
          out[k] = a == 255 ? texel[k] : uint8_t((texel[k] * a + out[k] * (255 - a) + 127) / 255);
      }
    }
  }
  // Lighting, bilinear between samples, twice the stored half scale.
  const int S = t->S;
  for (int py = 0; py < M; py++) {
    const float sj = 2.0f * cz + (py + 0.5f) * 2.0f * c / M;
    const int j = std::min(int(sj), S - 2);
    const float fj = sj - j;
    for (int px = 0; px < M; px++) {
      const float si = 2.0f * cx + (px + 0.5f) * 2.0f * c / M;
      const int i = std::min(int(si), S - 2);
      const float fi = si - i;
      const uint8_t *a = t->shading + (size_t(j) * S + i) * 3, *b = a + 3, *e = a + size_t(S) * 3, *f = e + 3;
      uint8_t *out = buf + (size_t(py) * M + px) * 3;
      for (int k = 0; k < 3; k++) {
        const float light = (a[k] * (1 - fi) + b[k] * fi) * (1 - fj) + (e[k] * (1 - fi) + f[k] * fi) * fj;
        out[k] = uint8_t(std::min(255.0f, out[k] * light * (2.0f / 255.0f) + 0.5f));
      }
    }
  }
  glBindTexture(GL_TEXTURE_2D, target);
  upload_rgb(g, buf, false);
}

// Methods 2 and 3: drawn with GL into the frame buffer or the texture. A
// composition draws a window of c x c tile cells starting at cell (cx, cz)
// over the whole target; positions -1..1 on the plane z = -1 fill it.
struct ComposeWindow {
  int cx, cz, c;
  float s0, t0, s1, t1; // where the window lies in its low-detail texture
  GLuint low;           // that low-detail texture (shading, or normals with light)
};

ComposeWindow compose_window(const GroundState *g, int cx, int cz, int c) {
  ComposeWindow w{cx, cz, c, 0, 0, 0, 0, 0};
  // Each sample lands on its texel centre.
  const int i0 = 2 * cx, j0 = 2 * cz, samples = 2 * c;
  const int ti = low_index_of(g, i0), tj = low_index_of(g, j0);
  const float wi = float(ground_low_size(g, ti)), wj = float(ground_low_size(g, tj));
  w.s0 = (i0 - ti * kLowStride + kLowMargin + 0.5f) / wi, w.s1 = w.s0 + samples / wi;
  w.t0 = (j0 - tj * kLowStride + kLowMargin + 0.5f) / wj, w.t1 = w.t0 + samples / wj;
  w.low = g->low_textures.empty() ? 0 : g->low_textures[size_t(tj) * g->low_count + ti];
  return w;
}

// Binds the target (method 3) and sets up the drawing state; false when the
// framebuffer object cannot take it (the texture keeps its content).
bool compose_begin(GroundState *g, GLuint target) {
  const GlCaps *caps = gl_caps();
  const int M = g->size;
  if (g->method == kGroundMethodFramebuffer) {
    caps->procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g->framebuffer);
    caps->procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target,
                                          0);
    GLenum status = caps->procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      console_messagef("Framebuffer error %x", unsigned(status));
      caps->procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      return false;
    }
  }
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TEXTURE_BIT |
               GL_CURRENT_BIT | GL_POLYGON_BIT | GL_SCISSOR_BIT);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glViewport(0, 0, M, M);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  return true;
}

// Copies the drawing into the target (method 2) or lets go of it (method 3),
// with fresh mipmaps, and restores the state.
void compose_end(GroundState *g, GLuint target) {
  const GlCaps *caps = gl_caps();
  glBindTexture(GL_TEXTURE_2D, target);
  if (g->method == kGroundMethodCopyTex) {
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, g->size, g->size);
  } else {
    caps->procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (use_mipmaps(g)) caps->procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

// One quad over the whole target with the given texture coordinates.
void target_quad(float s0, float t0, float s1, float t1) {
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0), glVertex3f(-1, -1, -1);
  glTexCoord2f(s1, t0), glVertex3f(1, -1, -1);
  glTexCoord2f(s1, t1), glVertex3f(1, 1, -1);
  glTexCoord2f(s0, t1), glVertex3f(-1, 1, -1);
  glEnd();
}

// The tile index of a window cell (cells past the field repeat its edge).
int tile_of(const Terrain *t, const ComposeWindow &w, int x, int z) {
  const int R = t->R;
  return t->tilemap[size_t(std::min(w.cz + z, R - 1)) * R + std::min(w.cx + x, R - 1)];
}

// Every cell's picture from `pictures` (indexed by tile; 0 = leave that cell
// alone) as a quad over its cell, showing the inner 7/8 of the picture; one
// bind per tile kind.
void draw_tile_cells(const Terrain *t, const ComposeWindow &w, const GLuint *pictures) {
  const float step = 2.0f / float(w.c);
  bool used[kMaxGroundTiles] = {};
  for (int z = 0; z < w.c; z++)
    for (int x = 0; x < w.c; x++)
      used[tile_of(t, w, x, z)] = true;
  for (int k = 0; k < t->tile_count; k++) {
    if (!used[k] || !pictures[k]) continue;
    glBindTexture(GL_TEXTURE_2D, pictures[k]);
    glBegin(GL_QUADS);
    for (int z = 0; z < w.c; z++)
      for (int x = 0; x < w.c; x++) {
        if (tile_of(t, w, x, z) != k) continue;
        const float X = -1 + x * step, Y = -1 + z * step;
        glTexCoord2f(0.0625f, 0.0625f), glVertex3f(X, Y, -1);
        glTexCoord2f(0.9375f, 0.0625f), glVertex3f(X + step, Y, -1);
        glTexCoord2f(0.9375f, 0.9375f), glVertex3f(X + step, Y + step, -1);
        glTexCoord2f(0.0625f, 0.9375f), glVertex3f(X, Y + step, -1);
      }
    glEnd();
  }
}

bool ati_x1270_bug() {
  static const bool bug = [] {
    bool found = caps_renderer_contains("ATI Radeon X1270");
    if (found) log_print("Working around ATI Radeon X1270 bug\n");
    return found;
  }();
  return bug;
}

// Which of a decal's pictures a composition lays down.
enum class DecalPicture { kColour, kNormal, kSpecular };

// The decals over the window, each picture as its rotated rectangle, alpha
// blended. Returns how many were drawn.
int draw_decals(const Terrain *t, const ComposeWindow &w, DecalPicture which) {
  const float cell = t->tile_cell;
  const float wx0 = w.cx * cell, wz0 = w.cz * cell, span = w.c * cell;
  const std::vector<int> decals = decals_over(t, wx0, wz0, wx0 + span, wz0 + span);
  if (decals.empty()) return 0;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  int drawn = 0;
  for (int d : decals) {
    const Decal &dc = t->decals[size_t(d)];
    const GLuint picture = which == DecalPicture::kColour   ? dc.texture
                           : which == DecalPicture::kNormal ? dc.normal_texture
                                                            : dc.specular_texture;
    if (!picture) continue;
    drawn++;
    int O = 1;
    if (ati_x1270_bug() && dc.size > 256) {
      O = 2;
      while (dc.size / O > 256)
        O <<= 1;
    }
    glBindTexture(GL_TEXTURE_2D, picture);
    glBegin(GL_QUADS);
    for (int b = 0; b < O; b++)
      for (int a = 0; a < O; a++) {
        const float s[4] = {float(a) / O, float(a + 1) / O, float(a + 1) / O, float(a) / O};
        const float tt[4] = {float(b) / O, float(b) / O, float(b + 1) / O, float(b + 1) / O};
        for (int k = 0; k < 4; k++) {
          float wx, wz;
          decal_point(dc, s[k], tt[k], &wx, &wz);
          glTexCoord2f(s[k], tt[k]);
          glVertex3f(-1 + 2 * (wx - wx0) / span, -1 + 2 * (wz - wz0) / span, -1);
        }
      }
    glEnd();
  }
  glDisable(GL_BLEND);
  return drawn;
}

// Colour: tiles, decals and (unless the ground is normal-mapped, where the
// ground program lights it) the lighting at twice its half scale.
void compose_colour(Terrain *t, GroundState *g, const ComposeWindow &w) {
  GLuint tiles[kMaxGroundTiles];
  for (int k = 0; k < t->tile_count; k++)
    tiles[k] = t->tiles[k].texture;
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  draw_tile_cells(t, w, tiles);
  g_stats.tiles_composed += w.c * w.c;
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  g_stats.decals_composed += draw_decals(t, w, DecalPicture::kColour);
  if (g->normal_mapped || !w.low) return;
  // result = destination * source + source * destination = 2 * ground * light
  glEnable(GL_BLEND);
  glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBindTexture(GL_TEXTURE_2D, w.low);
  target_quad(w.s0, w.t0, w.s1, w.t1);
  glDisable(GL_BLEND);
}

// Normals: the ground's own normals and light amount, then every tile's and
// decal's normal map turned onto them by the ground normal program, which
// reads the ground's texel under each pixel from unit 1 (texture matrix 1
// takes the quad positions to the low-detail texture).
void compose_normals(Terrain *t, GroundState *g, const ComposeWindow &w) {
  const GlProcs &gl = gl_caps()->procs;
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBindTexture(GL_TEXTURE_2D, w.low);
  target_quad(w.s0, w.t0, w.s1, w.t1);

  gl.glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, w.low);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(0.5f * (w.s0 + w.s1), 0.5f * (w.t0 + w.t1), 0);
  glScalef(0.5f * (w.s1 - w.s0), 0.5f * (w.t1 - w.t0), 1);
  glMatrixMode(GL_MODELVIEW);
  gl.glActiveTextureARB(GL_TEXTURE0_ARB);
  shader_use(kShaderTerrainNormals);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  draw_tile_cells(t, w, g->tile_normals);
  draw_decals(t, w, DecalPicture::kNormal);
  shader_use(kShaderFixed);

  gl.glActiveTextureARB(GL_TEXTURE1_ARB);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// Highlights: no highlight (red 0) where no map says otherwise, then the
// tiles' and decals' specular maps.
void compose_specular(Terrain *t, GroundState *g, const ComposeWindow &w) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, g->size, g->size);
  glClearColor(0, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  draw_tile_cells(t, w, g->tile_speculars);
  draw_decals(t, w, DecalPicture::kSpecular);
}

enum class ComposeKind { kColour, kNormal, kSpecular };

void compose_gl(Terrain *t, GroundState *g, GLuint target, const ComposeWindow &w, ComposeKind kind) {
  if (!target || !compose_begin(g, target)) return;
  // The clear colour belongs to the frame: kept across the specular clear.
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  switch (kind) {
  case ComposeKind::kColour:
    compose_colour(t, g, w);
    break;
  case ComposeKind::kNormal:
    compose_normals(t, g, w);
    break;
  case ComposeKind::kSpecular:
    compose_specular(t, g, w);
    break;
  }
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  compose_end(g, target);
}

void compose(Terrain *t, GroundState *g, const GroundTargets &targets, int cx, int cz, int c) {
  g_stats.textures_composed++;
  if (g->method == kGroundMethodTexSub) {
    compose_software(t, g, targets.colour, cx, cz, c);
    return;
  }
  const ComposeWindow w = compose_window(g, cx, cz, c);
  compose_gl(t, g, targets.colour, w, ComposeKind::kColour);
  if (!g->normal_mapped) return;
  compose_gl(t, g, targets.normal, w, ComposeKind::kNormal);
  compose_gl(t, g, targets.specular, w, ComposeKind::kSpecular);
}

// Marks entries over a sample window dirty since the current frame (older
// marks stay).
void mark_entries(Terrain *t, GroundState *g, int i0, int j0, int i1, int j1) {
  auto mark = [&](int &state) {
    if (state == 0) state = g->frame;
  };
  const int b0 = std::max(0, i0 / kGroundBlockSamples),
            b1 = std::min(g->blocks - 1, i1 / kGroundBlockSamples);
  const int c0 = std::max(0, j0 / kGroundBlockSamples),
            c1 = std::min(g->blocks - 1, j1 / kGroundBlockSamples);
  for (int bz = c0; bz <= c1; bz++)
    for (int bx = b0; bx <= b1; bx++)
      mark(g->block_state[size_t(bz) * g->blocks + bx]);
  for (int d = g_settings.first_detail_level; d < kGroundDetailLevels; d++) {
    const int shift = d + 1;
    for (GroundSlot &slot : g->slots[d]) {
      if (slot.cell_x < 0) continue;
      const int si0 = slot.cell_x << shift, sj0 = slot.cell_z << shift, side = 1 << shift;
      if (si0 > i1 || si0 + side < i0 || sj0 > j1 || sj0 + side < j0) continue;
      mark(slot.dirty);
    }
  }
  (void)t;
}

} // namespace

// ---------------------------------------------------------------------------

void ground_configure(const GroundSettings &settings) {
  g_settings = settings;
  g_settings.first_detail_level = std::clamp(settings.first_detail_level, 0, kGroundDetailLevels);
}

const GroundSettings &ground_settings() {
  return g_settings;
}

const GroundStats &ground_stats() {
  return g_stats;
}

GroundStats &ground_stats_mutable() {
  return g_stats;
}

void ground_stats_reset() {
  g_stats = GroundStats{};
}

GroundState *ground_state_of(Terrain *t) {
  return static_cast<GroundState *>(t->ground.renderer);
}

GroundLod *ground_lod_of(Terrain *t) {
  GroundState *g = ground_state_of(t);
  return g ? &g->lod : nullptr;
}

bool ground_normal_mapped(bool terrain_shaders, int method, bool dynamic_lighting) {
  return terrain_shaders && dynamic_lighting &&
         (method == kGroundMethodCopyTex || method == kGroundMethodFramebuffer);
}

void ground_choose_method(Terrain *t, GroundState *g, int requested, bool dynamic_lighting) {
  const GlCaps *caps = gl_caps();
  const int configured = std::clamp(g_settings.texture_size, 32, 1024);
  GLuint fbo = 0;
  if (requested == kGroundMethodFramebuffer && caps->has_fbo) caps->procs.glGenFramebuffersEXT(1, &fbo);
  g->method = gl_ground_method(GroundMethod(requested), caps->has_fbo, fbo != 0);
  if (g->method == kGroundMethodFramebuffer) {
    g->framebuffer = fbo;
    g->size = configured;
  } else {
    if (fbo) caps->procs.glDeleteFramebuffersEXT(1, &fbo);
    g->size = std::min(configured, 256);
  }
  if (g->method == kGroundMethodCopyTex) {
    // Composed in the corner of the frame buffer and copied out: a texture
    // larger than the window would copy pixels that were never drawn.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int room = std::min(viewport[2], viewport[3]);
    while (g->size > 32 && g->size > room)
      g->size >>= 1;
  }
  switch (g->method) {
  case kGroundMethodTexSub:
    console_message("Terrain texture rendering with TexSubImage");
    break;
  case kGroundMethodCopyTex:
    console_message("Terrain texture rendering with CopyTexSubImage");
    break;
  case kGroundMethodFramebuffer:
    console_message("Terrain texture rendering with framebuffer objects");
    break;
  default:
    console_message("Something went wrong setting up terrain texture rendering!");
  }
  // The ground programs need the ground's normals from the terrain
  // (normal_light) and three texture units.
  g->normal_mapped = ground_normal_mapped(
      caps->terrain_shaders_on && shaders_ready() && caps->texture_units >= 3, g->method, dynamic_lighting);
  t->ground.method = g->method;
  t->ground.texture_size = g->size;
  t->ground.normal_mapped = g->normal_mapped;
}

namespace {

// The first of a tile's companion pictures ("<name>_tnorm.png", then
// ".ppm") that loads; 0 when none does.
GLuint tile_companion(const std::string &name, const char *suffix) {
  if (name.empty()) return 0;
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  for (const char *ext : {".png", ".ppm"}) {
    const GLuint id = texture_load((stem + suffix + ext).c_str());
    if (id) return id;
  }
  return 0;
}

} // namespace

bool ground_textures_create(Terrain *t, GroundState *g) {
  if (g->method != kGroundMethodTexSub) create_low_detail(t, g);
  g->blocks = std::max(1, t->R / 64);
  const size_t block_count = size_t(g->blocks) * g->blocks;
  const std::vector<uint8_t> black(size_t(g->size) * g->size * 3, 0);
  g->block_textures.assign(block_count, 0);
  g->block_state.assign(block_count, -1);
  for (GLuint &id : g->block_textures)
    id = make_texture(g, black.data());
  std::vector<uint8_t> flat, dull;
  if (g->normal_mapped) {
    flat = uniform_pixels(g->size, kFlatNormal);
    dull = uniform_pixels(g->size, kNoHighlight);
    g->block_normals.assign(block_count, 0);
    g->block_speculars.assign(block_count, 0);
    for (size_t b = 0; b < block_count; b++) {
      g->block_normals[b] = make_texture(g, flat.data());
      g->block_speculars[b] = make_texture(g, dull.data());
    }
    for (int k = 0; k < t->tile_count; k++) {
      g->tile_normals[k] = tile_companion(t->tile_texture_names[k], "_tnorm");
      g->tile_speculars[k] = tile_companion(t->tile_texture_names[k], "_tspec");
    }
  }
  for (int d = g_settings.first_detail_level; d < kGroundDetailLevels; d++) {
    const std::vector<uint8_t> check = placeholder(g->size, d);
    for (GroundSlot &slot : g->slots[d]) {
      slot = GroundSlot{};
      slot.texture = make_texture(g, check.data());
      if (!g->normal_mapped) continue;
      slot.normal = make_texture(g, flat.data());
      slot.specular = make_texture(g, dull.data());
    }
  }
  g->camera_sample[0] = g->camera_sample[1] = -1000000;
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

void ground_textures_free(GroundState *g) {
  auto drop = [](GLuint &id) {
    if (id) glDeleteTextures(1, &id);
    id = 0;
  };
  for (auto *list : {&g->block_textures, &g->block_normals, &g->block_speculars, &g->low_textures})
    for (GLuint &id : *list)
      drop(id);
  for (auto &level : g->slots)
    for (GroundSlot &slot : level) {
      drop(slot.texture);
      drop(slot.normal);
      drop(slot.specular);
    }
  if (g->framebuffer) gl_caps()->procs.glDeleteFramebuffersEXT(1, &g->framebuffer);
  g->framebuffer = 0;
}

void ground_low_detail_refresh_one(Terrain *t, GroundState *g) {
  const int count = int(g->low_dirty.size());
  if (count == 0) return;
  const int k = g->low_next % count;
  g->low_next = (k + 1) % count;
  const GroundState::LowDirty d = g->low_dirty[size_t(k)];
  if (d.i0 > d.i1) return;
  g->low_dirty[size_t(k)] = GroundState::LowDirty{};
  const int ti = k % g->low_count, tj = k / g->low_count;
  // Only the changed rows are rebuilt, and only the textures composed over
  // the changed samples need the new light.
  low_upload(t, g, ti, tj, d.j0, d.j1);
  mark_entries(t, g, d.i0, d.j0, d.i1, d.j1);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ground_mark_dirty(Terrain *t, int i0, int j0, int i1, int j1) {
  GroundState *g = ground_state_of(t);
  if (!g) return;
  i0 = std::max(i0, 0), j0 = std::max(j0, 0);
  i1 = std::min(i1, t->S - 1), j1 = std::min(j1, t->S - 1);
  if (i0 > i1 || j0 > j1) return;
  ground_lod_mark_changed(&g->lod, i0, j0, i1, j1);
  if (g->block_state.empty()) return;
  mark_entries(t, g, i0, j0, i1, j1);
  for (int tj = 0; tj < g->low_count; tj++)
    for (int ti = 0; ti < g->low_count; ti++) {
      const int bi = ti * kLowStride - kLowMargin, bj = tj * kLowStride - kLowMargin;
      if (bi > i1 || bi + ground_low_size(g, ti) <= i0 || bj > j1 || bj + ground_low_size(g, tj) <= j0)
        continue;
      GroundState::LowDirty &d = g->low_dirty[size_t(tj) * g->low_count + ti];
      if (d.i0 > d.i1) {
        d = {i0, j0, i1, j1};
      } else {
        d = {std::min(d.i0, i0), std::min(d.j0, j0), std::max(d.i1, i1), std::max(d.j1, j1)};
      }
    }
}

void ground_refresh_textures(Terrain *t) {
  GroundState *g = ground_state_of(t);
  if (!g || g->block_state.empty()) return;
  const int n = t->n;
  // 1. Window origins; slots whose cell left the window become stale.
  for (int d = g_settings.first_detail_level; d < kGroundDetailLevels; d++) {
    g->window[d][0] = ground_window_origin(g->camera_sample[0], d, n);
    g->window[d][1] = ground_window_origin(g->camera_sample[1], d, n);
  }
  // 2. Blocks never built.
  for (int b = 0; b < int(g->block_state.size()); b++) {
    if (g->block_state[size_t(b)] != -1) continue;
    compose(t, g, block_targets(g, b), (b % g->blocks) * 64, (b / g->blocks) * 64, 64);
    g->block_state[size_t(b)] = 0;
  }
  // 3. The first stale detail slot, coarsest level first.
  for (int d = kGroundDetailLevels - 1; d >= g_settings.first_detail_level; d--) {
    const int cells = 1 << (n - d), per = 1 << d; // cells a side, tile cells per cell
    for (int wz = 0; wz < kGroundWindowCells; wz++)
      for (int wx = 0; wx < kGroundWindowCells; wx++) {
        const int cx = g->window[d][0] + wx, cz = g->window[d][1] + wz;
        if (cx >= cells || cz >= cells) continue;
        GroundSlot &slot = g->slots[d][(cz & 3) * 4 + (cx & 3)];
        if (slot.ready && slot.cell_x == cx && slot.cell_z == cz) continue;
        compose(t, g, slot_targets(slot), cx * per, cz * per, per);
        slot.cell_x = cx, slot.cell_z = cz;
        slot.ready = true;
        slot.dirty = 0;
        return;
      }
  }
  // 4. The oldest dirty texture.
  int best = 0;
  int *best_state = nullptr;
  GroundTargets best_targets;
  int bx = 0, bz = 0, bc = 0;
  for (int b = 0; b < int(g->block_state.size()); b++) {
    int &s = g->block_state[size_t(b)];
    if (s > 0 && (!best_state || s < best)) {
      best = s, best_state = &s, best_targets = block_targets(g, b);
      bx = (b % g->blocks) * 64, bz = (b / g->blocks) * 64, bc = 64;
    }
  }
  for (int d = g_settings.first_detail_level; d < kGroundDetailLevels; d++)
    for (GroundSlot &slot : g->slots[d])
      if (slot.ready && slot.dirty > 0 && (!best_state || slot.dirty < best)) {
        best = slot.dirty, best_state = &slot.dirty, best_targets = slot_targets(slot);
        bx = slot.cell_x << d, bz = slot.cell_z << d, bc = 1 << d;
      }
  if (best_state) {
    *best_state = 0;
    compose(t, g, best_targets, bx, bz, bc);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}
