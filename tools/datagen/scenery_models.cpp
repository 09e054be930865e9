// Scenery shared by the tracks: statue models with their textures and
// collision shapes (hay bales, concrete blocks), billboard pictures (trees,
// crowds, banners) and the flaggers' pictures.
//
// Statue models stand on their origin (y = 0 is the ground) with their length
// along x; the game turns them by the statue's angle about y.
#include <algorithm>
#include <cmath>

#include "assets/model.h"
#include "assets/shape.h"
#include "datagen.h"
#include "mesh_build.h"
#include "raster.h"

namespace {

void add_png(DataSet &ds, const std::string &name, const Canvas &c, int channels) {
  data_add_member(ds, name, png_encode(canvas_bytes(c, channels), c.w, c.h, channels));
}

// --- Box models --------------------------------------------------------------------

// A box from (-lx/2, 0, -lz/2) to (lx/2, ly, lz/2). The four long faces take
// texture columns u0..u1 of `side`, the two ends those of `end`; v runs down
// the picture (the file stores 1 - v, the writer flips it).
struct UvSpan {
  float u0, u1;
};

Model box_model(const std::string &name, float lx, float ly, float lz, UvSpan side, UvSpan end,
                float shininess) {
  Model model;
  model.name = name;
  model.version = 1;
  Mesh m;
  m.shininess = shininess;
  m.colour[0] = m.colour[1] = m.colour[2] = 0.15f;
  const float hx = lx / 2, hz = lz / 2;
  struct Face {
    float n[3];
    float corner[4][3]; // counter-clockwise seen from outside, starting bottom-left
    bool is_end;
  };
  const Face faces[6] = {
      {{0, 0, 1}, {{-hx, 0, hz}, {hx, 0, hz}, {hx, ly, hz}, {-hx, ly, hz}}, false},
      {{0, 0, -1}, {{hx, 0, -hz}, {-hx, 0, -hz}, {-hx, ly, -hz}, {hx, ly, -hz}}, false},
      {{0, 1, 0}, {{-hx, ly, hz}, {hx, ly, hz}, {hx, ly, -hz}, {-hx, ly, -hz}}, false},
      {{0, -1, 0}, {{-hx, 0, -hz}, {hx, 0, -hz}, {hx, 0, hz}, {-hx, 0, hz}}, false},
      {{1, 0, 0}, {{hx, 0, hz}, {hx, 0, -hz}, {hx, ly, -hz}, {hx, ly, hz}}, true},
      {{-1, 0, 0}, {{-hx, 0, -hz}, {-hx, 0, hz}, {-hx, ly, hz}, {-hx, ly, -hz}}, true},
  };
  for (const Face &f : faces) {
    const uint32_t base = uint32_t(m.vertex_count);
    const UvSpan span = f.is_end ? end : side;
    const float uv[4][2] = {{span.u0, 1}, {span.u1, 1}, {span.u1, 0}, {span.u0, 0}};
    for (int k = 0; k < 4; k++) {
      m.positions.insert(m.positions.end(), f.corner[k], f.corner[k] + 3);
      m.normals.insert(m.normals.end(), f.n, f.n + 3);
      m.uvs.push_back(uv[k][0]);
      m.uvs.push_back(uv[k][1]);
      m.vertex_count++;
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
      m.indices.push_back(base + i);
    m.triangle_count += 2;
  }
  model.meshes.push_back(std::move(m));
  return model;
}

void add_model(DataSet &ds, const std::string &name, const Model &model) {
  std::string text;
  if (!model_format_jm(model, &text)) text.clear();
  data_add_member(ds, name, to_bytes(text));
}

// Spheres along x at height y, each of radius r.
void add_shape(DataSet &ds, const std::string &name, const std::vector<float> &xs, float y, float r,
               float friction, float stiffness, float damping) {
  Shape shape;
  shape.name = name;
  for (float x : xs) {
    ShapeSphere s;
    s.centre[0] = x;
    s.centre[1] = y;
    s.radius = r;
    s.friction = friction;
    s.extra[0] = stiffness;
    s.extra[1] = damping;
    shape.spheres.push_back(s);
  }
  std::string text;
  shape_format_shp(shape, &text);
  data_add_member(ds, name, to_bytes(text));
}

// Straw: the left half is the bale's side (long strands along x), the right
// half its cut end with the twine.
Canvas haybale_texture() {
  const int W = 256, H = 128;
  Canvas img = canvas_make(W, H, rgb(0, 0, 0));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      double n;
      if (x < W / 2)
        n = fbm(61, x / 24.0, y / 2.0, 4); // strands along x
      else
        n = fbm(62, x / 3.0, y / 3.0, 3); // chopped ends
      const double edge =
          x < W / 2 ? 1 : 0.85 + 0.15 * smoothstep(0, 8, std::min({x - 128, 255 - x, y, 127 - y}));
      Rgba c = mix(rgb(0.62, 0.5, 0.24), rgb(0.93, 0.82, 0.5), n);
      c.r *= float(edge), c.g *= float(edge), c.b *= float(edge);
      canvas_at(img, x, y) = c;
    }
  // Two twines round the bale.
  for (double x : {40.0, 88.0})
    fill_rect(img, x - 2, 0, x + 2, H, rgb(0.35, 0.25, 0.12));
  return img;
}

Canvas block_texture() {
  const int W = 256, H = 128;
  Canvas img = canvas_make(W, H, rgb(0, 0, 0));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const double n = fbm(71, x / 8.0, y / 8.0, 5);
      const double g = 0.55 + 0.25 * n;
      canvas_at(img, x, y) = rgb(g, g, g * 0.98);
    }
  // Red and white warning stripes along the top of the side.
  for (int k = 0; k < 8; k++)
    fill_polygon(img, {{k * 32.0, 8}, {k * 32.0 + 16, 8}, {k * 32.0 + 26, 28}, {k * 32.0 + 10, 28}},
                 k % 2 ? rgb(0.85, 0.1, 0.08, 0.9) : rgb(0.95, 0.95, 0.95, 0.9));
  return img;
}

