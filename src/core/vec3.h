// A small double-precision 3-vector for geometry outside the physics world
// (poses, cameras): plain struct, free operators, and normalising helpers that
// never return NaN for a zero or non-finite vector.
#pragma once

#include <cmath>

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 vec3(const double *p) {
  return Vec3{p[0], p[1], p[2]};
}
inline Vec3 vec3(const float *p) {
  return Vec3{p[0], p[1], p[2]};
}
inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(Vec3 a) {
  return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(Vec3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 operator*(double s, Vec3 a) {
  return {a.x * s, a.y * s, a.z * s};
}
inline double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length_squared(Vec3 a) {
  return dot(a, a);
}
inline double length(Vec3 a) {
  return std::sqrt(dot(a, a));
}
inline bool is_finite(Vec3 a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
inline void vec3_store(Vec3 a, double *out) {
  out[0] = a.x, out[1] = a.y, out[2] = a.z;
}
inline void vec3_store(Vec3 a, float *out) {
  out[0] = float(a.x), out[1] = float(a.y), out[2] = float(a.z);
}

// Shorter than this a vector has no usable direction.
constexpr double kVec3TinyLength = 1e-12;

// A unit vector perpendicular to v (any one; (1, 0, 0)'s perpendicular for a
// zero vector): the cross product with the world axis least aligned with v.
inline Vec3 any_perpendicular(Vec3 v) {
  const double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  const Vec3 axis = ax <= ay && ax <= az ? Vec3{1, 0, 0} : (ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
  Vec3 p = cross(v, axis);
  const double l = length(p);
  if (!(l > kVec3TinyLength) || !std::isfinite(l)) return Vec3{0, 1, 0};
  return p * (1 / l);
}

// v scaled to unit length, or fallback when v is too short or not finite.
inline Vec3 normalise_or(Vec3 v, Vec3 fallback) {
  const double l = length(v);
  if (!(l > kVec3TinyLength) || !std::isfinite(l)) return fallback;
  return v * (1 / l);
}
