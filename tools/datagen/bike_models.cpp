// One parametric low-poly dirt bike, cut into the parts the simulation moves
// separately: the frame (with tank, shrouds, seat, engine, exhaust, rear
// fender), the fork upper (triple clamps, outer tubes, bars, front fender),
// the fork lower (inner tubes, axle lugs, guards, caliper), the swing arm
// (arms, chain, caliper) and the two number plate models.
//
// Everything is laid out in the bike's rest frame (feet; x right, y up, z
// back, ground at y = 0) around the rest positions the catalogue gives, then
// moved into each part's body coordinates: the model origin is the body's
// rest position. The rider's hands sit on the grips (fork upper +
// (+-1.097, 1.145, 0.753)) and the feet on the pegs (frame + (+-0.6, -0.557,
// 0.584)), so the bars and pegs are put exactly there.
//
// Proportions follow the engine class: a 125 has a slimmer tank and
// shrouds, a smaller two-stroke engine with an expansion chamber and thinner
// tubes; a 450 a big four-stroke with a header pipe and a fat silencer.
#include <cmath>

#include "bike_data.h"

const BikeStem kBikeStems[29] = {
    {"crf450v2013", kClass450, kPaintRed, "450"},
    {"kx450f", kClass450, kPaintGreen, "450F"},
    {"rmz450", kClass450, kPaintYellow, "450"},
    {"yz450f", kClass450, kPaintBlue, "450F"},
    {"450sxfv2013", kClass450, kPaintOrange, "450"},
    {"350sxfv2013", kClass350, kPaintOrange, "350"},
    {"crf450", kClass450, kPaintRed, "450R"},
    {"450sxf", kClass450, kPaintOrange, "450"},
    {"350sxf", kClass350, kPaintOrange, "350"},
    {"250sx", kClass250Two, kPaintOrange, "250"},
    {"cr250", kClass250Two, kPaintRed, "250"},
    {"kx250", kClass250Two, kPaintGreen, "250"},
    {"rm250", kClass250Two, kPaintYellow, "250"},
    {"yz250", kClass250Two, kPaintBlue, "250"},
    {"crf250v2010", kClass250Four, kPaintRed, "250R"},
    {"kx250fv2013", kClass250Four, kPaintGreen, "250F"},
    {"rmz250v2010", kClass250Four, kPaintYellow, "250"},
    {"yz250fv2010", kClass250Four, kPaintBlue, "250F"},
    {"250sxfv2013", kClass250Four, kPaintOrange, "250F"},
    {"crf250", kClass250Four, kPaintRed, "250R"},
    {"kx250f", kClass250Four, kPaintGreen, "250F"},
    {"rmz250", kClass250Four, kPaintYellow, "250"},
    {"yz250f", kClass250Four, kPaintBlue, "250F"},
    {"250sxf", kClass250Four, kPaintOrange, "250F"},
    {"cr125", kClass125, kPaintRed, "125"},
    {"kx125", kClass125, kPaintGreen, "125"},
    {"rm125", kClass125, kPaintYellow, "125"},
    {"yz125", kClass125, kPaintBlue, "125"},
    {"125sx", kClass125, kPaintOrange, "125"},
};

const BikeStem *bike_stem_find(const std::string &stem) {
  for (const BikeStem &s : kBikeStems)
    if (stem == s.stem) return &s;
  return nullptr;
}

UvRect skin_cell(int cell) {
  const double c = 64.0 / kSkinSize, inset = 2.0 / kSkinSize;
  const int cx = cell % 4, cy = cell / 4;
  return {cx * c + inset, cy * c + inset, (cx + 1) * c - inset, (cy + 1) * c - inset};
}

void add_model_member(DataSet &ds, const std::string &name, const Model &model) {
  data_add_member(ds, name, to_bytes(model_text(model)));
}