// --- Billboards -------------------------------------------------------------------

Canvas pine_tree(uint32_t seed) {
  const int W = 128, H = 256;
  Canvas img = canvas_make(W, H, rgb(0.1, 0.2, 0.1, 0));
  fill_rect(img, 59, 190, 69, 256, rgb(0.3, 0.2, 0.12));
  for (int tier = 0; tier < 7; tier++) {
    const double top = 8 + tier * 27, bottom = top + 55, half = 14 + tier * 7.5;
    std::vector<Point2> p = {{64, top}};
    for (int k = 0; k <= 12; k++) {
      const double u = k / 12.0;
      const double jag = 6 * (hash_unit(seed, tier, k) - 0.5);
      p.push_back({64 + half * (1 - 2 * u) * -1, bottom + jag - 6 * std::sin(u * M_PI)});
    }
    fill_polygon(img, p, rgb(0.1, 0.22, 0.12));
  }
  // Needles: darken and lighten by noise, lit from the upper right.
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      Rgba &c = canvas_at(img, x, y);
      if (c.a <= 0 || y > 200) continue;
      const double n = fbm(seed + 1, x / 5.0, y / 5.0, 4);
      const double light = 0.7 + 0.6 * n + 0.25 * (x - 64) / 64.0;
      c.r = float(0.09 * light), c.g = float(0.25 * light), c.b = float(0.12 * light);
      if (n < 0.32) c.a *= 0.3f; // gaps between branches
    }
  return img;
}

Canvas leafy_tree(uint32_t seed) {
  const int W = 256, H = 256;
  Canvas img = canvas_make(W, H, rgb(0.2, 0.3, 0.1, 0));
  draw_line(img, 128, 256, 124, 150, 16, rgb(0.33, 0.24, 0.16));
  draw_line(img, 126, 180, 90, 120, 8, rgb(0.33, 0.24, 0.16));
  draw_line(img, 126, 170, 170, 115, 8, rgb(0.33, 0.24, 0.16));
  for (int k = 0; k < 26; k++) {
    const double a = hash_unit(seed, k, 0) * 2 * M_PI, r = 70 * std::sqrt(hash_unit(seed, k, 1));
    fill_disc(img, 128 + r * std::cos(a), 100 + 0.75 * r * std::sin(a), 26 + 14 * hash_unit(seed, k, 2),
              rgb(0.2, 0.35, 0.1));
  }
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      Rgba &c = canvas_at(img, x, y);
      if (c.a <= 0 || c.r > 0.3f) continue; // leave the trunk alone
      const double n = fbm(seed + 2, x / 6.0, y / 6.0, 4);
      const double light = 0.65 + 0.6 * n + 0.3 * (100 - y) / 100.0 + 0.15 * (x - 128) / 128.0;
      c.r = float(0.16 * light), c.g = float(0.3 * light), c.b = float(0.08 * light);
      if (n < 0.3) c.a *= 0.4f;
    }
  return img;
}

