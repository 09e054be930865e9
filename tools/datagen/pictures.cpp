// HUD and title pictures, the plain white texture, the roost particle, lens
// flare elements and ground decals.
#include <algorithm>
#include <cmath>

#include "datagen.h"
#include "raster.h"

namespace {

void add_png(DataSet &ds, const char *name, const Canvas &c, int channels, const char *text = nullptr) {
  data_add_member(ds, name, png_encode(canvas_bytes(c, channels), c.w, c.h, channels, text));
}

void text_centred(Canvas &c, const char *font, double size, double cx, double baseline, const std::string &s,
                  Rgba colour, double x_scale = 1.0) {
  const double w = text_width_ft(font, size, s, x_scale);
  text_draw_ft(c, font, size, cx - w / 2, baseline, s, colour, x_scale);
}

// --- Tachometer ----------------------------------------------------------------
// The HUD turns the needle clockwise from straight up by
// (rpm * 0.000046875 - 0.375) turns: 0 rpm at -135 degrees, 8000 straight up,
// 16000 at +135. The dial face spans the whole picture (dial units -1..1);
// the hub inside a third of the radius stays plain for the gear picture.
Canvas tach() {
  const int N = 256;
  const double c = N / 2.0, R = N / 2.0;
  Canvas img = canvas_make(N, N, rgb(0, 0, 0, 0));
  fill_disc(img, c, c, R - 1, rgb(0.78, 0.8, 0.84));
  fill_disc(img, c, c, R - 6, rgb(0.06, 0.07, 0.09, 0.92));
  // Red zone from 13000 rpm.
  auto angle_of = [](double rpm) { return (rpm * 0.000046875 - 0.375) * 2 * M_PI; };
  for (double rpm = 13000; rpm < 16000; rpm += 25) {
    const double a0 = angle_of(rpm), a1 = angle_of(rpm + 26);
    std::vector<Point2> quad;
    for (double r : {R * 0.80, R * 0.93})
      quad.push_back({c + r * std::sin(a0), c - r * std::cos(a0)});
    std::swap(quad[0], quad[1]);
    for (double r : {R * 0.80, R * 0.93})
      quad.push_back({c + r * std::sin(a1), c - r * std::cos(a1)});
    fill_polygon(img, quad, rgb(0.85, 0.08, 0.05, 0.9));
  }
  for (int k = 0; k <= 32; k++) { // a tick every 500 rpm
    const double a = angle_of(k * 500.0);
    const bool major = k % 2 == 0, labelled = k % 4 == 0;
    const double r0 = R * (major ? 0.76 : 0.83), r1 = R * 0.93;
    draw_line(img, c + r0 * std::sin(a), c - r0 * std::cos(a), c + r1 * std::sin(a), c - r1 * std::cos(a),
              major ? 4.0 : 2.0, rgb(0.95, 0.95, 0.95));
    if (labelled) {
      const double rt = R * 0.6;
      const std::string label = std::to_string(k / 2);
      text_centred(img, kFontCondensedBold, 28, c + rt * std::sin(a), c - rt * std::cos(a) + 10, label,
                   rgb(0.95, 0.95, 0.95));
    }
  }
  // Hub: a plain dark disc with a thin rim.
  fill_disc(img, c, c, R * 0.36, rgb(0.3, 0.32, 0.36));
  fill_disc(img, c, c, R * 0.34, rgb(0.02, 0.02, 0.03));
  text_centred(img, kFontBold, 13, c, c + R * 0.72, "x1000 rpm", rgb(0.7, 0.72, 0.76));
  return img;
}

// --- Gear indicator ------------------------------------------------------------
// A 3 x 3 atlas: gear g (0 = first) in column g mod 3, row g div 3. Each cell
// is drawn over the dial's hub.
Canvas shifter() {
  const int N = 256;
  const double cell = N / 3.0;
  Canvas img = canvas_make(N, N, rgb(1, 1, 1, 0));
  for (int g = 0; g < 6; g++) {
    const double cx = (g % 3 + 0.5) * cell, cy = (g / 3 + 0.5) * cell;
    const std::string digit = std::to_string(g + 1);
    // A dark outline under the digit keeps it readable on any background.
    for (int k = 0; k < 8; k++) {
      const double a = k * M_PI / 4;
      text_centred(img, kFontBold, 64, cx + 2.5 * std::cos(a), cy + 23 + 2.5 * std::sin(a), digit,
                   rgb(0, 0, 0, 0.8));
    }
    text_centred(img, kFontBold, 64, cx, cy + 23, digit, rgb(1, 0.85, 0.2));
  }
  return img;
}

// --- Pit board -------------------------------------------------------------------
// The HUD shows rows 0.1875..0.875 of the picture and writes black text from
// (0.371, 0.680) of the board (x from the left, y from the bottom of the
// shown part), later lines further left and lower: the board must be light.
Canvas pitboard() {
  const int N = 256;
  Canvas img = canvas_make(N, N, rgb(1, 1, 1, 0));
  // Pole held from below on the left.
  fill_rect(img, 18, 150, 30, 224, rgb(0.45, 0.45, 0.48));
  fill_round_rect(img, 36, 52, 250, 222, 10, rgb(0.1, 0.1, 0.12));
  fill_round_rect(img, 42, 58, 244, 216, 7, rgb(0.98, 0.97, 0.92));
  // Team stripe along the top edge of the board.
  fill_rect(img, 42, 58, 244, 70, rgb(0.9, 0.35, 0.1));
  return img;
}

// --- Title picture ---------------------------------------------------------------
// Fills a 2:1 area: dusk sky, rutted hills, a rider in the air over a jump,
// and the name.

// A dirt bike and rider in silhouette, in a frame where the rear axle is at
// the origin, x forward, y up, units of one wheel radius; drawn rotated by
// `pitch` (radians, nose up positive) at (x, y) with `scale` pixels a unit.
void bike_silhouette(Canvas &img, double x, double y, double scale, double pitch, Rgba colour) {
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  auto tr = [&](double u, double v) {
    return Point2{x + scale * (u * cp - v * sp), y - scale * (u * sp + v * cp)};
  };
  auto poly = [&](std::initializer_list<std::pair<double, double>> pts) {
    std::vector<Point2> p;
    for (auto &q : pts)
      p.push_back(tr(q.first, q.second));
    fill_polygon(img, p, colour);
  };
  auto limb = [&](double u0, double v0, double u1, double v1, double w) {
    Point2 a = tr(u0, v0), b = tr(u1, v1);
    draw_line(img, a.x, a.y, b.x, b.y, w * scale, colour);
    fill_disc(img, b.x, b.y, w * scale / 2, colour);
    fill_disc(img, a.x, a.y, w * scale / 2, colour);
  };
  // Wheels: tyre rings with a hub, front wheel 3.9 units ahead.
  for (double u : {0.0, 3.9}) {
    Point2 w = tr(u, 0);
    fill_ring(img, w.x, w.y, 0.72 * scale, 1.0 * scale, colour);
    fill_disc(img, w.x, w.y, 0.16 * scale, colour);
    for (int k = 0; k < 6; k++) {
      const double a = k * M_PI / 3 + 0.3;
      Point2 e = tr(u + 0.75 * std::cos(a), 0.75 * std::sin(a));
      draw_line(img, w.x, w.y, e.x, e.y, 0.05 * scale, colour);
    }
  }
  limb(0.0, 0.0, 1.7, 0.55, 0.22);                                          // swing arm
  limb(3.9, 0.0, 3.25, 2.2, 0.26);                                          // fork
  limb(3.25, 2.2, 2.95, 2.75, 0.2);                                         // bars
  poly({{1.3, 0.5}, {2.7, 0.45}, {3.0, 1.3}, {2.6, 1.6}, {1.5, 1.5}});      // engine
  poly({{1.0, 1.55}, {3.2, 1.95}, {3.35, 2.2}, {2.3, 2.05}, {0.4, 1.85}});  // tank and seat
  poly({{0.6, 1.8}, {-0.9, 1.95}, {-1.2, 1.75}, {0.5, 1.5}});               // rear fender
  poly({{3.55, 1.35}, {4.6, 1.45}, {4.5, 1.2}, {3.6, 1.15}});               // front fender
  poly({{3.0, 2.3}, {3.6, 2.1}, {3.5, 1.6}, {2.9, 1.9}});                   // number plate
  limb(1.6, 2.2, 2.0, 1.1, 0.34);                                           // thigh
  limb(2.0, 1.1, 1.75, 0.55, 0.3);                                          // shin
  poly({{1.55, 0.7}, {2.25, 0.55}, {2.25, 0.35}, {1.5, 0.45}});             // boot on the peg
  limb(1.55, 2.15, 2.3, 3.4, 0.55);                                         // torso, leaning forward
  limb(2.35, 3.3, 2.75, 2.65, 0.22);                                        // upper arm
  limb(2.75, 2.65, 3.05, 2.75, 0.2);                                        // forearm to the grip
  fill_disc(img, tr(2.55, 3.85).x, tr(2.55, 3.85).y, 0.42 * scale, colour); // helmet
  poly({{2.6, 4.0}, {3.25, 3.95}, {2.95, 3.75}});                           // visor
}

double hill_profile(uint32_t seed, double x, double base, double amp, double freq) {
  return base - amp * (0.6 * std::sin(x * freq + seed) + 0.4 * (fbm(seed, x * freq * 2.5, 0.5, 4) - 0.5) * 2);
}

Canvas title() {
  const int W = 1024, H = 512;
  Canvas img = canvas_make(W, H, rgb(0, 0, 0));
  const double sun_x = 700, sun_y = 330;
  for (int y = 0; y < H; y++) {
    const double t = y / double(H);
    const Rgba top = rgb(0.08, 0.12, 0.32), mid = rgb(0.55, 0.35, 0.45), low = rgb(1.0, 0.62, 0.3);
    const Rgba sky = t < 0.55 ? mix(top, mid, t / 0.55) : mix(mid, low, (t - 0.55) / 0.45);
    for (int x = 0; x < W; x++) {
      const double d = std::hypot(x - sun_x, y - sun_y);
      Rgba p = mix(sky, rgb(1.0, 0.85, 0.55), 0.55 * std::exp(-d / 140.0));
      canvas_at(img, x, y) = p;
    }
  }
  fill_disc(img, sun_x, sun_y, 46, rgb(1.0, 0.93, 0.72));
  // Three ranges of hills, lighter with distance.
  const struct {
    double base, amp, freq;
    Rgba colour;
  } ranges[3] = {{360, 40, 0.006, rgb(0.42, 0.27, 0.33)},
                 {400, 30, 0.009, rgb(0.27, 0.17, 0.2)},
                 {445, 22, 0.013, rgb(0.12, 0.07, 0.08)}};
  for (int r = 0; r < 3; r++) {
    for (int x = 0; x < W; x++) {
      const double top = hill_profile(uint32_t(11 + r), x, ranges[r].base, ranges[r].amp, ranges[r].freq);
      for (int y = std::max(0, int(top)); y < H; y++)
        canvas_blend(img, x, y, ranges[r].colour, std::min(1.0, y - top + 1));
    }
  }
  // The jump face in the foreground and ruts leading up to it.
  const Rgba ground = rgb(0.06, 0.035, 0.03);
  fill_polygon(img, {{0, 470}, {140, 468}, {300, 400}, {330, 398}, {345, 420}, {345, 512}, {0, 512}}, ground);
  fill_polygon(img, {{560, 512}, {640, 452}, {760, 440}, {1024, 455}, {1024, 512}}, ground);
  for (int k = 0; k < 4; k++)
    draw_line(img, 20 + k * 8, 490 + k * 5, 300 - k * 3, 404 + k * 5, 2, rgb(0.2, 0.12, 0.08));
  // Dust thrown off the lip.
  for (int k = 0; k < 70; k++) {
    const double u = hash_unit(77, k, 0), v = hash_unit(77, k, 1);
    fill_disc(img, 330 + u * 90, 392 - v * 60 + u * 20, 3 + 9 * hash_unit(77, k, 2),
              rgb(0.55, 0.38, 0.3, 0.12 + 0.15 * v));
  }
  bike_silhouette(img, 440, 400, 36, 0.25, rgb(0.02, 0.01, 0.02));

  // The name: bold letters with a dark drop shadow and a warm fill. The
  // loading screen fills the window's height with this 2:1 picture, so a 4:3
  // window shows only its middle two thirds: the name stays inside them.
  const double size = 112, sx = 1.05;
  const std::string name = "RUTLINE";
  const double w = text_width_ft(kFontBold, size, name, sx);
  const double x0 = (W - w) / 2, base = 160;
  text_draw_ft(img, kFontBold, size, x0 + 7, base + 7, name, rgb(0, 0, 0, 0.6), sx);
  for (int k = 0; k < 12; k++) {
    const double a = k * M_PI / 6;
    text_draw_ft(img, kFontBold, size, x0 + 4 * std::cos(a), base + 4 * std::sin(a), name,
                 rgb(0.1, 0.05, 0.05), sx);
  }
  // Gradient fill: draw the letters on their own canvas, then colour by row.
  Canvas letters = canvas_make(W, H, rgb(1, 1, 1, 0));
  text_draw_ft(letters, kFontBold, size, x0, base, name, rgb(1, 1, 1), sx);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const Rgba &l = canvas_at(letters, x, y);
      if (l.a <= 0) continue;
      const double t = clamp01((y - (base - size * 0.75)) / (size * 0.75));
      canvas_blend(img, x, y, mix(rgb(1.0, 0.92, 0.45), rgb(0.95, 0.45, 0.1), t), l.a);
    }
  text_centred(img, kFontBold, 28, W / 2.0, base + 44, "M O T O C R O S S", rgb(1, 0.95, 0.85, 0.9));
  return img;
}

