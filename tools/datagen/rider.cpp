// The rider: a skinned body in a T pose on the nine bones of the shared bind
// pose, the same without the chest for first person, a helmet, and the
// number plate on the jersey's back.
//
// Bind pose (model coordinates, feet; y up, the rider faces -z): elbows at
// x = +-1.456, shoulders at +-0.556, both at y = 0.875; knees at
// (+-0.269, -2.208), hips at (+-0.269, -0.88), pelvis at (0, -0.88); all at
// z = 0.01. Bones: 0/1 left/right forearm, 2/3 upper arm, 4/5 shin, 6/7
// thigh, 8 torso. The limbs are 0.9 (upper arm), 1.15 (forearm), 1.328
// (thigh) and 1.701 ft (shin) long, so the hands end at x = +-2.606 and the
// feet (the peg under the boot's arch) at y = -3.909.
//
// Every vertex is weighted by where it lies along its limb: one bone away
// from the joints, two bones blended linearly across each joint, so the
// skin bends smoothly at shoulders, elbows, hips and knees.
#include <cmath>
#include <functional>

#include "bike_data.h"
#include "raster.h"

UvRect rider_cell(int cell) {
  const double c = 64.0 / kRiderSkinSize, inset = 2.0 / kRiderSkinSize;
  const int cx = cell % 4, cy = cell / 4;
  return {cx * c + inset, cy * c + inset, (cx + 1) * c - inset, (cy + 1) * c - inset};
}