// A standing person seen from the front, feet on the bottom edge. x is the
// centre, h the person's height in pixels; shirt is the top's colour.
void person(Canvas &img, double x, double foot_y, double h, Rgba shirt, Rgba trousers, Rgba skin,
            bool arms_up) {
  const double u = h / 10; // one unit = a tenth of the height
  draw_line(img, x - 0.6 * u, foot_y, x - 0.5 * u, foot_y - 4.6 * u, 1.1 * u, trousers);
  draw_line(img, x + 0.6 * u, foot_y, x + 0.5 * u, foot_y - 4.6 * u, 1.1 * u, trousers);
  fill_round_rect(img, x - 1.5 * u, foot_y - 8.0 * u, x + 1.5 * u, foot_y - 4.3 * u, 0.6 * u, shirt);
  if (arms_up) {
    draw_line(img, x - 1.3 * u, foot_y - 7.6 * u, x - 2.2 * u, foot_y - 10.0 * u, 0.8 * u, shirt);
    draw_line(img, x + 1.3 * u, foot_y - 7.6 * u, x + 2.2 * u, foot_y - 10.0 * u, 0.8 * u, shirt);
  } else {
    draw_line(img, x - 1.5 * u, foot_y - 7.6 * u, x - 1.9 * u, foot_y - 4.6 * u, 0.8 * u, shirt);
    draw_line(img, x + 1.5 * u, foot_y - 7.6 * u, x + 1.9 * u, foot_y - 4.6 * u, 0.8 * u, shirt);
  }
  fill_disc(img, x, foot_y - 8.9 * u, 0.95 * u, skin);
}

Canvas crowd(uint32_t seed) {
  const int W = 256, H = 128;
  Canvas img = canvas_make(W, H, rgb(0, 0, 0, 0));
  const Rgba shirts[8] = {rgb(0.8, 0.1, 0.1), rgb(0.1, 0.3, 0.75), rgb(0.95, 0.85, 0.2), rgb(0.15, 0.55, 0.2),
                          rgb(0.9, 0.9, 0.9), rgb(0.1, 0.1, 0.1),  rgb(0.95, 0.45, 0.1), rgb(0.5, 0.2, 0.6)};
  const Rgba skins[3] = {rgb(0.92, 0.75, 0.6), rgb(0.7, 0.5, 0.35), rgb(0.45, 0.3, 0.2)};
  // Two rows: the back row on a bank, smaller.
  for (int row = 0; row < 2; row++) {
    const int count = row == 0 ? 11 : 9;
    for (int k = 0; k < count; k++) {
      const double x = (k + 0.5 + 0.4 * (hash_unit(seed, k, row) - 0.5)) * W / count;
      const double h = (row == 0 ? 62 : 84) + 12 * hash_unit(seed, k, row + 5);
      const double foot = row == 0 ? 96 : 128;
      person(img, x, foot, h, shirts[hash3(seed, k, row + 9) % 8], rgb(0.15, 0.18, 0.3),
             skins[hash3(seed, k, row + 13) % 3], hash_unit(seed, k, row + 17) < 0.2);
    }
  }
  return img;
}

Canvas banner() {
  const int W = 256, H = 64;
  Canvas img = canvas_make(W, H, rgb(0, 0, 0, 0));
  fill_rect(img, 4, 0, 10, 64, rgb(0.5, 0.5, 0.5));
  fill_rect(img, 246, 0, 252, 64, rgb(0.5, 0.5, 0.5));
  fill_rect(img, 10, 6, 246, 44, rgb(0.1, 0.22, 0.6));
  fill_rect(img, 10, 40, 246, 44, rgb(0.95, 0.6, 0.1));
  const double w = text_width_ft(kFontBold, 30, "RUTLINE");
  text_draw_ft(img, kFontBold, 30, 128 - w / 2, 36, "RUTLINE", rgb(1, 1, 1));
  return img;
}

