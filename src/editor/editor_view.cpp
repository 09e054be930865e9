// The editor's free camera and the ray from the mouse to the ground.
#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "track/terrain.h"

namespace {

constexpr float kPitchLimit = 1.5f;      // radians: never quite straight up or down
constexpr float kCameraClearance = 2.0f; // feet above the ground at least
constexpr float kCameraMargin = 200.0f;  // feet the camera may leave the field by
constexpr int kRayRefinements = 20;      // halvings of the step that crossed the ground
constexpr double kTwoPi = 6.283185307179586;

// Looking direction: yaw 0 and pitch 0 look along -z.
void forward_of(const EditorCamera *c, float f[3]) {
  const float cp = std::cos(c->pitch);
  f[0] = -std::sin(c->yaw) * cp;
  f[1] = std::sin(c->pitch);
  f[2] = -std::cos(c->yaw) * cp;
}

} // namespace

void editor_camera_matrix(const EditorCamera *c, float R[9]) {
  float f[3];
  forward_of(c, f);
  const float right[3] = {std::cos(c->yaw), 0.0f, -std::sin(c->yaw)};
  const float back[3] = {-f[0], -f[1], -f[2]};
  // up = back x right
  const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                       back[0] * right[1] - back[1] * right[0]};
  for (int k = 0; k < 3; k++) {
    R[k] = right[k];
    R[3 + k] = up[k];
    R[6 + k] = back[k];
  }
}

void editor_camera_turn(EditorCamera *c, float yaw, float pitch) {
  if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
  c->yaw = float(std::remainder(double(c->yaw) + yaw, kTwoPi));
  c->pitch = std::clamp(c->pitch + pitch, -kPitchLimit, kPitchLimit);
}

void editor_camera_move(EditorCamera *c, const Terrain *t, float forward, float right, float up) {
  if (!std::isfinite(forward) || !std::isfinite(right) || !std::isfinite(up)) return;
  const float fx = -std::sin(c->yaw), fz = -std::cos(c->yaw);
  const float rx = std::cos(c->yaw), rz = -std::sin(c->yaw);
  c->position[0] += forward * fx + right * rx;
  c->position[1] += up;
  c->position[2] += forward * fz + right * rz;
  if (t && t->heights && t->extent > 0) {
    c->position[0] = std::clamp(c->position[0], -kCameraMargin, t->extent + kCameraMargin);
    c->position[2] = std::clamp(c->position[2], -kCameraMargin, t->extent + kCameraMargin);
    const float ground = terrain_height(t, c->position[0], c->position[2]);
    c->position[1] = std::clamp(c->position[1], ground + kCameraClearance, t->max_height + t->extent);
  }
}

void editor_pixel_ray(const EditorCamera *c, int x, int y, int width, int height, float tan_x, float tan_y,
                      float direction[3]) {
  float R[9];
  editor_camera_matrix(c, R);
  const float sx = width > 0 ? (2.0f * (float(x) + 0.5f) / float(width) - 1.0f) * tan_x : 0.0f;
  const float sy = height > 0 ? (1.0f - 2.0f * (float(y) + 0.5f) / float(height)) * tan_y : 0.0f;
  float length2 = 0;
  for (int k = 0; k < 3; k++) {
    direction[k] = -R[6 + k] + sx * R[k] + sy * R[3 + k];
    length2 += direction[k] * direction[k];
  }
  const float length = std::sqrt(length2);
  for (int k = 0; k < 3; k++)
    direction[k] /= length;
}

bool editor_ray_ground(const Terrain *t, const float o[3], const float d[3], float range, float hit[3]) {
  if (!t || !t->heights || !(t->spacing > 0) || !(range > 0) || !std::isfinite(range)) return false;
  for (int k = 0; k < 3; k++)
    if (!std::isfinite(o[k]) || !std::isfinite(d[k])) return false;
  // March in half-sample steps until the ray is below the ground, then
  // halve the last step to find the crossing.
  const float step = 0.5f * t->spacing;
  auto above = [&](float s) { return o[1] + d[1] * s > terrain_height(t, o[0] + d[0] * s, o[2] + d[2] * s); };
  if (!above(0)) return false;
  float before = 0;
  for (float s = step; s <= range; s += step) {
    if (above(s)) {
      before = s;
      continue;
    }
    float lo = before, hi = s;
    for (int k = 0; k < kRayRefinements; k++) {
      const float mid = 0.5f * (lo + hi);
      (above(mid) ? lo : hi) = mid;
    }
    for (int k = 0; k < 3; k++)
      hit[k] = o[k] + d[k] * hi;
    // Beyond the field the edge heights only continue: no place to edit.
    return hit[0] >= 0 && hit[2] >= 0 && hit[0] <= t->extent && hit[2] <= t->extent;
  }
  return false;
}
