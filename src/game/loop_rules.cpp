// The frame loop's pure rules: view forcing and cycling, frame statistics,
// the network catch-up factor, control values, key capture, the chase camera,
// screenshot numbering and raw video frames.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "game/game.h"
#include "game/main_loop.h"

namespace {

double clamp01(double v) {
  return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

} // namespace

// ---------------------------------------------------------------------------
// Views.

ViewMode view_choose(ViewMode current, bool track_loaded, bool riding, bool focus_has_bike) {
  ViewMode view = current;
  // Each rule can overwrite the one before it, so the later ones win: with no track the view is
  // always title, and a focus without a bike gives trackside even while riding.
  if (track_loaded && view == ViewMode::title) view = ViewMode::ride;
  if (riding && view != ViewMode::ride && view != ViewMode::chase && view != ViewMode::editor)
    view = ViewMode::ride;
  if (!focus_has_bike) view = ViewMode::trackside;
  if (!track_loaded) view = ViewMode::title;
  return view;
}

// Tab order is ride, editor (only when enabled), chase, trackside, then ride again; title never
// cycles away.
ViewMode view_cycle(ViewMode current, bool editor_enabled) {
  switch (current) {
  case ViewMode::ride:
    return editor_enabled ? ViewMode::editor : ViewMode::chase;
  case ViewMode::editor:
    return ViewMode::chase;
  case ViewMode::chase:
    return ViewMode::trackside;
  case ViewMode::trackside:
    return ViewMode::ride;
  case ViewMode::title:
    break;
  }
  return ViewMode::title;
}

// ---------------------------------------------------------------------------
// Timing.

void frame_stats_count(FrameStats *stats, double elapsed) {
  int k = 0;
  // k is the first bucket where elapsed is below sim_step times 2^k, and the last bucket takes the
  // rest. Example: 2.5 steps fails at 1 and 2 and passes at 4, so it lands in bucket 2. A NaN
  // fails every test and lands in the last bucket.
  while (k < kFrameTimeBuckets - 1 && !(elapsed < sim_step * double(1 << k)))
    k++;
  stats->buckets[k]++;
}

double network_lead_seconds(int latest_server_frame, int race_frame) {
  // The step in flight is not counted as lead: server frame 12 and race frame 10 give one step of
  // lead.
  return (double(latest_server_frame) - double(race_frame) - 1.0) * sim_step;
}

double catch_up_factor(double lead, bool before_start) {
  if (std::isnan(lead)) return 1.0;
  if (lead >= 0.0) {
    // Before the start the gap is closed fast; in the race gently, so that
    // the local bike does not lurch.
    if (before_start) return 1.0 + 3.0 * clamp01(lead);
    // In the race the factor reaches its cap of 1.125 at 0.125 s of lead, and 0.0625 s gives
    // 1.0625. Before the start it climbs to 4 at 1 s.
    return 1.0 + 0.125 * clamp01(8.0 * lead);
  }
  // A negative lead (behind the server) slows the race, down to half speed at -1 s or less; -0.5 s
  // gives 0.75.
  return 0.5 + 0.5 * clamp01(lead + 1.0);
}

// ---------------------------------------------------------------------------
// Controls.

float axis_binding_value(int raw, float range_start, float range_end) {
  double x = double(raw) / 32768.0;
  double span = double(range_end) - double(range_start);
  // A zero-width range would divide by zero: it acts as a switch at that value.
  if (span == 0.0) return x >= double(range_start) ? 1.0f : 0.0f;
  // Example: start 0.1, end 0.6 and raw 16384 give x 0.5, so v = 0.4 / 0.5 = 0.8. An end below the
  // start makes span negative, so a reversed range still rises from start to end.
  double v = (x - double(range_start)) / span;
  if (!(v >= 0.0)) return 0.0f; // also NaN
  return float(v > 1.0 ? 1.0 : v);
}

void controls_build(const AnalogEntry *table, int entries, float controls[9]) {
  for (int c = 0; c < 9; c++)
    controls[c] = 0.0f;
  // The table ends at entries or at the first negative binding. Values are added with their sign,
  // so two bindings with opposite signs on one control cancel when both are held.
  for (int i = 0; i < entries && table[i].binding >= 0; i++) {
    if (table[i].control < 0 || table[i].control >= 9) continue;
    controls[table[i].control] += float(table[i].sign) * table[i].value;
  }
}

BikeInputFrame rider_input_frame(const float controls[9]) {
  BikeInputFrame in;
  in.steer = controls[kControlSteer];
  in.throttle = controls[kControlThrottle];
  in.front_brake = controls[kControlFrontBrake];
  in.rear_brake = controls[kControlRearBrake];
  in.shift = controls[kControlShift];
  in.clutch_lever = controls[kControlClutch];
  in.dab = controls[kControlDab];
  in.back_up = controls[kControlBackUp];
  in.lean = controls[kControlLean];
  return in;
}

// ---------------------------------------------------------------------------
// Key capture.

void capture_end(KeyCapture *capture, int debug_level) {
  // capture_axes clears the handle it moved into the binding before calling here. A binding of -1
  // is what capture_key and capture_axes test to find no capture running.
  for (int i = 0; i < capture->watch_count; i++) {
    axis_release(capture->watches[i].handle);
    capture->watches[i] = AxisWatch{};
  }
  capture->watch_count = 0;
  capture->binding = -1;
  if (debug_level >= 1) log_print("Done watching pots\n");
}

CaptureResult capture_key(KeyCapture *capture, Binding *binding, uint32_t code, uint32_t esc_code,
                          const char *key_name, int debug_level) {
  if (capture->binding < 0) return CaptureResult::ignored;
  // An esc_code of 0 means there is no cancel key. Cancelling leaves the binding unchanged.
  if (esc_code != 0 && code == esc_code) {
    capture_end(capture, debug_level);
    return CaptureResult::cancelled;
  }
  const char *pooled = key_name ? name_pool_get(key_name) : nullptr;
  // A key with no name keeps the capture open for another key. A bound key replaces any axis the
  // binding had.
  if (!pooled) return CaptureResult::ignored;
  axis_release(binding->axis);
  binding->axis = nullptr;
  binding->axis_name = nullptr;
  binding->key_name = pooled;
  binding->key_code = int32_t(code);
  capture_end(capture, debug_level);
  return CaptureResult::bound;
}

bool capture_axes(KeyCapture *capture, Binding *binding, const int *raw, int debug_level) {
  if (capture->binding < 0 || capture->watch_count <= 0) return false;
  int best = -1;
  double best_value = 0.0;
  for (int i = 0; i < capture->watch_count; i++) {
    double v = double(raw[i]) / 32768.0;
    // The largest deflection wins; on equal magnitudes the earlier watch stays, because the test
    // is strict.
    if (best < 0 || std::fabs(v) > std::fabs(best_value)) {
      best = i;
      best_value = v;
    }
  }
  // Only more than half travel binds, and the negated test also turns NaN away. Example: raw
  // -20000 reads about -0.61 and binds with a negative range.
  if (!(std::fabs(best_value) > 0.5)) return false;
  const char *name = name_pool_get(capture->watches[best].name);
  if (!name) return false;
  float sign = best_value < 0.0 ? -1.0f : 1.0f;
  // The chosen handle moves into the binding; the others are released.
  axis_release(binding->axis);
  binding->key_name = nullptr;
  binding->key_code = -1;
  binding->axis_name = name;
  binding->axis = capture->watches[best].handle;
  binding->range_start = sign * kCaptureRangeNear;
  binding->range_end = sign * kCaptureRangeFar;
  capture->watches[best].handle = nullptr;
  capture_end(capture, debug_level);
  return true;
}

// ---------------------------------------------------------------------------
// Chase camera.

void chase_direction(const BikeFramePose &pose, const ChaseParams &params, double out[3]) {
  out[1] = 0.0;
  if (!params.riding) {
    out[0] = std::sin(params.angle);
    out[2] = std::cos(params.angle);
    return;
  }
  // Heading: the frame's forward axis (its -z axis in the world).
  double fx = -pose.rotation[2], fz = -pose.rotation[8];
  double flen = std::sqrt(fx * fx + fz * fz);
  if (flen > 1e-9) {
    fx /= flen;
    fz /= flen;
  } else {
    fx = 0.0; // pointing straight up or down: any horizontal heading will do
    fz = -1.0;
  }
  double hx = fx, hz = fz;
  if (!params.rigid) {
    double vx = pose.velocity[0], vz = pose.velocity[2];
    double v2 = vx * vx + vz * vz;
    double speed = std::sqrt(v2);
    // A squared speed of 900 is speed 30, and from there the velocity alone sets the heading. From
    // 10 to 30 the heading blends toward the velocity with t = (speed - 10) * 0.05, so speed 20
    // gives halfway.
    if (v2 >= 900.0) {
      hx = vx / speed;
      hz = vz / speed;
    } else if (speed > 1e-9) {
      double t = clamp01((speed - 10.0) * 0.05);
      hx = fx + (vx / speed - fx) * t;
      hz = fz + (vz / speed - fz) * t;
    }
    double hlen = std::sqrt(hx * hx + hz * hz);
    if (hlen > 1e-9) {
      hx /= hlen;
      hz /= hlen;
    } else { // riding exactly backwards at the blend's midpoint
      hx = fx;
      hz = fz;
    }
  }
  // The result points from the bike back to the camera, opposite the heading.
  out[0] = -hx;
  out[2] = -hz;
}

ChaseCamera chase_camera_place(const BikeFramePose &pose, const ChaseParams &params) {
  ChaseCamera cam{};
  const double *r = pose.rotation;
  for (int i = 0; i < 3; i++) {
    cam.look_at[i] = pose.position[i] + r[3 * i] * params.center[0] + r[3 * i + 1] * params.center[1] +
                     r[3 * i + 2] * params.center[2];
  }
  double d[3];
  chase_direction(pose, params, d);
  cam.eye[0] = cam.look_at[0] + d[0] * params.distance;
  cam.eye[2] = cam.look_at[2] + d[2] * params.distance;
  double ground =
      params.ground_height ? params.ground_height(params.ground_context, cam.eye[0], cam.eye[2]) : 0.0;
  // The eye stays at least 5 above the ground under it. Without a ground function the ground
  // counts as 0.
  cam.eye[1] = std::max(ground + 5.0, cam.look_at[1] + params.height);
  cam.up[0] = 0.0;
  cam.up[1] = 1.0;
  cam.up[2] = 0.0;
  return cam;
}

// ---------------------------------------------------------------------------
// Screenshots and video frames.

int screenshot_next_number(const char *const *names, int count) {
  static const char kPrefix[] = "screenshot";
  const size_t prefix_len = sizeof kPrefix - 1;
  long long highest = 0;
  // With count >= 0 that many entries are taken and null ones skipped; otherwise the walk ends at
  // the first null or empty name.
  for (int i = 0; names && (count >= 0 ? i < count : names[i] && names[i][0]); i++) {
    if (!names[i]) continue;
    const char *name = names[i];
    if (std::strncmp(name, kPrefix, prefix_len) != 0) continue;
    const char *p = name + prefix_len;
    // Digits straight after the prefix only: a sign or blank is not a number
    // of ours, and "screenshot-1" must not read as a huge one.
    if (!std::isdigit(static_cast<unsigned char>(*p))) continue;
    long long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); p++)
      n = std::min<long long>(n * 10 + (*p - '0'), kScreenshotNumberMax);
    highest = std::max(highest, n);
  }
  return int(std::min<long long>(highest + 1, kScreenshotNumberMax));
}

bool video_frame_write(FILE *out, const uint8_t *bottom_up_rgb, int width, int height) {
  if (!out || !bottom_up_rgb || width <= 0 || height <= 0) return false;
  if (std::fprintf(out, "P6\n%d %d\n255\n", width, height) < 0) return false;
  size_t row = size_t(width) * 3;
  // The input's first row is the bottom of the picture, while PPM runs top to bottom, so the rows
  // are written from last to first.
  for (int y = height - 1; y >= 0; y--) {
    if (std::fwrite(bottom_up_rgb + size_t(y) * row, 1, row, out) != row) return false;
  }
  return std::fflush(out) == 0;
}