// --- Flaggers ------------------------------------------------------------------------

// A flagger in an orange vest on a 128 x 256 picture (aspect 0.5), with a
// prop in the raised right hand: 0 none, 1 a board with text, 2 the board
// edge-on, 3 a white flag, 4 a chequered flag, 5 a lap board.
Canvas flagger(int prop, const std::string &board_text) {
  const int W = 128, H = 256;
  Canvas img = canvas_make(W, H, rgb(0, 0, 0, 0));
  const double x = 52, foot = 254, u = 19;
  const Rgba vest = rgb(1.0, 0.5, 0.1), skin = rgb(0.9, 0.72, 0.58);
  person(img, x, foot, 10 * u, vest, rgb(0.15, 0.15, 0.2), skin, false);
  fill_rect(img, x - 1.5 * u, foot - 6.6 * u, x + 1.5 * u, foot - 6.2 * u,
            rgb(0.9, 0.9, 0.6)); // reflective band
  fill_rect(img, x - 1.1 * u, foot - 9.9 * u, x + 1.1 * u, foot - 9.4 * u, rgb(0.1, 0.1, 0.1)); // cap
  if (prop == 0) return img;
  // Right arm raised to the prop.
  const double hx = x + 2.6 * u, hy = foot - 10.2 * u;
  draw_line(img, x + 1.3 * u, foot - 7.6 * u, hx, hy, 0.8 * u, vest);
  if (prop == 1 || prop == 5) {
    const double w = 56, h = 40, cx = std::min(hx + 10, W - w / 2 - 2), cy = hy - 18;
    fill_rect(img, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, rgb(0.1, 0.1, 0.1));
    fill_rect(img, cx - w / 2 + 3, cy - h / 2 + 3, cx + w / 2 - 3, cy + h / 2 - 3,
              prop == 5 ? rgb(1.0, 0.85, 0.1) : rgb(0.97, 0.97, 0.95));
    const double tw = text_width_ft(kFontBold, 26, board_text);
    text_draw_ft(img, kFontBold, 26, cx - tw / 2, cy + 10, board_text, rgb(0.05, 0.05, 0.05));
  } else if (prop == 2) {
    fill_rect(img, hx + 6, hy - 40, hx + 12, hy + 2, rgb(0.2, 0.2, 0.2));
  } else {
    draw_line(img, hx, hy + 6, hx + 4, hy - 60, 3, rgb(0.3, 0.25, 0.2)); // staff
    for (int r = 0; r < 6; r++)
      for (int k = 0; k < 8; k++) {
        const bool dark = prop == 4 && (r + k) % 2 == 1;
        const double fx = hx + 5 + k * 6, fy = hy - 60 + r * 6 + 3 * std::sin(k * 0.8);
        fill_rect(img, fx, fy, fx + 6.2, fy + 6.2, dark ? rgb(0.05, 0.05, 0.05) : rgb(0.97, 0.97, 0.97));
      }
  }
  return img;
}

// A pennant on a pole marking a checkpoint: 64 x 128 (aspect 0.5).
Canvas marker(Rgba colour) {
  const int W = 64, H = 128;
  Canvas img = canvas_make(W, H, rgb(0, 0, 0, 0));
  fill_rect(img, 14, 8, 18, 128, rgb(0.85, 0.85, 0.85));
  fill_polygon(img, {{18, 10}, {58, 24}, {18, 40}}, colour);
  return img;
}

// A start gate picket: a slotted steel panel 2.6 ft wide and 2.4 ft long
// lying flat ahead of its hinge tube at the origin (model -z is ahead of the
// bike), which is how it lies once dropped. The race tips it up about the
// hinge by 3 pi / 16 while the gate is raised, so its far edge then stands
// 1.3 ft high in front of the bikes, the face with the yellow top bar
// turned towards the riders.
Model startgate_model() {
  MeshBuilder panel(24.0f, 0.4f);
  const double half_w = 1.3, length = 2.4, thick = 0.08;
  // The top face carries the whole picture (its top row at the far edge),
  // the edges a strip of plain steel.
  panel.box(v3(0, thick / 2, -0.1 - length / 2), v3(length / 2, thick / 2, half_w), v3(0, 0, -1), v3(0, 1, 0),
            v3(1, 0, 0), {0.0, 0.0, 1.0, 1.0});
  // The hinge tube along x and the two brackets that hold it to the ground.
  panel.tube({v3(-half_w - 0.1, 0.08, 0), v3(half_w + 0.1, 0.08, 0)}, {0.08, 0.08}, 10, {0.0, 0.9, 1.0, 1.0});
  for (double x : {-half_w - 0.05, half_w + 0.05})
    panel.box(v3(x, 0.05, 0.1), v3(0.05, 0.05, 0.18), {0.0, 0.9, 0.2, 1.0});
  return model_from("startgate", {panel}, 1);
}