void add_distant_levels(DataSet &ds, const std::string &stem, const Model &far) {
  const std::string distant = stem + strprintf("_lod%d", kDistantModelLevel);
  const std::string farthest = stem + strprintf("_lod%d", kFarthestModelLevel);
  add_model_member(ds, distant + ".jm", model_clustered(far, distant, kDistantCell, false));
  add_model_member(ds, farthest + ".jm", model_clustered(far, farthest, kFarthestCell, false));
}

namespace {

// Rest positions of the part bodies (the model origins).
const Vec3d kFrameOrigin = {0, 1.98, 3.6};
const Vec3d kForkUpperOrigin = {0, 2.9, 2.16};
const Vec3d kForkLowerOrigin = {0, 1.77, 1.59};
const Vec3d kSwingarmOrigin = {0, 1.34, 4.99};
const Vec3d kFrontAxle = {0, 1.09, 1.11};
const Vec3d kRearAxle = {0, 1.04, 6.0};
const Vec3d kPivot = {0, 1.58, 4.17};
const double kGripX = 1.097, kGripY = 2.9 + 1.145, kGripZ = 2.16 + 0.753;
const double kPegX = 0.6, kPegY = 1.98 - 0.557, kPegZ = 3.6 + 0.584;

// The steering axis runs from the fork lower body up through the fork upper
// body; the fork tubes run parallel to it through the front axle.
const Vec3d kSteerDir = normalised(kForkUpperOrigin - kForkLowerOrigin);
const double kForkHalfSpacing = 0.833333 / 2;
// Forward and up, square to the steering axis.
const Vec3d kForkFront = normalised(cross(kSteerDir, v3(1, 0, 0)));

Vec3d on_tube(double s, double x) {
  return kFrontAxle + kSteerDir * s + v3(x, 0, 0);
}
Vec3d on_axis(double s) {
  return kForkLowerOrigin + kSteerDir * s;
}

struct Proportions {
  double engine;   // engine size factor
  double shroud_w; // half width over the shrouds, feet
  double tank_w;   // half width of the tank
  double tube;     // frame tube radius
  double fork;     // outer fork tube radius
  bool two_stroke;
};

Proportions proportions_for(BikeClass k) {
  switch (k) {
  case kClass450:
    return {1.0, 0.56, 0.37, 0.085, 0.125, false};
  case kClass350:
    return {0.95, 0.55, 0.36, 0.082, 0.122, false};
  case kClass250Four:
    return {0.9, 0.53, 0.35, 0.08, 0.118, false};
  case kClass250Two:
    return {0.92, 0.53, 0.35, 0.08, 0.118, true};
  case kClass125:
    return {0.78, 0.47, 0.31, 0.07, 0.108, true};
  }
  return {1.0, 0.56, 0.37, 0.085, 0.125, false};
}

using Profile = std::vector<std::pair<double, double>>; // (z, y) side view

// The meshes of one part: lit textured meshes by material, then the two
// reflective ones (chrome and a faint gloss on the paint).
struct Part {
  Vec3d origin;
  MeshBuilder paint{32.0f, 0.45f};
  MeshBuilder matte{4.0f, 0.06f};
  MeshBuilder metal{64.0f, 0.8f};
  MeshBuilder chrome{kShininessReflective, 1.0f};
  MeshBuilder gloss{kShininessReflective, 1.0f};

  explicit Part(Vec3d o) : origin(o) {
    chrome.mesh.alpha = 0.5f;
    gloss.mesh.alpha = 0.12f;
  }

