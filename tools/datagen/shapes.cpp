// The stock collision shapes of the bike's seven parts: sets of spheres in each
// part's body coordinates (feet; x right, y up, z back; the origin at the
// part's rest position, the wheels' at the axle). Positions were laid out from
// the rest pose: frame (0, 1.98, 3.6), fork upper (0, 2.9, 2.16), fork lower
// (0, 1.77, 1.59), swing arm (0, 1.34, 4.99), rider (0, 4.5, 4.12), front axle
// (0, 1.09, 1.11), rear axle (0, 1.04, 6.0).
//
// Stiffness is in lb/ft and damping in lb*s/ft; they only matter where two
// shapes meet (the softer of the pair wins), the ground contact of part
// shapes uses its own constants. Every part uses the wheel's own values
// (25000, 2500) so that a bike meeting a bike behaves the same whichever
// parts touch. Rider and frame spheres are kept apart in the rest pose so
// that a detached rider does not start out wedged in the bike.
#include <cmath>
#include <vector>

#include "datagen.h"

namespace {

struct Sphere {
  double x, y, z;  // centre, feet, body coordinates
  double radius;   // feet
  double friction; // contact friction coefficient
  double stiffness;
  double damping;
};

struct Material {
  double friction, stiffness, damping;
};

constexpr double kStiffness = 25000.0; // lb/ft
constexpr double kDamping = 2500.0;    // lb*s/ft
constexpr Material kMetal = {0.6, kStiffness, kDamping};
constexpr Material kPlastic = {0.7, kStiffness, kDamping};
constexpr Material kTyre = {1.0, kStiffness, kDamping};
constexpr Material kBody = {0.8, kStiffness, kDamping};

// Converts a world point of the rest pose into the body coordinates of a part
// whose rest position is origin.
struct Part {
  double ox, oy, oz;
  std::vector<Sphere> spheres;