namespace {

constexpr int kBones = 9;
enum Bone { kLForearm, kRForearm, kLUpperArm, kRUpperArm, kLShin, kRShin, kLThigh, kRThigh, kTorso };
constexpr double kShoulderX = 0.556, kElbowX = 1.456, kHandX = 2.606, kJointY = 0.875;
constexpr double kHipX = 0.269, kHipY = -0.88, kKneeY = -2.208, kFootY = -3.909, kBoneZ = 0.01;

// Blend factor across a joint at `at`: 0 before at - half, 1 after at + half.
double across(double v, double at, double half) {
  return std::fmin(1.0, std::fmax(0.0, (v - (at - half)) / (2 * half)));
}

// Arm weights by distance from the body's centre line.
Influence arm_influence(double x) {
  const double d = std::fabs(x);
  const bool right = x > 0;
  const int upper = right ? kRUpperArm : kLUpperArm, fore = right ? kRForearm : kLForearm;
  if (d < kElbowX - 0.4) return influence2(kTorso, upper, across(d, kShoulderX + 0.1, 0.18));
  return influence2(upper, fore, across(d, kElbowX, 0.12));
}

// Leg weights by height.
Influence leg_influence(double x, double y) {
  const bool right = x > 0;
  const int thigh = right ? kRThigh : kLThigh, shin = right ? kRShin : kLShin;
  if (y > kKneeY + 0.5) return influence2(kTorso, thigh, across(-y, -kHipY + 0.02, 0.16));
  return influence2(thigh, shin, across(-y, -kKneeY, 0.12));
}

// Sets the weights of the vertices from `first` on by their bind position.
void weigh_from(MeshBuilder &b, uint32_t first, const std::function<Influence(Vec3d)> &fn) {
  for (size_t i = first; i < b.mesh.positions.size() / 3; i++) {
    const Influence in =
        fn(v3(b.mesh.positions[i * 3], b.mesh.positions[i * 3 + 1], b.mesh.positions[i * 3 + 2]));
    for (int s = 0; s < 4; s++) {
      b.mesh.weights[i * 4 + size_t(s)] = in.weight[s];
      b.mesh.bone_indices[i * 4 + size_t(s)] = in.bone[s];
    }
  }
}

uint32_t vertex_count(const MeshBuilder &b) {
  return uint32_t(b.mesh.positions.size() / 3);
}

// Torso cross-sections: height, half width; half depth is 0.6 of the width.
struct Section {
  double y, r;
};
const Section kTorsoSections[] = {{-1.08, 0.42}, {-0.85, 0.55}, {-0.45, 0.5}, {0.15, 0.55},
                                  {0.7, 0.6},    {0.95, 0.5},   {1.08, 0.22}, {1.25, 0.17}};
constexpr double kTorsoAspect = 0.6;

double torso_half_width(double y) {
  const int n = int(sizeof kTorsoSections / sizeof kTorsoSections[0]);
  if (y <= kTorsoSections[0].y) return kTorsoSections[0].r;
  for (int i = 0; i + 1 < n; i++)
    if (y <= kTorsoSections[i + 1].y)
      return kTorsoSections[i].r + (kTorsoSections[i + 1].r - kTorsoSections[i].r) *
                                       (y - kTorsoSections[i].y) /
                                       (kTorsoSections[i + 1].y - kTorsoSections[i].y);
  return kTorsoSections[n - 1].r;
}

void torso(MeshBuilder &b, double top) {
  std::vector<Vec3d> path;
  std::vector<double> r;
  for (const Section &s : kTorsoSections) {
    if (s.y > top + 1e-9) break;
    // The chest sits a little forward of the pelvis.
    path.push_back(v3(0, s.y, kBoneZ - 0.04 * std::fmax(0.0, s.y)));
    r.push_back(s.r);
  }
  const uint32_t first = vertex_count(b);
  b.tube(path, r, 14, rider_cell(kBodyJersey), v3(1, 0, 0), kTorsoAspect);
  weigh_from(b, first, [](Vec3d) { return influence1(kTorso); });
}

void arm(MeshBuilder &b, double side) {
  const double xs[] = {0.3, 0.5, 0.7, 0.95, 1.25, 1.4, 1.456, 1.52, 1.7, 2.1, 2.42};
  const double rs[] = {0.17, 0.19, 0.18, 0.16, 0.155, 0.15, 0.145, 0.14, 0.14, 0.12, 0.1};
  std::vector<Vec3d> path;
  std::vector<double> r;
  for (size_t i = 0; i < sizeof xs / sizeof xs[0]; i++) {
    path.push_back(v3(side * xs[i], kJointY - (i == 0 ? 0.05 : 0.0), kBoneZ));
    r.push_back(rs[i]);
  }
  uint32_t first = vertex_count(b);
  b.tube(path, r, 10, rider_cell(kBodySleeve), v3(0, 1, 0));
  // Glove: a fist round the grip point with the cuff.
  b.tube({v3(side * 2.38, kJointY, kBoneZ), v3(side * 2.5, kJointY, kBoneZ)}, {0.125, 0.13}, 10,
         rider_cell(kBodyGlove), v3(0, 1, 0));
  b.ellipsoid(v3(side * (kHandX + 0.03), kJointY - 0.02, kBoneZ - 0.02), v3(0.14, 0.12, 0.13), 6, 8,
              rider_cell(kBodyGlove));
  weigh_from(b, first, [](Vec3d p) { return arm_influence(p.x); });
}

void leg(MeshBuilder &b, double side) {
  const double ys[] = {-0.62, -0.9, -1.3, -1.8, -2.08, -2.208, -2.34, -2.6, -3.1, -3.55};
  const double rs[] = {0.27, 0.29, 0.26, 0.22, 0.2, 0.2, 0.19, 0.18, 0.17, 0.16};
  std::vector<Vec3d> path;
  std::vector<double> r;
  for (size_t i = 0; i < sizeof ys / sizeof ys[0]; i++) {
    path.push_back(v3(side * kHipX * (i == 0 ? 0.8 : 1.0), ys[i], kBoneZ));
    r.push_back(rs[i]);
  }
  const uint32_t first = vertex_count(b);
  b.tube(path, r, 10, rider_cell(kBodyPants), v3(1, 0, 0));
  // Knee guard in front of the knee, on the shin.
  b.ellipsoid(v3(side * kHipX, kKneeY - 0.12, kBoneZ - 0.17), v3(0.14, 0.24, 0.09), 6, 8,
              rider_cell(kBodyKnee));
  // Boot foot: heel behind the ankle, the toe well forward, the sole at
  // the foot point so the arch sits on the peg.
  b.box(v3(side * kHipX, kFootY + 0.14, kBoneZ - 0.1), v3(0.13, 0.16, 0.36), rider_cell(kBodyBoot));
  b.box(v3(side * kHipX, kFootY - 0.05, kBoneZ - 0.1), v3(0.135, 0.035, 0.37), rider_cell(kBodySole));
  weigh_from(b, first, [](Vec3d p) { return leg_influence(p.x, p.y); });
}

Model body_model(const std::string &name, bool first_person) {
  MeshBuilder b(6.0f, 0.1f, kBones);
  // First person: the lower torso only, so the camera in the head sees no
  // chest from the inside.
  torso(b, first_person ? 0.15 : 10.0);
  for (double side : {-1.0, 1.0}) {
    arm(b, side);
    leg(b, side);
  }
  if (!first_person) {
    // A collar round the neck.
    const uint32_t first = vertex_count(b);
    b.tube({v3(0, 0.98, kBoneZ - 0.04), v3(0, 1.1, kBoneZ - 0.05)}, {0.32, 0.24}, 12, rider_cell(kBodyNeck),
           v3(1, 0, 0), 0.85);
    weigh_from(b, first, [](Vec3d) { return influence1(kTorso); });
  }
  Model m = model_from(name, {b}, 2);
  m.skeleton = "rider";
  return m;
}

// The number on the jersey's back, following the back's curve.
Model plate_model(const std::string &name) {
  MeshBuilder b(6.0f, 0.1f, kBones);
  b.influence = influence1(kTorso);
  const int cols = 6, rows = 4;
  const double y0 = -0.05, y1 = 0.6, half = 0.32;
  std::vector<uint32_t> id;
  for (int r = 0; r <= rows; r++)
    for (int c = 0; c <= cols; c++) {
      const double x = -half + 2 * half * c / cols, y = y1 - (y1 - y0) * r / rows;
      const double w = torso_half_width(y), d = w * kTorsoAspect;
      const double q = std::fmin(0.98, std::fabs(x) / w);
      const double z = kBoneZ - 0.04 * std::fmax(0.0, y) + d * std::sqrt(1 - q * q) + 0.02;
      // Seen from behind, +x is on the viewer's right.
      id.push_back(
          b.vertex(v3(x, y, z), v3(x / w * 0.6, 0, 1), float(double(c) / cols), float(double(r) / rows)));
    }
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      const uint32_t a = id[size_t(r * (cols + 1) + c)], e = id[size_t((r + 1) * (cols + 1) + c)];
      b.quad(a, a + 1, e + 1, e);
    }
  Model m = model_from(name, {b}, 2);
  m.skeleton = "rider";
  return m;
}

