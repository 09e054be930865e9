// One 3-D frame: projection, sky box, the track's light, ground, riders,
// statues, sprites and lens flares.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/ground.h"
#include "render/model_draw.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/world.h"
#include "track/gates.h"

namespace {

// The one view state and settings returned by view_state and world_settings; world_draw fills the
// camera fields, stats and timings on every frame.
ViewState g_view;
WorldSettings g_settings;
// Reused each frame so sorting does not allocate anew.
std::vector<int> g_order; // sprite order, reused

// One corner of a sprite quad, laid out as GL_T2F_C4UB_V3F.
struct SpriteVertex {
  // Field order and sizes must match GL_T2F_C4UB_V3F: two texture floats, four colour bytes, three
  // position floats.
  float s, t;
  uint8_t colour[4];
  float x, y, z;
};
static_assert(sizeof(SpriteVertex) == 24, "GL_T2F_C4UB_V3F packs 24 bytes");
std::vector<SpriteVertex> g_sprite_vertices; // reused

// Part timer: with measuring on, finishes GL and adds the time since the
// last mark to *into.
struct Stopwatch {
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  // Each mark charges the time since the previous mark to one bucket; glFinish first makes queued
  // GL work count in the part that issued it. With measuring off, mark does nothing.
  void mark(double *into) {
    if (!g_settings.measure) return;
    glFinish();
    const auto now = std::chrono::steady_clock::now();
    *into += std::chrono::duration<double>(now - last).count();
    last = now;
  }
};

float dot3(const float *a, const float *b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// GL stores matrices by columns, so writing R's rows as columns gives R transposed; the
// translation is left zero for the caller.
void rotation_matrix_gl(const float R[9], float m[16]) {
  // Columns of the GL matrix are R's rows: the model-view rotation is R^T.
  const float out[16] = {R[0], R[1], R[2], 0, R[3], R[4], R[5], 0, R[6], R[7], R[8], 0, 0, 0, 0, 1};
  std::memcpy(m, out, sizeof out);
}

// ---------------------------------------------------------------------------
// Race props.

void update_props(RaceSession *s) {
  // Moves the start flagger, sets the lap board and lights gate markers from the race clock and
  // standings, before the frame is drawn.
  Scenery &sc = s->scenery;
  Flaggers &fl = sc.flaggers;
  // Changes a sprite's texture only when it differs, stopping the old animation and restarting the
  // new one at the current race frame, so a swapped-in animated texture plays from its start;
  // indices outside the sprites are ignored.
  auto set_texture = [&](int sprite, uint32_t tex) {
    if (sprite < 0 || sprite >= int(sc.sprites.size())) return;
    Sprite &sp = sc.sprites[size_t(sprite)];
    if (sp.texture == tex) return;
    anim_stop(sp.texture);
    sp.texture = tex;
    anim_restart(tex, s->race_frame);
  };
  if (fl.start_sprite >= 0 && fl.start_sprite < int(sc.sprites.size())) {
    // t is the race time in seconds and S the start time floored to a whole second.
    const double t = s->race_frame * sim_step, S = std::floor(s->start_frame * sim_step);
    const double drop = fl.drop_time > 0 ? fl.drop_time : 1.0;
    // Drop progress 0..1 over drop_time, starting one second after S; a drop_time of 0 or less
    // uses one second here.
    const float p = float(std::clamp((t - (S + 1)) / drop, 0.0, 1.0));
    Sprite &sp = sc.sprites[size_t(fl.start_sprite)];
    sp.x = fl.start_a[0] + p * (fl.start_b[0] - fl.start_a[0]);
    sp.z = fl.start_a[2] + p * (fl.start_b[2] - fl.start_a[2]);
    // The flagger's height follows the terrain, with the y of start_a and start_b as its offset
    // above it.
    sp.y = terrain_height(s->terrain.get(), sp.x, sp.z) + fl.start_a[1] + p * (fl.start_b[1] - fl.start_a[1]);
    // e.g. S = 5, drop_time 2: t = 5.05 gives stage 0, 5.2 stage 1, 5.7 stage 2, 6.5 stage 3 with
    // p = 0.25, 8 stage 4. Stage 4 tests the raw drop_time, not the one-second fallback.
    int stage = 3;
    if (t < S + 0.1)
      stage = 0;
    else if (t < S + 0.4)
      stage = 1;
    else if (t < S + 1)
      stage = 2;
    else if (t >= S + 1 + fl.drop_time)
      stage = 4;
    set_texture(fl.start_sprite, fl.start_textures[stage]);
  }
  if (fl.lap_sprite >= 0 && s->standings_count > 0) {
    // Laps completed by the leader, the first standing.
    const int L = gate_laps_completed(&s->gates, s->standings[0].gates_passed);
    const int N = s->total_laps;
    // Tested in order: finished (3), last lap (2), halfway lap (1), otherwise 0; e.g. 5 laps with
    // halfway 2: L = 2 gives 1, L = 4 gives 2, L = 5 gives 3. Without a lap count only the halfway
    // test applies.
    int which = 0;
    if (N > 0 && L >= N)
      which = 3;
    else if (N > 0 && N == L + 1)
      which = 2;
    else if (L == s->halfway_lap)
      which = 1;
    set_texture(fl.lap_sprite, fl.lap_textures[which]);
  }
  if (!fl.markers.empty()) {
    // One flag per gate camera entry at which an unfinished bike with a mishap stands.
    std::vector<uint8_t> flagged(kGateCameraEntries, 0);
    for (int i = 0; i < s->standings_count; i++) {
      const int slot = s->standings[i].slot;
      if (slot < 0 || slot >= kRaceSlots) continue;
      Bike *bike = s->slots[slot].bike;
      if (!bike || !bike->mishap || race_finished(s, bike)) continue;
      int c = gate_sequence_entry(&s->gates, bike->gates_passed);
      if (c < 0) continue;
      c %= kLapEntryFlag;
      if (c < kGateCameraEntries) flagged[size_t(c)] = 1;
    }
    for (const GateMarker &m : fl.markers) {
      bool lit = false;
      // A marker lights when any of its checkpoints is flagged.
      for (int c : m.checkpoints)
        lit = lit || (c >= 0 && c < kGateCameraEntries && flagged[size_t(c)]);
      set_texture(m.sprite, lit ? m.highlighted_texture : m.normal_texture);
    }
  }
}

// ---------------------------------------------------------------------------
// Sky box.

void draw_sky(const Lighting &light) {
  // Five faces of a cube, with no floor, seen from inside.
  static const float kFaces[5][4][3] = {
      {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}, // north (z = -1)
      {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},     // east
      {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},     // south
      {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}, // west
      {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},     // up
  };
  // Texture coordinates stay 1/128 inside each edge of the face image.
  static const float kTex[4][2] = {
      {1 / 128.f, 1 / 128.f}, {1 / 128.f, 127 / 128.f}, {127 / 128.f, 127 / 128.f}, {127 / 128.f, 1 / 128.f}};
  // Drawn first with depth writes off, so everything later draws over the sky.
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  // DECAL shows the texture as it is, unaffected by colour or lighting.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  glPushMatrix();
  // Drawn while the model-view holds only the camera rotation, so the box is centred on the eye;
  // its corners lie 2886 * sqrt(3), about 4999 ft, away.
  glScalef(2886, 2886, 2886);
  for (int f = 0; f < 5; f++) {
    glBindTexture(GL_TEXTURE_2D, light.sky[f]);
    // A face with texture 0 is drawn untextured in white.
    if (!light.sky[f]) glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (int v = 0; v < 4; v++) {
      glTexCoord2fv(kTex[v]);
      glVertex3fv(kFaces[f][v]);
    }
    glEnd();
    if (!light.sky[f]) glEnable(GL_TEXTURE_2D);
    // Counted per face whether or not a texture was bound.
    g_view.stats.texture_changes++;
  }
  glPopMatrix();
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
}

// ---------------------------------------------------------------------------
// Statues.

void statue_draw_one(Statue &st, const float cam[3], bool reflective) {
  const float dx = cam[0] - st.x, dy = cam[1] - st.y, dz = cam[2] - st.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // With model_detail at most 10, statues farther than 20 * detail² ft are skipped; e.g. detail 5
  // cuts at 500 ft.
  if (g_settings.model_detail <= 10 && d > 20 * g_settings.model_detail * g_settings.model_detail) return;
  // Facing statues (nonzero facing_distance) turn about y toward the camera once lod_scale * d
  // exceeds |facing_distance - lod_bias|; a camera straight above keeps the last rotation.
  if (!reflective && st.facing_distance != 0) {
    const float a = st.facing_distance - g_settings.lod_bias, b = g_settings.lod_scale * d;
    const float h = std::sqrt(dx * dx + dz * dz);
    if (a * a < b * b && h > 1e-6f) {
      const float fz[3] = {dx / h, 0, dz / h};
      // right = up x to-camera
      const float rx[3] = {fz[2], 0, -fz[0]};
      const float rot[9] = {rx[0], rx[1], rx[2], 0, 1, 0, fz[0], fz[1], fz[2]};
      // The turn is stored in the statue, so the reflective pass, which skips this step, uses the
      // same rotation.
      std::memcpy(st.rotation, rot, sizeof rot);
    }
  }
  float m[16];
  rotation_matrix_gl(st.rotation, m);
  // Model matrix: the rotation transposed, carrying model axes onto world axes, plus the statue's
  // position.
  m[12] = st.x, m[13] = st.y, m[14] = st.z;
  // The camera in the model's own coordinates: R (rows) times the offset.
  const float off[3] = {-dx, -dy, -dz};
  const float local[3] = {-dot3(st.rotation, off), -dot3(st.rotation + 3, off), -dot3(st.rotation + 6, off)};
  glPushMatrix();
  glMultMatrixf(m);
  glColor4f(1, 1, 1, 1);
  if (reflective)
    model_draw_reflective(st.model, local, st.rotation, nullptr);
  else
    model_draw(st.model, local, nullptr);
  glPopMatrix();
}

// Two passes: lit, alpha-blended statues with their own textures, then, with reflections on, an
// additive pass over reflective models with the sky environment texture. With shaders, program 1
// serves the first pass and 2 the second, and 0 is restored at the end.
void draw_statues(Scenery &sc, const float cam[3]) {
  const bool shaders = g_settings.shaders;
  if (shaders) shader_use(1);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // Material alpha comes from model_alpha, so statues can be faded.
  const float white[4] = {1, 1, 1, model_draw_settings()->model_alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Only the first pass tracks the bound texture; ~0 forces the first bind.
  uint32_t bound = ~0u;
  for (Statue &st : sc.statues) {
    // Statues without a model or a texture are skipped in both passes.
    if (!st.model || !st.texture) continue;
    if (st.texture != bound) {
      glBindTexture(GL_TEXTURE_2D, st.texture);
      bound = st.texture;
      g_view.stats.texture_changes++;
    }
    if (shaders) {
      ModelTextureSet set{};
      set.texture = st.texture;
      set.normal_map = st.normal_map;
      set.specular_map = st.specular_map;
      model_texture_set_bind(set);
    }
    statue_draw_one(st, cam, false);
  }
  if (shaders) model_texture_units_clear();
  if (g_settings.reflections) {
    if (shaders) shader_use(2);
    glDisable(GL_LIGHTING);
    // Reflections are added onto what is already drawn.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, sc.lighting.sky_env);
    for (Statue &st : sc.statues) {
      if (!st.model || !st.texture || !st.model->has_reflective) continue;
      if (shaders) {
        ModelTextureSet set{};
        set.texture = st.texture;
        set.normal_map = st.normal_map;
        model_texture_set_bind_reflective(&set);
      }
      statue_draw_one(st, cam, true);
    }
    if (shaders) model_texture_units_clear();
  }
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  if (shaders) shader_use(0);
}

// ---------------------------------------------------------------------------
// Sprites.

void radix_sort(std::vector<uint32_t> *keys, std::vector<int> *items) {
  // LSD radix sort in four 8-bit passes, ascending by key with items moved alongside; each pass is
  // a stable counting sort, so equal keys keep their order. keys and items must have the same
  // length.
  std::vector<uint32_t> k2(keys->size());
  std::vector<int> i2(items->size());
  for (int pass = 0; pass < 4; pass++) {
    const int shift = pass * 8;
    // count is shifted by one so that after the prefix sum count[b] is where bucket b starts.
    size_t count[257] = {};
    for (uint32_t k : *keys)
      count[((k >> shift) & 255) + 1]++;
    for (int b = 0; b < 256; b++)
      count[b + 1] += count[b];
    for (size_t i = 0; i < keys->size(); i++) {
      const size_t at = count[((*keys)[i] >> shift) & 255]++;
      k2[at] = (*keys)[i];
      i2[at] = (*items)[i];
    }
    keys->swap(k2);
    items->swap(i2);
  }
}

// Maps a distance along the backward axis to an unsigned key in 1/1024 ft steps, offset by 2^24 so
// values down to -16384 ft stay positive; e.g. -10 ft gives 16777216 - 10240 = 16766976. Keys keep
// the order of the values.
uint32_t sprite_key(double v) {
  if (!std::isfinite(v)) return 0xffffffffu; // never in front of the camera
  const double key = std::floor(v * 1024.0 + 16777216.0);
  // Values beyond the range clamp to 0 or the maximum.
  return uint32_t(std::clamp(key, 0.0, 4294967295.0));
}

// Draws the sorted sprites as upright quads turned horizontally toward the camera.
void draw_sprites(Scenery &sc, const float R[9], const float cam[3]) {
  const float k[3] = {R[2], R[5], R[8]};
  world_sort_sprites(sc.sprites.data(), int(sc.sprites.size()), kParticleSprites, k, cam,
                     g_settings.billboard_lookahead, &g_order);
  if (g_order.empty()) return;
  // Horizontal right vector, up x k, so quads stay upright however the camera pitches.
  float rx = k[2], rz = -k[0];
  const float len = std::sqrt(rx * rx + rz * rz);
  if (len > 1e-9f) rx /= len, rz /= len;
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Depth is tested but not written; the blended sprites rely on their far-to-near order.
  glDepthMask(GL_FALSE);
  glDisable(GL_ALPHA_TEST);
  // All quads go into one interleaved array, drawn with one call per run of
  // sprites that share a texture.
  std::vector<SpriteVertex> &v = g_sprite_vertices;
  v.clear();
  v.reserve(g_order.size() * 4);
  for (int i : g_order) {
    const Sprite &sp = sc.sprites[size_t(i)];
    // Width is aspect * height, centred on the sprite's x and z; the base of the quad sits at its
    // y.
    const float hw = 0.5f * sp.aspect * sp.height;
    const float x0 = sp.x - rx * hw, z0 = sp.z - rz * hw, x1 = sp.x + rx * hw, z1 = sp.z + rz * hw;
    const float y0 = sp.y, y1 = sp.y + sp.height;
    const uint8_t *c = sp.colour;
    // Texture t runs from 1 at the base to 0 at the top.
    v.push_back({0, 1, {c[0], c[1], c[2], c[3]}, x0, y0, z0});
    v.push_back({1, 1, {c[0], c[1], c[2], c[3]}, x1, y0, z1});
    v.push_back({1, 0, {c[0], c[1], c[2], c[3]}, x1, y1, z1});
    v.push_back({0, 0, {c[0], c[1], c[2], c[3]}, x0, y1, z0});
  }
  // glInterleavedArrays turns on the texture, colour and vertex arrays, which are switched off
  // again below.
  glInterleavedArrays(GL_T2F_C4UB_V3F, 0, v.data());
  const GLsizei count = GLsizei(g_order.size());
  // Each run of consecutive sprites with one texture is one draw call; the batching in
  // world_sort_sprites lengthens these runs.
  for (GLsizei first = 0; first < count;) {
    const uint32_t texture = sc.sprites[size_t(g_order[size_t(first)])].texture;
    GLsizei end = first + 1;
    while (end < count && sc.sprites[size_t(g_order[size_t(end)])].texture == texture)
      end++;
    glBindTexture(GL_TEXTURE_2D, texture);
    g_view.stats.texture_changes++;
    glDrawArrays(GL_QUADS, first * 4, (end - first) * 4);
    first = end;
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  // The colour array leaves the current colour undefined.
  glColor4f(1, 1, 1, 1);
  g_view.stats.billboards += int(g_order.size());
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------
// Riders.

// Radius round the frame body that holds a bike and its rider in any pose,
// feet (the bike is 7 ft long; the rider's head and a dabbed foot reach out).
constexpr float kBikeRadius = 6.0f;

// Culls by a sphere round the frame body against the camera world_draw stored, out to the last
// projection's far plane.
bool bike_in_view(const Bike *bike) {
  const dReal *p = dBodyGetPosition(bike->body[kBikeFrame]);
  const float centre[3] = {float(p[0]), float(p[1]), float(p[2])};
  return world_sphere_in_view(g_view.orientation, g_view.position, g_view.tan_x, g_view.tan_y,
                              g_view.far_plane, centre, kBikeRadius);
}

// Draws one of two passes: the first takes the opaque riders, the second the faded replayed ones,
// drawn after the sprites with model_alpha set to their fade.
void draw_riders(RaceSession *s, const float cam[3], int first_person, bool second_pass) {
  if (!g_settings.bike_draw) return;
  int local = -1;
  // The first local slot with a bike is the rider that replayed riders fade against.
  for (int i = 0; i < kRaceSlots && local < 0; i++)
    if (s->slots[i].mode == kSlotLocal && s->slots[i].bike) local = i;
  ModelDrawSettings *mds = model_draw_settings();
  for (int i = 0; i < kRaceSlots; i++) {
    Bike *bike = s->slots[i].bike;
    if (!bike) continue;
    float f = 1;
    // Fading applies only offline, to replayed riders, when a local rider exists; those riders
    // skip the race_bike_hidden test.
    if (local >= 0 && !s->net.connected && s->slots[i].mode == kSlotReplayed) {
      const dReal *a = dBodyGetPosition(bike->body[kBikeFrame]);
      const dReal *b = dBodyGetPosition(s->slots[local].bike->body[kBikeFrame]);
      const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                 (a[2] - b[2]) * (a[2] - b[2]));
      f = world_rider_fade(float(d), g_settings.ghost_fade_distance);
    } else if (race_bike_hidden(s, i)) {
      continue;
    }
    // A fade below 1, 0 included, puts the rider in the second pass only.
    if (second_pass != (f < 1)) continue;
    // The first-person rider is never culled, since the camera is inside its sphere.
    if (i != first_person && !bike_in_view(bike)) continue;
    const int mode = i != first_person ? 0 : (g_settings.hide_rider ? 1 : 2);
    // model_alpha goes back to 1 after the call so later models draw opaque.
    if (second_pass) mds->model_alpha = f;
    g_settings.bike_draw(bike, mode, cam);
    if (second_pass) mds->model_alpha = 1;
  }
}

// ---------------------------------------------------------------------------
// Lens flares.

void draw_flares(Lighting &light, const float R[9], const float cam[3]) {
  // For each flare: project it, check the frame's colour and depth at its pixel, set its
  // intensity, then draw the visible ones as additive screen quads. It runs after the scene, so
  // the reads see the finished frame.
  if (!g_settings.lens_flare || light.flares.empty()) return;
  const float tx = g_view.tan_x, ty = g_view.tan_y;
  const int W = g_view.viewport_width, H = g_view.viewport_height;
  const float n = g_view.near_plane, f = g_view.far_plane;
  bool any = false;
  for (Flare &fl : light.flares) {
    // Intensity is reset each frame; only a flare passing every test gets a nonzero value.
    fl.intensity = 0;
    float v[3];
    // Directional flares give a direction, point flares a position taken relative to the camera.
    for (int k = 0; k < 3; k++)
      v[k] = fl.kind == kFlareDirectional ? fl.position[k] : fl.position[k] - cam[k];
    // Eye coordinates: R^T v.
    const float e[3] = {R[0] * v[0] + R[3] * v[1] + R[6] * v[2], R[1] * v[0] + R[4] * v[1] + R[7] * v[2],
                        R[2] * v[0] + R[5] * v[1] + R[8] * v[2]};
    // Only flares in front of the camera and inside the view's half extents go on; a NaN fails the
    // first test.
    if (!(e[2] < 0) || std::fabs(e[0]) > -tx * e[2] || std::fabs(e[1]) > -ty * e[2]) continue;
    // Screen position in tangent units at distance 1, within [-tan_x, tan_x] by [-tan_y, tan_y].
    fl.sx = -e[0] / e[2], fl.sy = -e[1] / e[2];
    // e.g. sx = 0 with 640 columns gives px = 320; sx = tan_x gives 640, which the bound test
    // rejects.
    const int px = int(std::floor(std::clamp((fl.sx + tx) / (2 * tx), 0.0f, 1.0f) * W));
    const int py = int(std::floor(std::clamp((fl.sy + ty) / (2 * ty), 0.0f, 1.0f) * H));
    if (px < 0 || py < 0 || px >= W || py >= H) continue;
    uint8_t rgb[4] = {};
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // The pixel must be near white in all three channels, otherwise something covers the light.
    if (!(rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223)) continue;
    float z = 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
    // Linear depth 0..1 between near and far from the stored depth z, via the distance n f / (f -
    // (f - n) z); z = 0 gives 0 and z = 1 gives 1.
    const float L = (n * f / (f - (f - n) * z) - n) / (f - n);
    // Directional flares need nothing nearer than 0.4 of the depth range; point flares need a
    // depth that grows with their distance along the view, capped at 1.
    const float need =
        fl.kind == kFlareDirectional ? 0.4f : std::clamp((-e[2] - 0.25f) * 0.00020001f, 0.0f, 1.0f);
    if (L < need) continue;
    // The flare fades over the last 1/32 of the smaller half extent at the screen edge; e.g. tan_x
    // 1, tan_y 0.75 give m = 0.0234, and sx = 0.99 gives 0.01 / 0.0234, about 0.43.
    const float m = std::min(tx, ty) / 32;
    fl.intensity = std::min(std::clamp((tx - std::fabs(fl.sx)) / m, 0.0f, 1.0f),
                            std::clamp((ty - std::fabs(fl.sy)) / m, 0.0f, 1.0f));
    any = any || fl.intensity != 0;
  }
  if (!any) return;
  // Quads are drawn in eye space at z = -1, where x and y in tangent units land on the projected
  // positions sx, sy.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  for (const Flare &fl : light.flares) {
    if (fl.intensity == 0) continue;
    for (int k = 0; k < fl.element_count && k < kFlareElements; k++) {
      const float a = fl.offsets[k][0], b = fl.offsets[k][1], s = fl.sizes[k];
      // Each element sits on the line through the flare and the screen centre, b along that line
      // and a across it.
      const float X = b * fl.sx + a * fl.sy, Y = b * fl.sy - a * fl.sx;
      glBindTexture(GL_TEXTURE_2D, fl.textures[k]);
      glColor4f(fl.intensity * fl.colours[k][0], fl.intensity * fl.colours[k][1],
                fl.intensity * fl.colours[k][2], 1);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 1), glVertex3f(X - s, Y + s, -1);
      glTexCoord2f(0, 0), glVertex3f(X - s, Y - s, -1);
      glTexCoord2f(1, 0), glVertex3f(X + s, Y - s, -1);
      glTexCoord2f(1, 1), glVertex3f(X + s, Y + s, -1);
      glEnd();
    }
  }
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
}

} // namespace

ViewState &view_state() {
  return g_view;
}

WorldSettings &world_settings() {
  return g_settings;
}

// Uses half the fov; up to 4:3 the horizontal angle is kept, and wider windows keep the vertical
// angle 4:3 would give. e.g. fov 90: 640x480 gives tan_x 1, tan_y 0.75; 1920x1080 gives tan_y
// 0.75, tan_x about 1.333.
void view_tangents(int w, int h, float fov, float *tan_x, float *tan_y) {
  // Sizes below 1 become 1 so the ratios never divide by zero.
  w = std::max(w, 1), h = std::max(h, 1);
  const double a = double(fov) * M_PI / 360.0;
  if (double(w) / h > 4.0 / 3.0) {
    *tan_y = float(std::tan(a) * 0.75);
    *tan_x = *tan_y * float(w) / float(h);
  } else {
    *tan_x = float(std::tan(a));
    *tan_y = *tan_x * float(h) / float(w);
  }
}

void view_set_projection(int width, int height, float fov, float n, float f) {
  view_tangents(width, height, fov, &g_view.tan_x, &g_view.tan_y);
  // The stored sizes are clamped to 1, but glViewport gets the sizes as passed.
  g_view.viewport_width = std::max(width, 1);
  g_view.viewport_height = std::max(height, 1);
  g_view.near_plane = n, g_view.far_plane = f;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The frustum edges at the near plane are the tangents times n.
  glFrustum(-g_view.tan_x * n, g_view.tan_x * n, -g_view.tan_y * n, g_view.tan_y * n, n, f);
  // Models pick their levels of detail by their size on this screen too.
  model_draw_settings()->pixels_per_foot = float(g_view.viewport_height) / (2 * g_view.tan_y);
  // Leaves model-view mode with an identity matrix; world_draw loads the camera after this.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void world_overlay_strip(const float *points, int count, int stride) {
  // Fewer than two points, or a stride too short for x, y, z, draws nothing.
  if (!points || count < 2 || stride < 3) return;
  glBegin(GL_LINE_STRIP);
  for (int i = 0; i < count; i++) {
    const float *p = points + size_t(i) * size_t(stride);
    const float dx = p[0] - g_view.position[0], dy = p[1] - g_view.position[1],
                dz = p[2] - g_view.position[2];
    // e.g. a point 20 ft away gets alpha 0.6; from about 30.6 ft on, alpha stays at 1/16.
    glColor4f(1, 1, 1, std::clamp(1 - 0.001f * (dx * dx + dy * dy + dz * dz), 1.0f / 16, 1.0f));
    glVertex3fv(p);
  }
  glEnd();
}

bool world_sphere_in_view(const float R[9], const float cam[3], float tan_x, float tan_y, float far,
                          const float centre[3], float radius) {
  const float d[3] = {centre[0] - cam[0], centre[1] - cam[1], centre[2] - cam[2]};
  // Eye coordinates: R^T d; the view looks along -z.
  const float ex = R[0] * d[0] + R[3] * d[1] + R[6] * d[2];
  const float ey = R[1] * d[0] + R[4] * d[1] + R[7] * d[2];
  const float depth = -(R[2] * d[0] + R[5] * d[1] + R[8] * d[2]);
  // Rejects spheres wholly behind the camera plane or wholly beyond far; a NaN depth is rejected
  // too.
  if (!(depth > -radius) || depth - radius > far) return false;
  // A side plane through the eye with slope tan: the sphere is outside when
  // its centre lies farther than its radius beyond the plane.
  auto inside = [&](float e, float tan) {
    // The centre's distance beyond a side plane is (|e| - tan * depth) / sqrt(1 + tan²),
    // multiplied through here; e.g. tan 1, depth 10, e 15, radius 6: 5 <= 8.49, so inside.
    return std::fabs(e) - tan * depth <= radius * std::sqrt(1 + tan * tan);
  };
  return inside(ex, tan_x) && inside(ey, tan_y);
}

float world_rider_fade(float d, float D) {
  if (!(D > 0)) return 1; // no fade distance: no fading
  // Invisible within D/2, opaque from D on, linear between; e.g. D = 10 and d = 7.5 give 0.5.
  return std::clamp((d - D / 2) / (D - D / 2), 0.0f, 1.0f);
}

void world_sort_sprites(const Sprite *sprites, int count, int particle_count, const float k[3],
                        const float cam[3], int lookahead, std::vector<int> *order) {
  order->clear();
  // The camera's own key; only sprites with a smaller key, in front of the camera, are kept.
  const uint32_t K = sprite_key(dot3(k, cam));
  std::vector<uint32_t> keys;
  for (int i = 0; i < count; i++) {
    const Sprite &s = sprites[i];
    // Sprites with no texture or zero alpha are dropped.
    if (!s.texture || !s.colour[3]) continue;
    const float p[3] = {s.x, s.y, s.z};
    // Particles' keys move toward the camera by aspect * height, so they sort later, drawn as if
    // nearer, and drop out sooner near the camera plane.
    const double e = i < particle_count ? double(s.aspect) * s.height : 0.0;
    const uint32_t key = sprite_key(dot3(k, p) + e);
    if (key >= K) continue;
    keys.push_back(key);
    order->push_back(i);
  }
  // Ascending keys put the farthest first; ties keep index order.
  radix_sort(&keys, order);
  // A look-ahead of 2 changes nothing either, since the search below starts at distance 2.
  if (lookahead <= 1) return;
  // Pull a later sprite of the same texture up behind the current one when
  // nothing between overlaps it on screen.
  float rx = k[2], rz = -k[0];
  const float len = std::sqrt(rx * rx + rz * rz);
  if (len > 1e-9f) rx /= len, rz /= len;
  // Ends of a sprite's quad in camera-relative x and z, from the same right vector draw_sprites
  // uses.
  auto ends = [&](int i, float out[4]) {
    const Sprite &s = sprites[i];
    const float hw = 0.5f * s.aspect * s.height;
    const float x = s.x - cam[0], z = s.z - cam[2];
    out[0] = x - rx * hw, out[1] = z - rz * hw; // left end
    out[2] = x + rx * hw, out[3] = z + rz * hw; // right end
  };
  auto cross = [](float ax, float az, float bx, float bz) { return ax * bz - az * bx; };
  std::vector<int> &o = *order;
  const int total = int(o.size());
  // At each position whose next sprite has another texture, the nearest same-texture sprite within
  // lookahead - 1 places is pulled up to follow it unless a sprite between blocks; the following
  // step then continues from the pulled sprite.
  for (int i = 0; i + 2 < total; i++) {
    const uint32_t tex = sprites[o[size_t(i)]].texture;
    if (sprites[o[size_t(i + 1)]].texture == tex) continue;
    int found = -1;
    for (int j = 2; j < lookahead && i + j < total; j++)
      if (sprites[o[size_t(i + j)]].texture == tex) {
        found = i + j;
        break;
      }
    if (found < 0) continue;
    float b[4];
    ends(o[size_t(found)], b);
    bool blocked = false;
    for (int m = i + 1; m < found && !blocked; m++) {
      float c[4];
      ends(o[size_t(m)], c);
      // Two sprites block when their horizontal spans overlap as seen from the camera: by the sign
      // of the cross products, each one's right end lies past the other's left end.
      blocked = cross(c[2], c[3], b[0], b[1]) < 0 && cross(b[2], b[3], c[0], c[1]) < 0;
    }
    if (blocked) continue;
    const int moved = o[size_t(found)];
    // Shifting the sprites between down by one keeps their relative order.
    for (int m = found; m > i + 1; m--)
      o[size_t(m)] = o[size_t(m - 1)];
    o[size_t(i + 1)] = moved;
  }
}

void world_draw(RaceSession *s, const float pos[3], const float R[9], float fov, int first_person) {
  // Stats and timings are cleared even when no track is loaded, so a skipped frame reports zeros.
  g_view.stats = RenderStats{};
  g_view.timings = WorldTimings{};
  if (!s || !s->track_loaded) return;
  Stopwatch watch;
  // other collects the time spent between the measured parts, which is not reported.
  double other = 0;
  // Finishing first keeps GL work queued before this frame out of its timings.
  if (g_settings.measure) glFinish();
  watch.last = std::chrono::steady_clock::now();
  const auto start = watch.last;
  Terrain *t = s->terrain.get();
  Scenery &sc = s->scenery;
  const Lighting &light = sc.lighting;
  model_draw_stats_reset();
  shader_program_switches_reset();
  ground_stats_reset();

  // Props move only when the gates have timing.
  if (gates_have_timing(&s->gates)) update_props(s);
  anim_update(s->race_frame);

  // Stored before drawing: bike_in_view, the overlay strips and later frames read the camera from
  // here.
  std::memcpy(g_view.position, pos, sizeof g_view.position);
  std::memcpy(g_view.orientation, R, sizeof g_view.orientation);
  const float forward[3] = {-R[2], -R[5], -R[8]};
  ground_set_camera(t, pos, forward);
  watch.mark(&other);
  ground_refresh_textures(t);
  watch.mark(&g_view.timings.terrain);

  // The projection is set every frame from the stored viewport size and the track's near and far
  // planes.
  view_set_projection(g_view.viewport_width, g_view.viewport_height, fov, light.near_plane, light.far_plane);
  float m[16];
  rotation_matrix_gl(R, m);
  // Only the camera rotation at first, for the sky box; the translation is added after it.
  glLoadMatrixf(m);
  if (g_settings.shaders) shader_set_envmat(R);

  glEnable(GL_DEPTH_TEST);
  // Sky and ground draw without depth comparison, the ground covering the sky; LEQUAL begins with
  // the riders.
  glDepthFunc(GL_ALWAYS);
  // Without a sky box nothing would overwrite the colour buffer, so it is cleared too.
  if (g_settings.fugly) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_sky(light);
  }
  if (light.fog_density > 0) {
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, light.fog_density);
    glFogfv(GL_FOG_COLOR, light.fog_color);
    glEnable(GL_FOG);
  } else {
    // The shader programs fog by the density whether or not GL_FOG is on;
    // GL's default density (1) would fog everything past a few feet.
    glFogf(GL_FOG_DENSITY, 0);
  }
  glTranslatef(-pos[0], -pos[1], -pos[2]);
  const float sun[4] = {light.sun_vector[0], light.sun_vector[1], light.sun_vector[2], 0};
  const float amb[4] = {light.ambient[0], light.ambient[1], light.ambient[2], 1};
  const float col[4] = {light.sun_color[0], light.sun_color[1], light.sun_color[2], 1};
  const float glob[4] = {light.global_ambient[0], light.global_ambient[1], light.global_ambient[2], 1};
  // GL transforms a light position by the current model-view, so the sun vector (w = 0, a
  // direction) is given in world coordinates.
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, col);
  glLightfv(GL_LIGHT0, GL_SPECULAR, col);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, glob);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  // Model drawing gets the same ambient terms and the sky environment texture.
  ModelDrawSettings *mds = model_draw_settings();
  std::memcpy(mds->global_ambient, glob, sizeof glob);
  std::memcpy(mds->light_ambient, amb, sizeof amb);
  mds->environment_texture = light.sky_env;

  watch.mark(&other);
  ground_draw(t);
  // Fans report vertices, counted here as three per polygon.
  g_view.stats.ground_polygons = ground_stats().fan_vertices / 3;
  watch.mark(&g_view.timings.terrain);

  glDepthFunc(GL_LEQUAL);
  // Riders and statues use the alpha test (above 0.75) for cut-out texels; sprites switch it off
  // and blend instead.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.75f);
  draw_riders(s, pos, first_person, false);
  watch.mark(&g_view.timings.riders);
  draw_statues(sc, pos);
  watch.mark(&g_view.timings.statues);
  glDisable(GL_ALPHA_TEST);
  draw_sprites(sc, R, pos);
  watch.mark(&g_view.timings.sprites);
  // Faded riders come last so they blend over everything else.
  draw_riders(s, pos, first_person, true);
  watch.mark(&g_view.timings.riders);
  if (g_settings.shaders) shader_use(0);
  // Overlay lines are drawn blended, untextured and without depth writes; the state is put back
  // afterwards.
  if (g_settings.log_verbosity >= 2 && g_settings.debug_overlay) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    g_settings.debug_overlay(g_settings.overlay_context);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
  }

  glDisable(GL_FOG);
  glLoadIdentity();
  // Flares draw in eye space over everything, with depth ALWAYS.
  glDepthFunc(GL_ALWAYS);
  draw_flares(sc.lighting, R, pos);
  glDepthFunc(GL_LEQUAL);
  glBindTexture(GL_TEXTURE_2D, 0);
  g_view.stats.model_polygons = int64_t(model_draw_stats().triangles);
  g_view.stats.model_meshes = int64_t(model_draw_stats().meshes);
  // Texture changes sum this file's binds and the model drawing's.
  g_view.stats.texture_changes += int(model_draw_stats().texture_changes);
  g_view.stats.program_changes = int(shader_program_switches());
  if (g_settings.measure) {
    glFinish();
    g_view.timings.total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}