// --- Small textures ---------------------------------------------------------------

// A clump of thrown dirt: light, so that the roost colours tint it.
Canvas roost() {
  const int N = 64;
  Canvas img = canvas_make(N, N, rgb(1, 1, 1, 0));
  for (int k = 0; k < 9; k++) {
    const double a = hash_unit(5, k, 0) * 2 * M_PI, r = 6 + 10 * hash_unit(5, k, 1);
    const double cx = 32 + r * std::cos(a), cy = 34 + r * std::sin(a);
    fill_disc(img, cx, cy, 7 + 6 * hash_unit(5, k, 2), rgb(1, 1, 1));
  }
  fill_disc(img, 32, 33, 15, rgb(1, 1, 1));
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      Rgba &p = canvas_at(img, x, y);
      const double shade = 0.7 + 0.3 * fbm(9, x / 6.0, y / 6.0, 3) - 0.15 * (y - 20) / 44.0;
      p.r = p.g = p.b = float(clamp01(shade));
    }
  return img;
}

// Flare elements: soft glow, thin ring and a hexagonal disc, white on alpha.
Canvas flare(int kind) {
  const int N = 128;
  Canvas img = canvas_make(N, N, rgb(1, 1, 1, 0));
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      const double dx = (x + 0.5 - N / 2.0) / (N / 2.0), dy = (y + 0.5 - N / 2.0) / (N / 2.0);
      const double r = std::hypot(dx, dy);
      double a = 0;
      if (kind == 0) {
        a = std::exp(-r * r * 9) + 0.25 * std::exp(-r * 3.5) * (r < 1 ? 1 - r : 0);
        // Faint rays.
        const double ang = std::atan2(dy, dx);
        a += 0.12 * std::pow(std::fabs(std::cos(ang * 3)), 40) * (r < 1 ? 1 - r : 0);
      } else if (kind == 1) {
        a = std::exp(-std::pow((r - 0.8) / 0.06, 2)) * 0.8;
      } else {
        const double ang = std::atan2(dy, dx);
        const double sector = std::fmod(ang + M_PI + M_PI / 6, M_PI / 3) - M_PI / 6;
        const double hex = r * std::cos(sector) / std::cos(M_PI / 6);
        a = 0.5 * smoothstep(0.85, 0.75, hex) * (0.6 + 0.4 * r);
      }
      canvas_at(img, x, y).a = float(clamp01(a));
    }
  return img;
}