// The helmet, origin at the head point, facing -z.
Model head_model(const std::string &name) {
  MeshBuilder shell(40.0f, 0.6f), matte(4.0f, 0.05f), gloss(kShininessReflective, 1.0f);
  gloss.mesh.alpha = 0.25f;
  const Vec3d centre = v3(0, 0.14, 0.03), radii = v3(0.42, 0.46, 0.5);
  shell.ellipsoid(centre, radii, 10, 16, rider_cell(kHeadShell));
  gloss.ellipsoid(centre, radii * 1.002, 10, 16, rider_cell(kHeadShell));
  // Chin bar jutting forward under the goggles.
  shell.ellipsoid(v3(0, -0.16, -0.4), v3(0.28, 0.17, 0.24), 6, 12, rider_cell(kHeadChin));
  // Peak over the eye port, tipped up at the front.
  const Vec3d ahead = normalised(v3(0, 0.2, -1)), up = cross(ahead, v3(1, 0, 0)) * -1.0;
  shell.box(v3(0, 0.4, -0.5), v3(0.32, 0.016, 0.17), v3(1, 0, 0), up, ahead * -1.0, rider_cell(kHeadVisor));
  // Goggles: lens and strap round the shell.
  matte.box(v3(0, 0.1, -0.49), v3(0.28, 0.09, 0.04), rider_cell(kHeadGoggle));
  std::vector<Vec3d> strap;
  for (int i = 0; i <= 16; i++) {
    const double a = 2 * M_PI * i / 16;
    strap.push_back(centre + v3(std::sin(a) * (radii.x + 0.01), -0.04, std::cos(a) * (radii.z + 0.01)));
  }
  matte.tube(strap, std::vector<double>(strap.size(), 0.04), 6, rider_cell(kHeadStrap), v3(0, 1, 0), 1.0,
             true);
  return model_from(name, {shell, matte, gloss}, 1);
}