  Model finish(const std::string &name) {
    for (MeshBuilder *b : {&paint, &matte, &metal, &chrome, &gloss})
      b->translate_from(0, origin * -1.0);
    return model_from(name, {paint, matte, metal, chrome, gloss}, 1);
  }
};

// A left/right pair of tubes mirrored in x (path given for the right side).
void tube_pair(MeshBuilder &b, std::vector<Vec3d> path, const std::vector<double> &r, int sides, int cell) {
  b.tube(path, r, sides, skin_cell(cell));
  for (Vec3d &p : path)
    p.x = -p.x;
  b.tube(path, r, sides, skin_cell(cell));
}

std::vector<double> radii(size_t n, double r) {
  return std::vector<double>(n, r);
}

// ---- Frame ------------------------------------------------------------------------

void frame_chassis(Part &p, const Proportions &k) {
  const double t = k.tube;
  // Head tube between the triple clamps.
  p.metal.tube({on_axis(0.92), on_axis(1.5)}, {0.11, 0.11}, 10, skin_cell(kCellFrame));
  // Twin spars from the head back over the engine and down to the pivot.
  tube_pair(p.metal,
            {on_axis(1.25) + v3(0.1, 0, 0.05), v3(0.3, 2.85, 2.75), v3(0.33, 2.7, 3.55), v3(0.32, 2.25, 4.05),
             v3(0.3, 1.55, 4.2)},
            {t * 1.1, t * 1.3, t * 1.3, t * 1.2, t * 1.2}, 8, kCellFrame);
  // Down tube splitting into the cradle under the engine.
  p.metal.tube({on_axis(0.95), v3(0, 2.0, 2.6), v3(0, 1.45, 2.85)}, radii(3, t), 8, skin_cell(kCellFrame));
  tube_pair(
      p.metal,
      {v3(0.0, 1.45, 2.85), v3(0.18, 1.15, 3.0), v3(0.2, 1.0, 3.5), v3(0.22, 1.1, 4.0), v3(0.28, 1.45, 4.2)},
      radii(5, t * 0.85), 8, kCellFrame);
  // Subframe under the seat and fender.
  tube_pair(p.metal, {v3(0.3, 2.75, 3.9), v3(0.26, 3.05, 5.0), v3(0.2, 3.2, 5.85)}, radii(3, t * 0.65), 6,
            kCellAlloy);
  tube_pair(p.metal, {v3(0.3, 2.0, 4.25), v3(0.24, 2.7, 5.1), v3(0.2, 3.15, 5.75)}, radii(3, t * 0.55), 6,
            kCellAlloy);
  // Swing arm pivot bolt and pegs.
  p.metal.tube({kPivot + v3(-0.42, 0, 0), kPivot + v3(0.42, 0, 0)}, {0.06, 0.06}, 8, skin_cell(kCellChrome));
  for (double side : {-1.0, 1.0}) {
    p.metal.beam(v3(side * 0.32, kPegY, kPegZ), v3(side * (kPegX + 0.15), kPegY, kPegZ), 0.13, 0.07,
                 v3(0, 1, 0), skin_cell(kCellDark));
  }
  // Skid plate under the engine.
  p.matte.box(v3(0, 0.98, 3.45), v3(0.26 * k.engine + 0.02, 0.03, 0.55), skin_cell(kCellBlack));
  // Rear shock: body, spring and reservoir, between the spars.
  p.metal.tube({v3(0, 2.95, 4.35), v3(0, 1.75, 4.6)}, {0.09, 0.09}, 8, skin_cell(kCellForkOuter));
  p.paint.tube({v3(0, 2.7, 4.4), v3(0, 2.05, 4.54)}, {0.13, 0.13}, 10, skin_cell(kCellAccent), v3(1, 0, 0),
               1.0, true);
  p.metal.tube({v3(0.14, 2.95, 4.25), v3(0.14, 2.55, 4.3)}, {0.07, 0.07}, 8, skin_cell(kCellDark));
  // Airbox behind the engine under the seat.
  p.matte.box(v3(0, 2.85, 4.7), v3(0.29, 0.33, 0.45), skin_cell(kCellBlack));
}

void frame_engine(Part &p, const Proportions &k) {
  const double e = k.engine;
  // Crankcase with the clutch and ignition covers.
  p.metal.box(v3(0, 1.55, 3.5), v3(0.24 * e, 0.38 * e, 0.52 * e), skin_cell(kCellEngine));
  p.metal.lathe(v3(0.24 * e, 1.55, 3.45), {{0, 0.3 * e}, {0.08, 0.27 * e}, {0.1, 0.0}}, 12,
                skin_cell(kCellEngine));
  p.metal.lathe(v3(-0.24 * e - 0.08, 1.6, 3.3),
                {{0, 0.0}, {0.0, 0.22 * e}, {0.08, 0.24 * e}, {0.08, 0.24 * e}}, 12, skin_cell(kCellEngine));
  // Cylinder leaning forward under the tank, with the head on top.
  const Vec3d up = normalised(v3(0, 1, -0.28));
  const Vec3d base = v3(0, 1.85, 3.15);
  if (k.two_stroke) {
    // A finned barrel: stacked plates.
    for (int i = 0; i < 6; i++) {
      const Vec3d c = base + up * (0.1 + 0.1 * i * e);
      p.metal.box(c, v3(0.23 * e, 0.03, 0.26 * e), v3(1, 0, 0), up, cross(v3(1, 0, 0), up),
                  skin_cell(kCellEngine));
    }
    p.metal.box(base + up * (0.35 * e), v3(0.15 * e, 0.32 * e, 0.18 * e), v3(1, 0, 0), up,
                cross(v3(1, 0, 0), up), skin_cell(kCellDark));
  } else {
    p.metal.box(base + up * (0.32 * e), v3(0.2 * e, 0.32 * e, 0.24 * e), v3(1, 0, 0), up,
                cross(v3(1, 0, 0), up), skin_cell(kCellEngine));
    p.metal.box(base + up * (0.72 * e), v3(0.25 * e, 0.12 * e, 0.28 * e), v3(1, 0, 0), up,
                cross(v3(1, 0, 0), up), skin_cell(kCellDark));
  }
  // Radiators on both sides of the down tube, behind the shrouds.
  for (double side : {-1.0, 1.0})
    p.matte.box(v3(side * 0.33, 2.55, 2.75), v3(0.16, 0.42, 0.05), normalised(v3(1, 0, side * 0.35)),
                v3(0, 1, 0), normalised(v3(-side * 0.35, 0, 1)), skin_cell(kCellRadiator));
}

void frame_exhaust(const Proportions &k, MeshBuilder &b) {
  if (k.two_stroke) {
    // Expansion chamber out of the barrel's front, under the radiator and back
    // along the right side, then a slim silencer.
    b.tube({v3(0.08, 2.2, 2.95), v3(0.2, 2.15, 2.55), v3(0.3, 1.75, 2.5), v3(0.38, 1.6, 2.95),
            v3(0.42, 1.85, 3.6), v3(0.43, 2.35, 4.2), v3(0.42, 2.72, 4.6)},
           {0.07, 0.1, 0.17 * k.engine, 0.2 * k.engine, 0.16 * k.engine, 0.08, 0.06}, 10,
           skin_cell(kCellExhaust));
    b.tube({v3(0.42, 2.68, 4.55), v3(0.42, 3.08, 5.65)}, {0.12, 0.11}, 10, skin_cell(kCellExhaust));
  } else {
    // Header out of the head, round the front of the cylinder, back along the
    // right side up to a fat silencer under the fender.
    const double r = 0.065 * k.engine + 0.01;
    b.tube({v3(0.06, 2.65, 2.88), v3(0.2, 2.55, 2.6), v3(0.36, 2.2, 2.7), v3(0.42, 1.95, 3.2),
            v3(0.45, 2.15, 3.9), v3(0.44, 2.62, 4.55)},
           radii(6, r), 8, skin_cell(kCellExhaust));
    b.tube({v3(0.43, 2.6, 4.5), v3(0.43, 2.72, 4.7), v3(0.43, 3.12, 5.8), v3(0.43, 3.16, 5.95)},
           {0.08, 0.19 * k.engine + 0.02, 0.18 * k.engine + 0.02, 0.09}, 12, skin_cell(kCellExhaust));
  }
}

Profile tank_profile() {
  return {{2.35, 3.0}, {2.45, 3.4}, {3.0, 3.5}, {3.8, 3.42}, {3.9, 3.2}, {3.5, 2.9}, {2.7, 2.85}};
}

// The big side plastics over the radiators, reaching back to the seat.
Profile shroud_profile() {
  return {{2.28, 3.05}, {2.42, 3.48}, {3.45, 3.53}, {3.75, 3.32}, {3.25, 2.72}, {2.7, 2.25}, {2.3, 2.4}};
}

Profile seat_profile() {
  return {{3.6, 3.3}, {3.75, 3.5}, {4.5, 3.48}, {5.5, 3.56},
          {5.7, 3.5}, {5.5, 3.28}, {4.4, 3.2},  {3.9, 3.15}};
}

Profile rear_fender_profile() {
  return {{4.5, 3.18}, {5.6, 3.34}, {6.5, 3.5},  {7.05, 3.62},
          {7.1, 3.55}, {6.5, 3.42}, {5.6, 3.24}, {4.6, 3.08}};
}

void frame_plastics(Part &p, const Proportions &k, MeshBuilder &b) {
  b.extrude(tank_profile(), -k.tank_w, k.tank_w, skin_cell(kCellPlastic), skin_cell(kCellPlastic), 0.06);
  for (double side : {-1.0, 1.0}) {
    const double inner = 0.26 * side, outer = k.shroud_w * side;
    b.extrude(shroud_profile(), std::min(inner, outer), std::max(inner, outer), skin_cell(kCellShroud),
              skin_cell(kCellPlastic), 0.03);
  }
  b.extrude(rear_fender_profile(), -0.34, 0.34, skin_cell(kCellPlastic), skin_cell(kCellPlastic), 0.04);
  // The seat is matte.
  p.matte.extrude(seat_profile(), -0.27, 0.27, skin_cell(kCellSeat), skin_cell(kCellSeat), 0.07);
}

Model frame_model(const std::string &name, const Proportions &k) {
  Part p(kFrameOrigin);
  frame_chassis(p, k);
  frame_engine(p, k);
  frame_exhaust(k, p.metal);
  frame_plastics(p, k, p.paint);
  // Shine: the pipe as chrome, the paintwork as a faint gloss.
  frame_exhaust(k, p.chrome);
  Part scratch(kFrameOrigin);
  frame_plastics(scratch, k, p.gloss);
  return p.finish(name);
}

// ---- Fork upper: clamps, outer tubes, bars, front fender ------------------------------

Profile front_fender_profile() {
  // Side view of the fender: from the lower clamp forward over the wheel to
  // a pointed nose, a thin curved shell.
  const double s = 1.78; // lower clamp position along the tube line
  const Vec3d c = on_tube(s, 0);
  return {{c.z + 0.32, c.y - 0.18}, {c.z + 0.05, c.y - 0.05}, {c.z - 0.45, c.y - 0.02},
          {c.z - 1.05, c.y - 0.12}, {c.z - 1.55, c.y - 0.35}, {c.z - 1.6, c.y - 0.42},
          {c.z - 1.05, c.y - 0.21}, {c.z - 0.45, c.y - 0.12}, {c.z + 0.05, c.y - 0.15}};
}

Model fork_upper_model(const std::string &name, const Proportions &k) {
  Part p(kForkUpperOrigin);
  const double h = kForkHalfSpacing;
  for (double side : {-1.0, 1.0}) {
    // Outer tubes, clamped at both ends, with a collar at the bottom.
    p.paint.tube({on_tube(1.1, side * h), on_tube(2.55, side * h)}, {k.fork + 0.01, k.fork}, 12,
                 skin_cell(kCellForkOuter));
    p.metal.tube({on_tube(1.08, side * h), on_tube(1.18, side * h)}, {k.fork + 0.025, k.fork + 0.025}, 12,
                 skin_cell(kCellDark));
  }
  // Triple clamps from the tubes back to the steering stem.
  for (double s : {1.78, 2.38}) {
    const Vec3d front = on_tube(s, 0), back = on_axis(0) + kSteerDir * dot(front - on_axis(0), kSteerDir);
    p.metal.box((front + back) * 0.5 + v3(0, 0, 0.02),
                v3(h + k.fork + 0.04, 0.06, length(front - back) / 2 + 0.12), v3(1, 0, 0), kSteerDir,
                kForkFront * -1.0, skin_cell(kCellAlloy));
  }
  // Bar mounts and the bars up to the grips.
  const Vec3d top = on_axis(1.55);
  for (double side : {-1.0, 1.0}) {
    p.metal.tube({top + v3(side * 0.2, 0, 0), top + v3(side * 0.2, 0.22, 0.08)}, {0.05, 0.05}, 8,
                 skin_cell(kCellAlloy));
  }
  const double gy = kGripY, gz = kGripZ;
  std::vector<Vec3d> bar = {top + v3(0, 0.22, 0.08), top + v3(0.45, 0.28, 0.12),
                            v3(0.78, gy - 0.12, gz - 0.08), v3(kGripX - 0.25, gy - 0.01, gz - 0.01),
                            v3(kGripX + 0.2, gy + 0.01, gz + 0.01)};
  // One bar from the left end through the middle to the right end.
  std::vector<Vec3d> whole;
  for (size_t i = bar.size() - 1; i > 0; i--)
    whole.push_back(v3(-bar[i].x, bar[i].y, bar[i].z));
  for (const Vec3d &q : bar)
    whole.push_back(q);
  p.metal.tube(whole, radii(whole.size(), 0.038), 8, skin_cell(kCellAlloy));
  // Crossbar pad in the second colour.
  p.paint.tube({top + v3(-0.32, 0.3, 0.12), top + v3(0.32, 0.3, 0.12)}, {0.07, 0.07}, 10,
               skin_cell(kCellAccent));
  // Grips and levers.
  for (double side : {-1.0, 1.0}) {
    p.matte.tube({v3(side * (kGripX - 0.22), gy, gz), v3(side * (kGripX + 0.2), gy + 0.01, gz + 0.01)},
                 {0.06, 0.06}, 10, skin_cell(kCellBlack));
    p.metal.beam(v3(side * (kGripX - 0.28), gy + 0.02, gz - 0.08),
                 v3(side * (kGripX + 0.12), gy - 0.05, gz - 0.3), 0.04, 0.04, v3(0, 1, 0),
                 skin_cell(kCellAlloy));
  }
  p.paint.extrude(front_fender_profile(), -0.27, 0.27, skin_cell(kCellPlastic), skin_cell(kCellPlastic),
                  0.05);
  p.gloss.extrude(front_fender_profile(), -0.27, 0.27, skin_cell(kCellPlastic), skin_cell(kCellPlastic),
                  0.05);
  return p.finish(name);
}

// ---- Fork lower: inner tubes, axle lugs, guards, caliper ------------------------------

Model fork_lower_model(const std::string &name, const Proportions &k) {
  Part p(kForkLowerOrigin);
  const double h = kForkHalfSpacing;
  const double inner = k.fork * 0.72;
  for (double side : {-1.0, 1.0}) {
    const std::vector<Vec3d> tube = {on_tube(0.12, side * h), on_tube(1.5, side * h)};
    p.metal.tube(tube, {inner, inner}, 10, skin_cell(kCellChrome));
    p.chrome.tube(tube, {inner, inner}, 10, skin_cell(kCellChrome));
    // Axle lug round the axle.
    p.metal.box(on_tube(0.05, side * h), v3(0.07, 0.16, 0.1), v3(1, 0, 0), kSteerDir, kForkFront * -1.0,
                skin_cell(kCellDark));
    p.metal.tube({kFrontAxle + v3(side * (h + 0.1), 0, 0), kFrontAxle + v3(side * (h - 0.1), 0, 0)},
                 {0.045, 0.045}, 8, skin_cell(kCellChrome));
    // Guard in front of the tube.
    p.paint.box(on_tube(0.55, side * h) + kForkFront * (inner + 0.02), v3(0.1, 0.4, 0.03), v3(1, 0, 0),
                kSteerDir, kForkFront * -1.0, skin_cell(kCellWhite));
  }
  // Caliper on the left, behind the tube at the disc.
  p.metal.box(kFrontAxle + v3(-h + 0.1, 0.3, 0.55), v3(0.05, 0.16, 0.1), v3(1, 0, 0),
              normalised(v3(0, 1, -0.4)), normalised(v3(0, 0.4, 1)), skin_cell(kCellDisc));
  return p.finish(name);
}

// ---- Swing arm --------------------------------------------------------------------------

Model swingarm_model(const std::string &name, const Proportions &k) {
  Part p(kSwingarmOrigin);
  for (double side : {-1.0, 1.0}) {
    const double x = side * 0.3;
    // Tapered arm from the pivot to the axle block.
    p.metal.tube({kPivot + v3(x, 0, 0.05), lerp(kPivot, kRearAxle, 0.5) + v3(x * 1.05, 0, 0),
                  kRearAxle + v3(x, 0, -0.12)},
                 {0.13, 0.11, 0.08}, 8, skin_cell(kCellAlloy), v3(0, 1, 0), 0.75);
    p.metal.box(kRearAxle + v3(x, 0, 0.05), v3(0.05, 0.09, 0.16), skin_cell(kCellAlloy));
  }
  // Cross brace near the pivot and the pivot boss.
  p.metal.tube({kPivot + v3(-0.3, -0.05, 0.45), kPivot + v3(0.3, -0.05, 0.45)}, {0.07, 0.07}, 8,
               skin_cell(kCellAlloy));
  p.metal.tube({kPivot + v3(-0.36, 0, 0), kPivot + v3(0.36, 0, 0)}, {0.1, 0.1}, 10, skin_cell(kCellAlloy));
  // Chain on the left: top and bottom runs from the countershaft to the
  // rear sprocket, and the slider.
  const Vec3d cs = v3(-0.4, 1.62, 3.85), rs = kRearAxle + v3(-0.4, 0, 0);
  const Vec3d run = normalised(rs - cs), square = normalised(cross(v3(1, 0, 0), run));
  const double r_front = 0.12, r_rear = 0.32 * (k.two_stroke ? 1.0 : 1.02);
  p.metal.beam(cs + square * -r_front, rs + square * -r_rear, 0.04, 0.03, v3(1, 0, 0), skin_cell(kCellDark));
  p.metal.beam(cs + square * r_front, rs + square * r_rear, 0.04, 0.03, v3(1, 0, 0), skin_cell(kCellDark));
  p.matte.beam(kPivot + v3(-0.36, 0.08, 0.05), kPivot + v3(-0.36, -0.02, 0.75), 0.05, 0.08, v3(0, 1, 0),
               skin_cell(kCellBlack));
  // Chain guide under the arm and the caliper on the right.
  p.matte.box(kRearAxle + v3(-0.4, -0.35, -0.55), v3(0.04, 0.12, 0.2), skin_cell(kCellBlack));
  p.metal.box(kRearAxle + v3(0.38, -0.2, 0.35), v3(0.05, 0.12, 0.14), skin_cell(kCellDisc));
  return p.finish(name);
}

// ---- Number plates ------------------------------------------------------------------------

// The side plates under the seat carry the number on their outer faces.
Model side_plates_model(const std::string &name) {
  Part p(kFrameOrigin);
  const Profile plate = {{4.28, 3.3}, {5.4, 3.38}, {5.45, 2.9}, {4.9, 2.55}, {4.35, 2.68}};
  const UvRect whole = {0.0, 0.0, 1.0, 1.0}, edge = {0.01, 0.01, 0.03, 0.03};
  p.paint.extrude(plate, -0.47, -0.42, whole, edge, 0.0);
  p.paint.extrude(plate, 0.42, 0.47, whole, edge, 0.0);
  return p.finish(name);
}

// The front plate stands ahead of the clamps, leaning with the fork and
// wrapping back at its sides; the number reads from in front.
Model front_plate_model(const std::string &name) {
  Part p(kForkUpperOrigin);
  const Vec3d centre = on_tube(2.1, 0) + kForkFront * 0.2;
  const int cols = 4;
  const double xs[cols + 1] = {-0.44, -0.3, 0.0, 0.3, 0.44};
  const double backs[cols + 1] = {0.14, 0.02, 0.0, 0.02, 0.14};
  const double ts[3] = {0.36, 0.0, -0.42}; // along the steering axis, top first
  for (int face = 0; face < 2; face++) {
    uint32_t id[3][cols + 1];
    for (int r = 0; r < 3; r++)
      for (int c = 0; c <= cols; c++) {
        const double taper = r == 2 ? 0.8 : 1.0; // narrower at the bottom
        const Vec3d q = centre + v3(xs[c] * taper, 0, 0) + kSteerDir * ts[r] + kForkFront * -backs[c];
        const Vec3d side_turn = v3(xs[c] > 0.2 ? 0.6 : xs[c] < -0.2 ? -0.6 : 0, 0, 0);
        Vec3d n = normalised(kForkFront + side_turn);
        float u, v;
        if (face == 0) {
          // Seen from in front, -x is on the viewer's right.
          u = float((0.44 - xs[c]) / 0.88), v = float(r / 2.0);
        } else {
          n = n * -1.0;
          u = 0.02f, v = 0.02f;
        }
        id[r][c] = p.paint.vertex(q + (face == 0 ? v3(0, 0, 0) : kForkFront * -0.03), n, u, v);
      }
    for (int r = 0; r < 2; r++)
      for (int c = 0; c < cols; c++)
        p.paint.quad(id[r][c], id[r][c + 1], id[r + 1][c + 1], id[r + 1][c]);
  }
  return p.finish(name);
}

} // namespace