// Ground decals: a chalk line (long along x) and a dark wet patch.
Canvas decal_chalk() {
  const int W = 256, H = 16;
  Canvas img = canvas_make(W, H, rgb(0.95, 0.95, 0.92, 0));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const double edge = smoothstep(1.5, 4.5, y) * smoothstep(14.5, 11.5, y);
      const double wear = 0.55 + 0.45 * fbm(21, x / 5.0, y / 3.0, 3);
      canvas_at(img, x, y).a = float(edge * wear * 0.85);
    }
  return img;
}

Canvas decal_wet() {
  const int N = 128;
  Canvas img = canvas_make(N, N, rgb(0.16, 0.11, 0.07, 0));
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      const double dx = (x + 0.5 - 64) / 64, dy = (y + 0.5 - 64) / 64;
      const double r = std::hypot(dx, dy) + 0.35 * (fbm(31, x / 16.0, y / 16.0, 4) - 0.5);
      canvas_at(img, x, y).a = float(0.6 * smoothstep(0.85, 0.45, r));
    }
  return img;
}

// --- Desktop icon ----------------------------------------------------------------
// The title picture's scene cut to a rounded square: the dusk sky with its sun,
// a dark range of hills and the rider in the air. Drawn afresh at each size,
// never scaled, so that the small sizes stay sharp.
Canvas app_icon(int n) {
  const double N = n, margin = std::max(1.0, std::floor(N / 32));
  Canvas art = canvas_make(n, n, rgb(0, 0, 0));
  const double sun_x = 0.76 * N, sun_y = 0.3 * N;
  for (int y = 0; y < n; y++) {
    const double t = (y + 0.5) / N;
    const Rgba top = rgb(0.08, 0.12, 0.32), mid = rgb(0.55, 0.35, 0.45), low = rgb(1.0, 0.62, 0.3);
    const Rgba sky = t < 0.5 ? mix(top, mid, t / 0.5) : mix(mid, low, (t - 0.5) / 0.5);
    for (int x = 0; x < n; x++) {
      const double d = std::hypot(x + 0.5 - sun_x, y + 0.5 - sun_y) / N;
      canvas_at(art, x, y) = mix(sky, rgb(1.0, 0.85, 0.55), 0.6 * std::exp(-d / 0.15));
    }
  }
  fill_disc(art, sun_x, sun_y, 0.1 * N, rgb(1.0, 0.93, 0.72));
  // One range of hills behind, the ground in front, as in the title.
  for (int x = 0; x < n; x++) {
    const double u = (x + 0.5) / N;
    const double hills = N * (0.72 - 0.06 * std::sin(u * 7.0 + 11) - 0.03 * std::sin(u * 17.0 + 3));
    const double ground = N * (0.88 - 0.05 * u);
    for (int y = std::max(0, int(hills)); y < n; y++)
      canvas_blend(art, x, y, rgb(0.27, 0.17, 0.2), std::min(1.0, y - hills + 1));
    for (int y = std::max(0, int(ground)); y < n; y++)
      canvas_blend(art, x, y, rgb(0.06, 0.035, 0.03), std::min(1.0, y - ground + 1));
  }
  // The bike spans about six wheel radii from the rear fender to the front
  // one and five from the tyres to the helmet: at 0.11 N a radius, with the
  // middle of that box (1.7, 1.7 radii from the rear axle, turned by the
  // pitch) at the middle of the icon, it fills the square with the wheels
  // just over the ground.
  const double scale = 0.11 * N, pitch = 0.25;
  const double mid_x = 1.7 * (std::cos(pitch) - std::sin(pitch)),
               mid_y = 1.7 * (std::sin(pitch) + std::cos(pitch));
  bike_silhouette(art, 0.5 * N - scale * mid_x, 0.52 * N + scale * mid_y, scale, pitch,
                  rgb(0.02, 0.01, 0.02));

  Canvas mask = canvas_make(n, n, rgb(1, 1, 1, 0));
  fill_round_rect(mask, margin, margin, N - margin, N - margin, 0.18 * N, rgb(1, 1, 1));
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      canvas_at(art, x, y).a = canvas_at(mask, x, y).a;
  return art;
}

} // namespace

bool icons_make(const std::string &dir, const std::vector<int> &sizes) {
  bool ok = true;
  for (int n : sizes) {
    const Bytes png = png_encode(canvas_bytes(app_icon(n), 4), n, n, 4);
    const std::string path = strprintf("%s/%dx%d/apps/rutline.png", dir.c_str(), n, n);
    ok = !png.empty() && write_file_atomic(path, png) && ok;
  }
  return ok;
}

void pictures_make(DataSet &ds) {
  add_png(ds, "tach.png", tach(), 4);
  add_png(ds, "shifter.png", shifter(), 4);
  add_png(ds, "pitboard.png", pitboard(), 4);
  add_png(ds, "title.png", title(), 3);
  add_png(ds, "colors/white.png", canvas_make(8, 8, rgb(1, 1, 1)), 3);
  add_png(ds, "roost.png", roost(), 4);
  add_png(ds, "flare_glow.png", flare(0), 4);
  add_png(ds, "flare_ring.png", flare(1), 4);
  add_png(ds, "flare_hex.png", flare(2), 4);
  add_png(ds, "decal_chalk.png", decal_chalk(), 4);
  add_png(ds, "decal_wet.png", decal_wet(), 4);
}
