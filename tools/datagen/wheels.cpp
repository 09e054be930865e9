// The two wheels: knobby tyre, rim, spokes, hub, brake disc (and the rear
// sprocket), in wheel body coordinates: origin at the axle, axle along x.
// The knobs' tops lie on the rolling radius the simulation uses, ring radius
// plus ring ball radius: 1.1667 ft in front (a 21 inch rim), 1.0833 ft at the
// back (19 inch). Front disc on the left, rear disc on the right and the
// sprocket on the left, where the chain runs.
//
// "@wheels.png" is a 2 x 2 atlas (tread, sidewall, rim, hub); the
// alternatives have black ("-alt1") and gold ("-alt2") rims.
#include <cmath>

#include "bike_data.h"
#include "raster.h"

UvRect wheel_cell(int cell) {
  const double c = 128.0 / kWheelSkinSize, inset = 2.0 / kWheelSkinSize;
  const int cx = cell % 2, cy = cell / 2;
  return {cx * c + inset, cy * c + inset, (cx + 1) * c - inset, (cy + 1) * c - inset};
}

namespace {

struct WheelSpec {
  double tyre_radius; // feet, to the knob tops
  double rim_radius;  // feet
  double half_width;  // feet, tyre section
  double disc_x;      // side of the brake disc (-1 left, +1 right)
  double disc_radius;
  bool sprocket;
};

// Upper or lower half of a cell.
UvRect half_cell(int cell, bool lower) {
  UvRect r = wheel_cell(cell);
  const double mid = (r.v0 + r.v1) / 2;
  if (lower)
    r.v0 = mid + 1.0 / kWheelSkinSize;
  else
    r.v1 = mid - 1.0 / kWheelSkinSize;
  return r;
}

// A box standing on the tyre's crown at angle a (about x), offset x.
void knob(MeshBuilder &b, double a, double x, double r_base, double r_top, double w, double l) {
  const Vec3d radial = v3(0, std::cos(a), std::sin(a)), along = v3(0, -std::sin(a), std::cos(a));
  const double mid = (r_base + r_top) / 2;
  b.box(v3(x, 0, 0) + radial * mid, v3(w / 2, (r_top - r_base) / 2, l / 2), v3(1, 0, 0), radial, along,
        wheel_cell(kWheelTread));
}

Model wheel_model(const std::string &name, const WheelSpec &w) {
  MeshBuilder rubber(3.0f, 0.05f), metal(48.0f, 0.7f), chrome(kShininessReflective, 1.0f);
  chrome.mesh.alpha = 0.4f;
  const double R = w.tyre_radius, rim = w.rim_radius, hw = w.half_width;
  const double crown = R - 0.06; // carcass under the knobs
  // Carcass: sidewalls bulging out, a rounded crown.
  rubber.lathe(v3(0, 0, 0),
               {{-hw * 0.55, rim + 0.01},
                {-hw * 0.9, rim + 0.06},
                {-hw, (rim + crown) / 2},
                {-hw * 0.85, crown - 0.04},
                {-hw * 0.5, crown},
                {hw * 0.5, crown},
                {hw * 0.85, crown - 0.04},
                {hw, (rim + crown) / 2},
                {hw * 0.9, rim + 0.06},
                {hw * 0.55, rim + 0.01}},
               36, wheel_cell(kWheelSidewall));
  // Knobs: a centre row and two staggered shoulder rows.
  const int n = 28;
  for (int i = 0; i < n; i++) {
    const double a = 2 * M_PI * i / n, a2 = a + M_PI / n;
    knob(rubber, a, 0, crown - 0.01, R, hw * 0.8, 0.11);
    knob(rubber, a2, -hw * 0.72, crown - 0.05, R - 0.015, hw * 0.45, 0.1);
    knob(rubber, a2, hw * 0.72, crown - 0.05, R - 0.015, hw * 0.45, 0.1);
  }
  // Rim: a channel a little narrower than the tyre.
  const double wr = hw * 0.6;
  // Outer band, inner band (facing the axle) and the two flanks.
  metal.lathe(v3(0, 0, 0), {{-wr, rim + 0.015}, {wr, rim + 0.015}}, 36, wheel_cell(kWheelRim));
  metal.lathe(v3(0, 0, 0), {{wr, rim - 0.06}, {-wr, rim - 0.06}}, 36, wheel_cell(kWheelRim));
  metal.lathe(v3(0, 0, 0), {{-wr, rim - 0.06}, {-wr, rim + 0.015}}, 36, wheel_cell(kWheelRim));
  metal.lathe(v3(0, 0, 0), {{wr, rim + 0.015}, {wr, rim - 0.06}}, 36, wheel_cell(kWheelRim));
  chrome.lathe(v3(0, 0, 0), {{-wr, rim - 0.06}, {-wr, rim + 0.015}}, 36, wheel_cell(kWheelRim));
  chrome.lathe(v3(0, 0, 0), {{wr, rim + 0.015}, {wr, rim - 0.06}}, 36, wheel_cell(kWheelRim));
  // Hub with its flanges.
  const double hub_w = w.sprocket ? 0.3 : 0.22;
  metal.lathe(v3(0, 0, 0),
              {{-hub_w, 0.0},
               {-hub_w, 0.12},
               {-hub_w * 0.7, 0.16},
               {-hub_w * 0.5, 0.1},
               {hub_w * 0.5, 0.1},
               {hub_w * 0.7, 0.16},
               {hub_w, 0.12},
               {hub_w, 0.0}},
              16, wheel_cell(kWheelHub));
  // Spokes: crossed, from both flanges to the rim's centre line.
  const int spokes = 32;
  for (int i = 0; i < spokes; i++) {
    const double side = i % 2 ? 1.0 : -1.0;
    const double a = 2 * M_PI * i / spokes, lead = (i / 2) % 2 ? 0.35 : -0.35;
    const Vec3d hub = v3(side * hub_w * 0.7, 0.15 * std::cos(a), 0.15 * std::sin(a));
    const Vec3d tip = v3(side * 0.02, (rim - 0.06) * std::cos(a + lead), (rim - 0.06) * std::sin(a + lead));
    metal.beam(hub, tip, 0.018, 0.018, v3(1, 0, 0), half_cell(kWheelHub, false));
  }
  // Brake disc and, at the back, the sprocket on the chain's side.
  const double dx = w.disc_x * (hub_w + 0.02);
  const auto ring = [&](MeshBuilder &b, double x, double r0, double r1, double t, const UvRect &uv) {
    b.lathe(v3(x, 0, 0), {{-t, r0}, {-t, r1}, {-t, r1}, {t, r1}, {t, r1}, {t, r0}, {t, r0}, {-t, r0}}, 28,
            uv);
  };
  ring(metal, dx, 0.16, w.disc_radius, 0.012, half_cell(kWheelHub, false));
  ring(chrome, dx, 0.25, w.disc_radius, 0.012, half_cell(kWheelHub, false));
  if (w.sprocket) {
    ring(metal, -0.4, 0.12, 0.3, 0.015, half_cell(kWheelHub, true));
    // Teeth.
    for (int i = 0; i < 24; i++) {
      const double a = 2 * M_PI * i / 24;
      metal.box(v3(-0.4, 0.315 * std::cos(a), 0.315 * std::sin(a)), v3(0.015, 0.025, 0.018), v3(1, 0, 0),
                v3(0, std::cos(a), std::sin(a)), v3(0, -std::sin(a), std::cos(a)),
                half_cell(kWheelHub, true));
    }
    metal.lathe(v3(0, 0, 0), {{-0.42, 0.0}, {-0.42, 0.13}, {-0.42, 0.13}, {-hub_w, 0.13}}, 12,
                half_cell(kWheelHub, true));
  }
  return model_from(name, {rubber, metal, chrome}, 1);
}

// The wheel as seen from 16 ft and more: the same outline and colours with
// far fewer triangles (a smooth tyre to the knobs' radius, plain rim, a few
// spokes, no shine); about a seventh of the full wheel.
Model wheel_far_model(const std::string &name, const WheelSpec &w) {
  MeshBuilder rubber(3.0f, 0.05f), metal(48.0f, 0.7f);
  const double R = w.tyre_radius, rim = w.rim_radius, hw = w.half_width;
  const int round = 16;
  rubber.lathe(v3(0, 0, 0),
               {{-hw * 0.55, rim + 0.01},
                {-hw, (rim + R) / 2},
                {-hw * 0.7, R},
                {hw * 0.7, R},
                {hw, (rim + R) / 2},
                {hw * 0.55, rim + 0.01}},
               round, wheel_cell(kWheelTread));
  const double wr = hw * 0.6;
  metal.lathe(v3(0, 0, 0), {{wr, rim - 0.06}, {-wr, rim - 0.06}}, round, wheel_cell(kWheelRim));
  metal.lathe(v3(0, 0, 0), {{-wr, rim - 0.06}, {-wr, rim + 0.015}}, round, wheel_cell(kWheelRim));
  metal.lathe(v3(0, 0, 0), {{wr, rim + 0.015}, {wr, rim - 0.06}}, round, wheel_cell(kWheelRim));
  const double hub_w = w.sprocket ? 0.3 : 0.22;
  metal.lathe(v3(0, 0, 0), {{-hub_w, 0.0}, {-hub_w, 0.14}, {hub_w, 0.14}, {hub_w, 0.0}}, 8,
              wheel_cell(kWheelHub));
  const int spokes = 8;
  for (int i = 0; i < spokes; i++) {
    const double side = i % 2 ? 1.0 : -1.0, a = 2 * M_PI * i / spokes;
    const Vec3d hub = v3(side * hub_w * 0.7, 0.15 * std::cos(a), 0.15 * std::sin(a));
    const Vec3d tip = v3(side * 0.02, (rim - 0.06) * std::cos(a + 0.35), (rim - 0.06) * std::sin(a + 0.35));
    metal.beam(hub, tip, 0.03, 0.03, v3(1, 0, 0), half_cell(kWheelHub, false));
  }
  const double dx = w.disc_x * (hub_w + 0.02);
  metal.lathe(v3(dx, 0, 0), {{-0.012, 0.16}, {-0.012, w.disc_radius}, {0.012, w.disc_radius}, {0.012, 0.16}},
              round, half_cell(kWheelHub, false));
  if (w.sprocket)
    metal.lathe(v3(-0.4, 0, 0), {{-0.015, 0.12}, {-0.015, 0.33}, {0.015, 0.33}, {0.015, 0.12}}, round,
                half_cell(kWheelHub, true));
  return model_from(name, {rubber, metal}, 1);
}

Canvas wheels_picture(int variant) {
  Canvas img = canvas_make(kWheelSkinSize, kWheelSkinSize, rgb(0.08, 0.08, 0.08));
  // Tread: dark rubber, lighter worn edges on the knobs.
  fill_rect(img, 0, 0, 128, 128, rgb(0.1, 0.1, 0.1));
  fill_rect(img, 0, 0, 128, 20, rgb(0.16, 0.15, 0.14));
  fill_rect(img, 0, 108, 128, 128, rgb(0.16, 0.15, 0.14));
  // Sidewall: rubber with a raised lettering band.
  fill_rect(img, 128, 0, 256, 128, rgb(0.09, 0.09, 0.09));
  fill_rect(img, 128, 56, 256, 72, rgb(0.2, 0.2, 0.2));
  // Rim: silver, black or gold anodised.
  const Rgba rim = variant == 1   ? rgb(0.12, 0.12, 0.13)
                   : variant == 2 ? rgb(0.85, 0.62, 0.18)
                                  : rgb(0.78, 0.79, 0.8);
  for (int y = 128; y < 256; y++)
    for (int x = 0; x < 128; x++) {
      const double f = 0.85 + 0.3 * std::fabs(std::sin((x - 0) * M_PI / 128));
      canvas_at(img, x, y) = rgb(clamp01(rim.r * f), clamp01(rim.g * f), clamp01(rim.b * f));
    }
  // Hub cell: upper half spokes and hub (steel), lower half sprocket (dark
  // steel, or the rim's colour on the alternatives).
  fill_rect(img, 128, 128, 256, 192, rgb(0.72, 0.73, 0.75));
  fill_rect(img, 128, 192, 256, 256, variant == 0 ? rgb(0.3, 0.3, 0.32) : rim);
  return img;
}

} // namespace

void wheels_make(DataSet &ds) {
  const WheelSpec front = {0.833333 + 0.333333, 0.875, 0.14, -1.0, 0.45, false};
  const WheelSpec rear = {0.75 + 0.333333, 0.79, 0.19, 1.0, 0.38, true};
  add_model_member(ds, "front_wheel.jm", wheel_model("front_wheel", front));
  add_model_member(ds, "rear_wheel.jm", wheel_model("rear_wheel", rear));
  // Coarser levels the model loader attaches by name ("<stem>_lod<n>").
  const std::string far = strprintf("_lod%d", kFarModelLevel);
  for (const auto &[stem, spec] : {std::pair{"front_wheel", front}, std::pair{"rear_wheel", rear}}) {
    const Model model = wheel_far_model(stem + far, spec);
    add_model_member(ds, stem + far + ".jm", model);
    add_distant_levels(ds, stem, model);
  }
  const char *names[3] = {"wheels.png", "wheels-alt1.png", "wheels-alt2.png"};
  for (int v = 0; v < 3; v++) {
    const Canvas img = wheels_picture(v);
    data_add_member(ds, names[v], png_encode(canvas_bytes(img, 3), img.w, img.h, 3));
  }
}
