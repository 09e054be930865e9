// Building low-poly meshes by hand for the data tool: boxes, tubes swept
// along a path, lathes (solids of revolution), extruded side profiles and
// ellipsoids, each mapped into one rectangle of a texture atlas, with
// optional bone weights for skinned models.
//
// Every triangle is wound counter-clockwise seen from the side its normals
// point to (the builder flips any that are not), so a renderer may cull
// back faces. Texture v is picture space (0 = top row), as Mesh keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/model.h"

struct Vec3d {
  double x = 0, y = 0, z = 0;
};
inline Vec3d v3(double x, double y, double z) {
  return Vec3d{x, y, z};
}
inline Vec3d operator+(Vec3d a, Vec3d b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3d operator-(Vec3d a, Vec3d b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d operator*(Vec3d a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double dot(Vec3d a, Vec3d b);
Vec3d cross(Vec3d a, Vec3d b);
double length(Vec3d a);
Vec3d normalised(Vec3d a);
Vec3d lerp(Vec3d a, Vec3d b, double t);

// A rectangle of the atlas in texture coordinates (v = 0 at the top).
struct UvRect {
  double u0, v0, u1, v1;
};
// The point (s, t) in 0..1 of a rectangle.
inline void uv_at(const UvRect &r, double s, double t, float *u, float *v) {
  *u = float(r.u0 + (r.u1 - r.u0) * s);
  *v = float(r.v0 + (r.v1 - r.v0) * t);
}

// Up to four bone influences of a vertex (weights summing to 1).
struct Influence {
  int bone[4] = {0, 0, 0, 0};
  float weight[4] = {1, 0, 0, 0};
};
Influence influence1(int bone);
// Blends bone a into bone b: t = 0 is all a, t = 1 all b.
Influence influence2(int a, int b, double t);

// The rounds of tubes, lathes and ellipsoids built while one of these lives
// are scaled by factor (at least 3 sides, 2 rings): the coarser copies of
// models for drawing from afar. Factors nest; 1 is the full detail.
class RoundDetail {
public:
  explicit RoundDetail(double factor);
  ~RoundDetail();
  RoundDetail(const RoundDetail &) = delete;
  RoundDetail &operator=(const RoundDetail &) = delete;

private:
  double saved_;
};
// n rounds under the current factor, never below minimum.
int round_count(int n, int minimum = 3);

// A mesh under construction. `influence` applies to the vertices added while
// it is set (skinned meshes only).
struct MeshBuilder {
  Mesh mesh;
  Influence influence;

  explicit MeshBuilder(float shininess = 16.0f, float specular = 0.3f, int bone_count = 0);
  uint32_t vertex(Vec3d p, Vec3d n, float u, float v);
  // Adds a triangle, flipped when needed so it faces along its normals.
  void triangle(uint32_t a, uint32_t b, uint32_t c);
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  // Flat-shaded convex polygon (points in order, either winding) facing n.
  void polygon(const std::vector<Vec3d> &points, Vec3d n, const std::vector<float> &uvs);

  // A box with its centre, half extents and axes (unit, orthogonal), each
  // face mapped to the whole of r.
  void box(Vec3d centre, Vec3d half, Vec3d ax, Vec3d ay, Vec3d az, const UvRect &r);
  void box(Vec3d centre, Vec3d half, const UvRect &r) {
    box(centre, half, v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), r);
  }
  // A box between two points with a square (w, h) cross-section; `up` picks
  // the cross-section's roll.
  void beam(Vec3d a, Vec3d b, double w, double h, Vec3d up, const UvRect &r);

  // A tube through the points of path with a radius per point (ellipse radii
  // rx along `side` and ry along the remaining axis), `sides` segments
  // round, smooth shaded, closed at both ends unless open_ends. u runs round
  // the tube, v along it.
  void tube(const std::vector<Vec3d> &path, const std::vector<double> &radius, int sides, const UvRect &r,
            Vec3d side_hint = v3(1, 0, 0), double aspect = 1.0, bool open_ends = false);
  void cylinder(Vec3d a, Vec3d b, double radius, int sides, const UvRect &r) {
    tube({a, b}, {radius, radius}, sides, r);
  }

  // A solid of revolution about the x axis through centre: profile points
  // (x offset, radius) in order, `segments` round; u along the profile, v
  // round. The normal of a profile point is the profile's direction turned
  // by +90 degrees in (x, radius), so run the profile with the outside on
  // its left; a point given twice makes a sharp corner.
  void lathe(Vec3d centre, const std::vector<std::pair<double, double>> &profile, int segments,
             const UvRect &r);

  // An extruded side profile: polygon points (z, y) in the y-z plane, any
  // simple polygon, extruded from x0 to x1. The two side faces map the
  // profile's bounding box into `side` (the +x face mirrored so that
  // writing reads the right way round from either side); the rim uses
  // `rim`. bevel narrows the side faces by that much (feet) with a chamfer.
  void extrude(const std::vector<std::pair<double, double>> &profile, double x0, double x1,
               const UvRect &side, const UvRect &rim, double bevel = 0.0);

  // An ellipsoid with radii (rx, ry, rz), rings x segments.
  void ellipsoid(Vec3d centre, Vec3d radii, int rings, int segments, const UvRect &r);

  // Moves every vertex added from index `first` on by `offset`.
  void translate_from(uint32_t first, Vec3d offset);
};

// A finished model of one or more meshes (shininess per mesh), every mesh
// with its tangents computed. Meshes with shininess -1 must come last.
Model model_from(const std::string &name, std::vector<MeshBuilder> meshes, int version);
// A coarse copy of a model for drawing from far away, by vertex clustering:
// the vertices of each cube of `cell` feet merge into one at their mean
// position, and triangles with two corners in one cube vanish. Vertices of
// one cube stay apart where their texture places (1/4 of the atlas) or the
// main direction of their normals differ, so atlas colours do not smear and
// the two faces of a thin plate keep their own normals; they share the
// merged position, so the surface does not crack. Skinned meshes keep the
// bone influences of a member vertex. Reflective meshes are dropped unless
// keep_reflective (a distant shine is not worth a second pass).
Model model_clustered(const Model &source, const std::string &name, double cell, bool keep_reflective);
// ".jm" text of a model (empty when the writer refuses it).
std::string model_text(const Model &model);