void bike_models_make(DataSet &ds) {
  for (const BikeStem &s : kBikeStems) {
    const Proportions k = proportions_for(s.klass);
    const std::string stem = s.stem;
    add_model_member(ds, stem + "_frame.jm", frame_model(stem + "_frame", k));
    add_model_member(ds, stem + "_fork_upper.jm", fork_upper_model(stem + "_fork_upper", k));
    add_model_member(ds, stem + "_fork_lower.jm", fork_lower_model(stem + "_fork_lower", k));
    add_model_member(ds, stem + "_swingarm.jm", swingarm_model(stem + "_swingarm", k));
    add_model_member(ds, stem + "_side_plates.jm", side_plates_model(stem + "_side_plates"));
    add_model_member(ds, stem + "_front_plate.jm", front_plate_model(stem + "_front_plate"));
    // Seen from afar: the same parts with fewer rounds (the plates are flat
    // already).
    const std::string far = strprintf("_lod%d", kFarModelLevel);
    const RoundDetail coarse(kFarRoundDetail);
    const std::pair<std::string, Model> parts[] = {
        {stem + "_frame", frame_model(stem + "_frame" + far, k)},
        {stem + "_fork_upper", fork_upper_model(stem + "_fork_upper" + far, k)},
        {stem + "_fork_lower", fork_lower_model(stem + "_fork_lower" + far, k)},
        {stem + "_swingarm", swingarm_model(stem + "_swingarm" + far, k)},
    };
    for (const auto &[part, model] : parts) {
      add_model_member(ds, part + far + ".jm", model);
      add_distant_levels(ds, part, model);
    }
  }
}