  void at(double wx, double wy, double wz, double r, Material m) {
    spheres.push_back({wx - ox, wy - oy, wz - oz, r, m.friction, m.stiffness, m.damping});
  }
  // A left/right pair at x = -wx and +wx.
  void pair(double wx, double wy, double wz, double r, Material m) {
    at(-wx, wy, wz, r, m);
    at(wx, wy, wz, r, m);
  }
  // Spheres every step along a straight member between two world points.
  void pair_line(double wx, double y0, double z0, double y1, double z1, int count, double r, Material m) {
    for (int i = 0; i < count; i++) {
      double t = count > 1 ? double(i) / (count - 1) : 0.0;
      pair(wx, y0 + (y1 - y0) * t, z0 + (z1 - z0) * t, r, m);
    }
  }
};

// A tyre as a ring of spheres in the wheel's y-z plane (the axle is x).
Part wheel(double tyre_radius, double ball_radius, int count) {
  Part p{0, 0, 0, {}};
  double ring = tyre_radius - ball_radius;
  for (int i = 0; i < count; i++) {
    double a = 2.0 * M_PI * i / count;
    p.at(0.0, ring * std::cos(a), ring * std::sin(a), ball_radius, kTyre);
  }
  return p;
}

Part frame() {
  Part p{0, 1.98, 3.6, {}};
  p.at(0, 3.00, 2.30, 0.25, kMetal);      // steering head
  p.at(0, 3.10, 3.00, 0.40, kPlastic);    // tank and shrouds
  p.at(0, 3.20, 4.10, 0.35, kPlastic);    // seat
  p.at(0, 3.30, 5.80, 0.25, kPlastic);    // rear fender tip
  p.at(0, 1.90, 3.40, 0.45, kMetal);      // engine
  p.at(0, 1.30, 3.60, 0.30, kMetal);      // skid plate
  p.pair(0.55, 1.60, 4.10, 0.12, kMetal); // foot pegs
  return p;
}

// The catalogue's grips, in the rest pose: (+-1.097, 1.145, 0.753) from the
// fork upper body.
constexpr double kGripX = 1.097, kGripY = 2.9 + 1.145, kGripZ = 2.16 + 0.753;

Part fork_upper() {
  Part p{0, 2.9, 2.16, {}};
  p.pair(kGripX, kGripY, kGripZ, 0.15, kMetal); // handlebar ends, on the grips
  p.at(0, 3.45, 2.50, 0.20, kMetal);            // bar clamp
  p.pair(0.30, 3.20, 2.30, 0.15, kMetal);       // top clamp
  p.pair(0.30, 2.60, 2.00, 0.13, kMetal);       // fork tubes
  p.at(0, 3.00, 1.95, 0.25, kPlastic);          // number plate
  p.at(0, 2.45, 1.70, 0.25, kPlastic);          // front fender
  return p;
}

Part fork_lower() {
  Part p{0, 1.77, 1.59, {}};
  // The sliders run from the axle up along the steering axis.
  p.pair_line(0.30, 1.09, 1.11, 2.45, 2.07, 4, 0.13, kMetal);
  return p;
}

Part swingarm() {
  Part p{0, 1.34, 4.99, {}};
  // From the pivot to the rear axle.
  p.pair_line(0.35, 1.62, 3.98, 1.04, 6.00, 4, 0.13, kMetal);
  p.at(0.30, 1.05, 4.60, 0.12, kPlastic); // chain guide
  return p;
}

Part rider() {
  Part p{0, 4.5, 4.12, {}};
  p.at(0, 3.95, 4.30, 0.35, kBody);                   // pelvis
  p.at(0, 4.45, 4.00, 0.45, kBody);                   // lower torso
  p.at(0, 5.05, 3.70, 0.45, kBody);                   // chest
  p.at(0, 5.90, 3.40, 0.45, kBody);                   // helmet
  p.pair(0.60, 5.20, 3.60, 0.25, kBody);              // shoulders
  p.pair(1.00, 4.40, 3.20, 0.18, kBody);              // elbows
  p.pair(kGripX, kGripY + 0.31, kGripZ, 0.15, kBody); // hands, just clear above the bar ends
  p.pair(0.55, 3.55, 3.85, 0.25, kBody);              // thighs
  p.pair(0.60, 3.30, 3.40, 0.22, kBody);              // knees
  p.pair(0.62, 2.60, 3.75, 0.18, kBody);              // shins
  p.pair(0.60, 1.95, 4.05, 0.18, kBody);              // boots on the pegs
  return p;
}

// Values that print as zero are written as zero, never as "-0.000000".
double tidy(double v) {
  return std::fabs(v) < 5e-7 ? 0.0 : v;
}

std::string shape_text(const Part &p) {
  std::string text = strprintf("%d\n", int(p.spheres.size()));
  for (const Sphere &s : p.spheres) {
    text += strprintf("%f %f %f %f %f %f %f\n", tidy(s.x), tidy(s.y), tidy(s.z), s.radius, s.friction,
                      s.stiffness, s.damping);
  }
  return text;
}

} // namespace

const char *const kStockShapeNames[7] = {
    "generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp", "generic_swingarm.shp",
    "front_wheel.shp",   "rear_wheel.shp",         "generic_rider.shp",
};

std::string stock_shape_text(const std::string &name) {
  if (name == "generic_frame.shp") return shape_text(frame());
  if (name == "generic_fork_upper.shp") return shape_text(fork_upper());
  if (name == "generic_fork_lower.shp") return shape_text(fork_lower());
  if (name == "generic_swingarm.shp") return shape_text(swingarm());
  // Tyre radii 1.1667 ft front and 1.0833 ft rear.
  if (name == "front_wheel.shp") return shape_text(wheel(1.1667, 0.20, 16));
  if (name == "rear_wheel.shp") return shape_text(wheel(1.0833, 0.22, 16));
  if (name == "generic_rider.shp") return shape_text(rider());
  return std::string();
}