constexpr int kGateW = 128, kGateH = 64;

std::vector<uint8_t> startgate_texture() {
  Canvas img = canvas_make(kGateW, kGateH, rgb(0.7, 0.72, 0.75));
  for (int y = 0; y < kGateH; y++)
    for (int x = 0; x < kGateW; x++) {
      const double g = 0.62 + 0.12 * fbm(95, x / 6.0, y / 6.0, 3);
      canvas_at(img, x, y) = rgb(g, g * 1.02, g * 1.06);
    }
  // Slots in three rows, the yellow top bar and a dark hinge edge.
  for (int row = 0; row < 3; row++)
    for (int k = 0; k < 6; k++)
      fill_round_rect(img, 8 + k * 20, 16 + row * 14, 22 + k * 20, 24 + row * 14, 3, rgb(0.15, 0.15, 0.17));
  fill_rect(img, 0, 0, kGateW, 10, rgb(0.95, 0.78, 0.08));
  fill_rect(img, 0, 58, kGateW, 64, rgb(0.3, 0.31, 0.33));
  return canvas_bytes(img, 3);
}

} // namespace

void scenery_models_make(DataSet &ds) {
  add_model(ds, "startgate.jm", startgate_model());
  data_add_member(ds, "startgate.ppm", ppm_encode(startgate_texture(), kGateW, kGateH));
  // Low spheres along the hinge only: a bike placed behind the gate must not
  // start out touching it.
  add_shape(ds, "startgate.shp", {-1.0f, 0.0f, 1.0f}, 0.15f, 0.15f, 0.6f, 25000.0f, 2500.0f);

  add_model(ds, "haybale.jm", box_model("haybale", 4.0f, 1.5f, 2.0f, {0.0f, 0.5f}, {0.5f, 1.0f}, 4.0f));
  add_png(ds, "haybale.png", haybale_texture(), 3);
  // Straw gives: softer than the bike's parts, so the pair takes these.
  add_shape(ds, "haybale.shp", {-1.3f, 0.0f, 1.3f}, 0.75f, 0.8f, 0.8f, 8000.0f, 800.0f);
  add_model(ds, "block.jm", box_model("block", 6.0f, 2.5f, 2.0f, {0.0f, 1.0f}, {0.0f, 0.35f}, 16.0f));
  add_png(ds, "block.png", block_texture(), 3);
  add_shape(ds, "block.shp", {-2.1f, -0.7f, 0.7f, 2.1f}, 1.0f, 1.0f, 0.6f, 25000.0f, 2500.0f);

  add_png(ds, "tree_pine.png", pine_tree(81), 4);
  add_png(ds, "tree_pine2.png", pine_tree(82), 4);
  add_png(ds, "tree_leafy.png", leafy_tree(83), 4);
  add_png(ds, "crowd_a.png", crowd(91), 4);
  add_png(ds, "crowd_b.png", crowd(92), 4);
  add_png(ds, "banner.png", banner(), 4);

  add_png(ds, "flagger_30.png", flagger(1, "30"), 4);
  add_png(ds, "flagger_5.png", flagger(1, "5"), 4);
  add_png(ds, "flagger_side.png", flagger(2, ""), 4);
  add_png(ds, "flagger_down.png", flagger(0, ""), 4);
  add_png(ds, "flagger_lap.png", flagger(5, "LAP"), 4);
  add_png(ds, "flagger_half.png", flagger(5, "1/2"), 4);
  add_png(ds, "flagger_white.png", flagger(3, ""), 4);
  add_png(ds, "flagger_chequer.png", flagger(4, ""), 4);
  add_png(ds, "marker.png", marker(rgb(0.15, 0.35, 0.9)), 4);
  add_png(ds, "marker_next.png", marker(rgb(1.0, 0.85, 0.1)), 4);
}