// --- Skins ---------------------------------------------------------------------------

struct Kit {
  Rgba jersey, accent, pants, boots, gloves;
  Rgba helmet, helmet_stripe;
};

const Kit kKits[4] = {
    {rgb(0.1, 0.25, 0.7), rgb(0.95, 0.95, 0.95), rgb(0.12, 0.14, 0.2), rgb(0.92, 0.92, 0.92),
     rgb(0.1, 0.1, 0.1), rgb(0.95, 0.95, 0.95), rgb(0.1, 0.25, 0.7)},
    {rgb(0.85, 0.08, 0.06), rgb(0.1, 0.1, 0.1), rgb(0.1, 0.1, 0.1), rgb(0.1, 0.1, 0.1), rgb(0.85, 0.08, 0.06),
     rgb(0.85, 0.08, 0.06), rgb(0.1, 0.1, 0.1)},
    {rgb(0.98, 0.8, 0.05), rgb(0.12, 0.12, 0.14), rgb(0.2, 0.2, 0.22), rgb(0.95, 0.95, 0.95),
     rgb(0.12, 0.12, 0.14), rgb(0.12, 0.12, 0.14), rgb(0.98, 0.8, 0.05)},
    {rgb(0.2, 0.65, 0.15), rgb(0.95, 0.95, 0.95), rgb(0.95, 0.95, 0.95), rgb(0.15, 0.5, 0.12),
     rgb(0.95, 0.95, 0.95), rgb(0.2, 0.65, 0.15), rgb(0.95, 0.95, 0.95)},
};

void fill_rider_cell(Canvas &img, int cell, Rgba c) {
  const int x0 = (cell % 4) * 64, y0 = (cell / 4) * 64;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      canvas_at(img, x0 + x, y0 + y) = c;
}

void cell_rect(Canvas &img, int cell, double x0, double y0, double x1, double y1, Rgba c) {
  const int cx = (cell % 4) * 64, cy = (cell / 4) * 64;
  fill_rect(img, cx + x0, cy + y0, cx + x1, cy + y1, c);
}

Canvas body_picture(const Kit &k) {
  Canvas img = canvas_make(kRiderSkinSize, kRiderSkinSize, k.jersey);
  // Torso: v runs from the hips (top of the cell) to the neck; u round the
  // body from the right side through the chest (0.25) and back (0.75).
  fill_rider_cell(img, kBodyJersey, k.jersey);
  cell_rect(img, kBodyJersey, 0, 0, 64, 14, k.pants);
  cell_rect(img, kBodyJersey, 0, 14, 64, 17, rgb(0.08, 0.08, 0.08));          // belt
  cell_rect(img, kBodyJersey, 0, 36, 64, 42, k.accent);                       // chest band
  cell_rect(img, kBodyJersey, 40, 20, 56, 56, mix(k.jersey, k.accent, 0.35)); // back panel
  fill_rider_cell(img, kBodySleeve, k.jersey);
  cell_rect(img, kBodySleeve, 0, 30, 64, 36, k.accent);
  cell_rect(img, kBodySleeve, 0, 56, 64, 64, k.accent); // cuffs
  fill_rider_cell(img, kBodyGlove, k.gloves);
  cell_rect(img, kBodyGlove, 0, 0, 64, 10, k.accent);
  // Legs: pants from the hips, boots from below the knee.
  fill_rider_cell(img, kBodyPants, k.pants);
  cell_rect(img, kBodyPants, 0, 18, 64, 22, k.accent);
  cell_rect(img, kBodyPants, 0, 40, 64, 64, k.boots);
  for (int i = 0; i < 3; i++)
    cell_rect(img, kBodyPants, 0, 46 + i * 6, 64, 48 + i * 6, rgb(0.35, 0.35, 0.37)); // buckles
  fill_rider_cell(img, kBodyKnee, rgb(0.2, 0.2, 0.22));
  fill_rider_cell(img, kBodyBoot, k.boots);
  cell_rect(img, kBodyBoot, 0, 44, 64, 48, rgb(0.35, 0.35, 0.37));
  fill_rider_cell(img, kBodySole, rgb(0.08, 0.08, 0.08));
  fill_rider_cell(img, kBodyNeck, rgb(0.15, 0.15, 0.16));
  fill_rider_cell(img, kBodySkin, rgb(0.9, 0.72, 0.58));
  return img;
}

Canvas head_picture(const Kit &k) {
  Canvas img = canvas_make(kRiderSkinSize, kRiderSkinSize, k.helmet);
  // Shell: u round from the back (0) through the front (0.5); v from the
  // crown down. A stripe over the top from front to back, a lower band.
  fill_rider_cell(img, kHeadShell, k.helmet);
  cell_rect(img, kHeadShell, 0, 0, 64, 10, k.helmet_stripe);
  cell_rect(img, kHeadShell, 0, 44, 64, 64, k.helmet_stripe);
  cell_rect(img, kHeadShell, 26, 0, 38, 40, k.helmet_stripe);
  cell_rect(img, kHeadShell, 0, 0, 6, 40, k.helmet_stripe);
  cell_rect(img, kHeadShell, 58, 0, 64, 40, k.helmet_stripe);
  fill_rider_cell(img, kHeadStripe, k.helmet_stripe);
  fill_rider_cell(img, kHeadVisor, k.helmet_stripe);
  cell_rect(img, kHeadVisor, 0, 0, 64, 8, k.helmet);
  fill_rider_cell(img, kHeadGoggle, rgb(0.55, 0.35, 0.1));
  cell_rect(img, kHeadGoggle, 4, 10, 60, 54, rgb(0.85, 0.6, 0.2));
  fill_rider_cell(img, kHeadStrap, rgb(0.1, 0.1, 0.1));
  cell_rect(img, kHeadStrap, 0, 24, 64, 40, k.accent);
  fill_rider_cell(img, kHeadChin, k.helmet);
  cell_rect(img, kHeadChin, 0, 40, 64, 64, rgb(0.15, 0.15, 0.15)); // vents
  return img;
}

void add_png(DataSet &ds, const std::string &name, const Canvas &c) {
  data_add_member(ds, name, png_encode(canvas_bytes(c, 3), c.w, c.h, 3));
}

} // namespace

void rider_make(DataSet &ds) {
  add_model_member(ds, "rider_body.jm", body_model("rider_body", false));
  add_model_member(ds, "rider_body_fp.jm", body_model("rider_body_fp", true));
  add_model_member(ds, "rider_plate.jm", plate_model("rider_plate"));
  add_model_member(ds, "rider_head.jm", head_model("rider_head"));
  // Seen from afar (the first-person body is only ever seen close).
  const std::string far = strprintf("_lod%d", kFarModelLevel);
  const RoundDetail coarse(kFarRoundDetail);
  for (const auto &[stem, model] :
       {std::pair<std::string, Model>{"rider_body", body_model("rider_body" + far, false)},
        std::pair<std::string, Model>{"rider_head", head_model("rider_head" + far)}}) {
    add_model_member(ds, stem + far + ".jm", model);
    add_distant_levels(ds, stem, model);
  }
  add_png(ds, "rider_body.png", body_picture(kKits[0]));
  add_png(ds, "rider_head.png", head_picture(kKits[0]));
  for (int i = 1; i <= 3; i++) {
    add_png(ds, strprintf("rider_body-alt%d.png", i), body_picture(kKits[i]));
    add_png(ds, strprintf("rider_head-alt%d.png", i), head_picture(kKits[i]));
  }
}
