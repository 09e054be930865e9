// The cameras that feed the world view: the ride view from the rider's head,
// trackside cameras that turn toward the viewed rider (or by hand), the free
// camera, and the roost particles that the frame draws as sprites.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/world.h"
#include "track/gates.h"

namespace {

// The single trackside state handed out by trackside_state and read and written by trackside_step,
// trackside_view_draw and the keyframe functions, so the shown camera, the free camera and the key
// path persist between frames.
TracksideState g_side;

constexpr float kPi = 3.14159265358979f;

// Brings an angle into [-pi, pi] by whole turns, one turn per loop pass; e.g. 4 becomes 4 - 2pi,
// about -2.283.
float wrap(float a) {
  while (a > kPi)
    a -= 2 * kPi;
  while (a < -kPi)
    a += 2 * kPi;
  return a;
}

// True only for strictly opposite signs; a zero on either side counts as agreeing.
bool opposite(float a, float b) {
  return (a > 0 && b < 0) || (a < 0 && b > 0);
}

// Motion state of one roost particle; item i always drives sprite i of the scenery, so the pool
// index is also the sprite index.
struct Particle {
  float position[3], velocity[3];
  RoostType type;
  int next; // list link, -1 = end
};

// Free and active particles form two singly linked lists threaded through the same items by next.
// Both heads start at -1, so nothing can spawn until particles_reset has filled the free list.
struct ParticlePool {
  Particle items[kParticleSprites];
  int free_head = -1, active_head = -1, active = 0;
};
ParticlePool g_pool;

} // namespace

// Columns of the result are right (-cos Y, 0, sin Y), up, and backward (-sin Y cos P, -sin P, -cos
// Y cos P); e.g. Y = P = 0 gives diag(-1, 1, -1), looking along +z with right pointing to -x.
void camera_matrix(float Y, float P, float R[9]) {
  const float cy = std::cos(Y), sy = std::sin(Y), cp = std::cos(P), sp = std::sin(P);
  const float out[9] = {-cy, -sp * sy, -sy * cp, 0, cp, -sp, sy, -sp * cy, -cp * cy};
  std::copy(out, out + 9, R);
}

void camera_look_at(const double eye[3], const double target[3], float R[9]) {
  // The backward axis b points from the target to the eye; coincident points fall back to b = (0,
  // 0, 1), a camera looking along -z.
  double b[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
  double bl = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (bl < 1e-9) b[0] = 0, b[1] = 0, b[2] = 1, bl = 1;
  for (double &v : b)
    v /= bl;
  // right = up x backward, up' = backward x right
  double r[3] = {b[2], 0, -b[0]};
  double rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
  if (rl < 1e-9) r[0] = 1, r[2] = 0, rl = 1; // looking straight down or up
  r[0] /= rl, r[2] /= rl;
  // u = b x r completes a right-handed basis; b and r are unit and perpendicular, so u is unit
  // without normalising.
  const double u[3] = {b[1] * r[2] - b[2] * r[1], b[2] * r[0] - b[0] * r[2], b[0] * r[1] - b[1] * r[0]};
  // Stored by rows so that r, u and b become the columns, as the world view expects.
  const float out[9] = {float(r[0]), float(u[0]), float(b[0]), float(r[1]), float(u[1]),
                        float(b[1]), float(r[2]), float(u[2]), float(b[2])};
  std::copy(out, out + 9, R);
}

void ride_view_draw(RaceSession *s, int slot) {
  // A slot out of range or without a bike draws nothing.
  if (slot < 0 || slot >= kRaceSlots || !s->slots[slot].bike) return;
  const WorldSettings &ws = world_settings();
  dBodyID body = s->slots[slot].bike->body[kBikeRider];
  // ODE returns the rotation as a 3x4 row-major matrix, hence the stride of 4 below.
  const dReal *p = dBodyGetPosition(body), *M = dBodyGetRotation(body), *v = dBodyGetLinearVel(body);
  const float h = std::clamp(ws.first_person_height, 0.0f, 1.0f);
  // Eye offset in the rider body's own frame, moved linearly by first_person_height from (0, 0.5,
  // -0.4) to (0, 1.058383, -1.1933695); e.g. h = 0.5 gives (0, 0.7791915, -0.79668475).
  const float E[3] = {0, 0.5f + h * (1.058383f - 0.5f), -0.4f + h * (-1.1933695f + 0.4f)};
  float eye[3], R[9];
  for (int r = 0; r < 3; r++) {
    // The body rotation carries the offset into world coordinates, and the camera basis is the
    // body's own axes.
    eye[r] = float(p[r] + M[r * 4] * E[0] + M[r * 4 + 1] * E[1] + M[r * 4 + 2] * E[2]);
    for (int c = 0; c < 3; c++)
      R[r * 3 + c] = float(M[r * 4 + c]);
  }
  // Printed before the angle tilt: race time in seconds, the eye, then the right column (R[0],
  // R[3], R[6]) and the backward column (R[2], R[5], R[8]).
  if (ws.print_orientation)
    std::printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", s->race_frame * sim_step,
                eye[0], eye[1], eye[2], R[0], R[3], R[6], R[2], R[5], R[8]);
  // Rotates the up and backward columns together about the right column by first_person_angle, row
  // by row, so the basis stays orthonormal.
  const float a = ws.first_person_angle * kPi / 180.0f, ca = std::cos(a), sa = std::sin(a);
  for (int r = 0; r < 3; r++) {
    const float c1 = R[r * 3 + 1], c2 = R[r * 3 + 2];
    R[r * 3 + 1] = c1 * ca - c2 * sa;
    R[r * 3 + 2] = c1 * sa + c2 * ca;
  }
  // The viewer moves with the rider body, so its velocity is the body's.
  ViewState &view = view_state();
  for (int k = 0; k < 3; k++)
    view.velocity[k] = float(v[k]);
  world_draw(s, eye, R, ws.fov, slot);
}

// ---------------------------------------------------------------------------
// Trackside cameras.

TracksideState &trackside_state() {
  return g_side;
}

// Moves only the position; yaw, pitch, rates and fov stay as they are.
void trackside_place_free_camera(const double position[3]) {
  g_side.free_camera.x = float(position[0]);
  g_side.free_camera.y = float(position[1]);
  g_side.free_camera.z = float(position[2]);
}

// Sets yaw_rate and pitch_rate toward wanted rates, then integrates one sim_step into yaw and
// pitch. By hand, controls[0] asks for up to 3pi/8 rad/s of yaw and controls[4] up to pi/4 rad/s
// of pitch; tracking, the wanted rate is the target's angular speed round the camera plus a
// correction for the aiming error.
void camera_aim(TrackCamera *cam, const float controls[9], const float target[3], const float velocity[3],
                bool snap, bool tracking) {
  const float dt = float(sim_step);
  float want_yaw, want_pitch;
  float base_yaw = cam->yaw, base_pitch = cam->pitch;
  if (!tracking) {
    want_yaw = controls[0] * 3 * kPi / 8;
    want_pitch = controls[4] * kPi / 4;
  } else {
    const float d[3] = {target[0] - cam->x, target[1] - cam->y, target[2] - cam->z};
    // e is where the target will be one step later at its velocity, so th2 - th is the heading
    // change per step.
    const float e[3] = {d[0] + velocity[0] * dt, d[1] + velocity[1] * dt, d[2] + velocity[2] * dt};
    const float th = std::atan2(d[0], d[2]), th2 = std::atan2(e[0], e[2]);
    // The target's heading rate in rad/s, capped at one turn per second either way.
    float w = std::clamp(wrap(th2 - th) / dt, -2 * kPi, 2 * kPi);
    // Heading error; when snapping it is zero because the base angle is moved onto the target
    // below.
    const float err = wrap(th - (snap ? th : cam->yaw));
    // When the target's motion and the error pull opposite ways the feed-forward is dropped, so
    // the camera closes the error instead of being carried further from it.
    if (opposite(w, err)) w = 0;
    // The error, capped at a quarter turn, is corrected at a gain of 1 per second.
    want_yaw = w + std::clamp(err, -kPi / 2, kPi / 2);
    // Elevations stay within [-pi/2, pi/2] because the second atan2 argument is never negative, so
    // they need no wrap.
    const float ph = std::atan2(d[1], std::hypot(d[0], d[2])), ph2 = std::atan2(e[1], std::hypot(e[0], e[2]));
    float wp = std::clamp((ph2 - ph) / dt, -2 * kPi, 2 * kPi);
    const float ep = ph - (snap ? ph : cam->pitch);
    if (opposite(wp, ep)) wp = 0;
    // The pitch error is corrected at a gain of pi/4 per second.
    want_pitch = wp + ep * kPi / 4;
    // Snap: rates jump to the wanted ones and the base angles onto the target, so this step ends
    // aimed at it.
    if (snap) {
      cam->yaw_rate = want_yaw, cam->pitch_rate = want_pitch;
      base_yaw = th, base_pitch = ph;
    }
    if (cam->autofov_size > 0) {
      const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // Full angle in degrees that autofov_size subtends at the target's distance; e.g. size 10 at
      // 100 ft gives 2 atan(0.1), about 11.42 degrees.
      const float F = 2 * std::atan2(cam->autofov_size, dist) * 180 / kPi;
      if (snap) {
        cam->fov = F;
      } else {
        // Outside a snap the fov closes on F by (2|delta| + 1) degrees per second and never passes
        // it; e.g. 30 degrees away it moves at 61 degrees per second.
        const float delta = cam->fov - F, J = (2 * std::fabs(delta) + 1) * dt;
        cam->fov = delta >= 0 ? F + std::max(delta - J, 0.0f) : F + std::min(delta + J, 0.0f);
      }
    }
  }
  // The rates move toward the wanted ones by at most pi * dt per step.
  auto approach = [dt](float rate, float wanted) {
    const float diff = rate - wanted, limit = kPi * dt;
    // Within the limit the rate lands exactly on the wanted one; beyond it the rate stops one
    // limit short.
    return wanted + (diff > limit ? diff - limit : diff < -limit ? diff + limit : 0.0f);
  };
  cam->yaw_rate = approach(cam->yaw_rate, want_yaw);
  cam->pitch_rate = approach(cam->pitch_rate, want_pitch);
  cam->yaw = wrap(base_yaw + cam->yaw_rate * dt);
  // Yaw wraps round, while pitch stops at straight up or straight down.
  cam->pitch = std::clamp(base_pitch + cam->pitch_rate * dt, -kPi / 2, kPi / 2);
}

// Run once per step: toggles automatic switching, picks the camera, aims it at the focused bike,
// then flies the free camera.
void trackside_step(RaceSession *s, const float controls[9], bool paused) {
  const float dab = controls[6];
  // Only the rising edge through 0.5 toggles, so holding dab flips the mode once.
  if (dab >= 0.5f && g_side.previous_dab < 0.5f) g_side.auto_camera = !g_side.auto_camera;
  g_side.previous_dab = dab;
  const int focus = s->focus;
  // A focus outside the slots, or an empty slot, leaves no bike, and the target stays at the
  // origin.
  Bike *bike = focus >= 0 && focus < kRaceSlots ? s->slots[focus].bike : nullptr;
  bool snap = false;
  std::vector<TrackCamera> &cams = s->scenery.cameras;
  if (g_side.auto_camera && bike) {
    int c = gate_sequence_entry(&s->gates, bike->gates_passed);
    if (c >= 0) {
      // The lap flag is stripped so the entries of every lap map onto the same gate camera table.
      c %= kLapEntryFlag;
      const int cam = c < kGateCameraEntries ? s->scenery.gate_camera[c] : -1;
      // Switching happens only while a trackside camera is already shown; the free camera (-1) is
      // never left automatically.
      if (cam >= 0 && g_side.camera_index != -1 && cam != g_side.camera_index) {
        g_side.camera_index = cam;
        snap = true;
      }
    }
  }
  float target[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
  if (bike) {
    const dReal *p = dBodyGetPosition(bike->body[kBikeFrame]), *v = dBodyGetLinearVel(bike->body[kBikeFrame]);
    for (int k = 0; k < 3; k++) {
      target[k] = float(p[k]);
      // While paused the velocity is zeroed, so tracking aims at the bike without leading it.
      velocity[k] = paused ? 0.0f : float(v[k]);
    }
  }
  // An index past the scenery's cameras falls back to the free camera, and then snap is not passed
  // on.
  const bool index_ok = g_side.camera_index >= 0 && g_side.camera_index < int(cams.size());
  TrackCamera *cam = index_ok ? &cams[size_t(g_side.camera_index)] : &g_side.free_camera;
  // Tracking is on exactly when automatic switching is; otherwise the shown camera turns by hand.
  camera_aim(cam, controls, target, velocity, index_ok && snap, g_side.auto_camera);

  // Free camera travel along its view.
  const float dt = float(sim_step);
  float &speed = g_side.free_camera_speed;
  // Controls 1 and 2 accelerate at 80 ft/s² toward +100 or -100 ft/s while a 60 ft/s² drag always
  // pulls toward 0, so holding one gives a net 20 ft/s², and the drag stops at zero instead of
  // overshooting.
  if (controls[1] > 0.5f) speed = std::min(speed + 80 * dt, 100.0f);
  if (controls[2] > 0.5f) speed = std::max(speed - 80 * dt, -100.0f);
  speed = speed > 0 ? std::max(speed - 60 * dt, 0.0f) : std::min(speed + 60 * dt, 0.0f);
  TrackCamera &fc = g_side.free_camera;
  // The free camera flies along its own view direction, the one camera_matrix gives, whichever
  // camera is shown.
  if (std::fabs(speed) > 0.0001f) {
    fc.x += speed * dt * std::sin(fc.yaw) * std::cos(fc.pitch);
    fc.y += speed * dt * std::sin(fc.pitch);
    fc.z += speed * dt * std::cos(fc.yaw) * std::cos(fc.pitch);
    // Once a track is loaded the free camera stays at least 2 ft above the averaged terrain
    // height.
    if (s->track_loaded) fc.y = std::max(fc.y, terrain_average_height(s->terrain.get(), fc.x, fc.z, 10) + 2);
  }
  // The free camera's fov follows the global setting every step.
  fc.fov = world_settings().fov;
}

// Stores the free camera's position, its yaw and pitch as a quaternion, and the given fov rather
// than the camera's own.
void keyframe_add(int race_frame, float fov) {
  const TrackCamera &c = g_side.free_camera;
  CameraKey key{};
  key.position[0] = c.x, key.position[1] = c.y, key.position[2] = c.z;
  const float cy = std::cos(c.yaw / 2), sy = std::sin(c.yaw / 2), cp = std::cos(c.pitch / 2),
              sp = std::sin(c.pitch / 2);
  // This is q_yaw (Y about y) times q_pitch (P about x) written out; keyframe_camera turns it back
  // into camera_matrix's form.
  key.rotation[0] = cy * sp;
  key.rotation[1] = sy * cp;
  key.rotation[2] = -sy * sp;
  key.rotation[3] = cy * cp;
  key.fov = fov;
  key.time = race_frame;
  // upper_bound puts the key after existing keys of the same time, so keys stay sorted with ties
  // in insertion order.
  auto at = std::upper_bound(g_side.keys.begin(), g_side.keys.end(), race_frame,
                             [](int t, const CameraKey &k) { return t < k.time; });
  g_side.keys.insert(at, key);
}

void keyframe_delete(int race_frame) {
  if (g_side.keys.size() < 2) {
    g_side.keys.clear();
    return;
  }
  auto later = std::find_if(g_side.keys.begin(), g_side.keys.end(),
                            [race_frame](const CameraKey &k) { return k.time > race_frame; });
  // e.g. keys at 0, 100, 200: frame 50 removes 100, frame 150 removes 200, and frame 250 also
  // removes 200.
  g_side.keys.erase(later != g_side.keys.end() ? later : g_side.keys.end() - 1);
}

void keyframes_clear() {
  g_side.keys.clear();
}

bool keyframe_camera(int frame, float position[3], float R[9], float *fov) {
  const std::vector<CameraKey> &keys = g_side.keys;
  if (keys.empty()) return false;
  // next ends as the index of the first key later than frame.
  size_t next = 0;
  while (next < keys.size() && keys[next].time <= frame)
    next++;
  CameraKey k;
  // Before the first key, or at or after the last, the camera holds that end key.
  if (next == 0 || next == keys.size()) {
    k = keys[next == 0 ? 0 : keys.size() - 1];
  } else {
    const CameraKey &a = keys[next - 1], &b = keys[next];
    // e.g. keys at 100 and 200 with frame 150 give g = 0.5.
    const float g =
        b.time == a.time ? 0.0f : std::clamp(float(frame - a.time) / float(b.time - a.time), 0.0f, 1.0f);
    const float d = a.rotation[0] * b.rotation[0] + a.rotation[1] * b.rotation[1] +
                    a.rotation[2] * b.rotation[2] + a.rotation[3] * b.rotation[3];
    // q and -q are the same rotation; flipping a when the dot is negative makes the blend take the
    // shorter way round.
    const float sign = d < 0 ? -1.0f : 1.0f;
    float len = 0;
    for (int i = 0; i < 4; i++) {
      k.rotation[i] = sign * a.rotation[i] + g * (b.rotation[i] - sign * a.rotation[i]);
      len += k.rotation[i] * k.rotation[i];
    }
    // Normalised linear blend of the quaternions; a zero length is left undivided.
    len = len > 0 ? std::sqrt(len) : 1.0f;
    for (float &q : k.rotation)
      q /= len;
    for (int i = 0; i < 3; i++)
      k.position[i] = a.position[i] + g * (b.position[i] - a.position[i]);
    k.fov = a.fov + g * (b.fov - a.fov);
  }
  const float x = k.rotation[0], y = k.rotation[1], z = k.rotation[2], w = k.rotation[3];
  // The quaternion's rotation with its first and third rows negated: the
  // free camera's matrix for the same yaw and pitch.
  const float M[9] = {-(1 - 2 * (y * y + z * z)), -2 * (x * y - z * w),    -2 * (x * z + y * w),
                      2 * (x * y + z * w),        1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                      -2 * (x * z - y * w),       -2 * (y * z + x * w),    -(1 - 2 * (x * x + y * y))};
  std::copy(M, M + 9, R);
  std::copy(k.position, k.position + 3, position);
  *fov = k.fov;
  return true;
}

void trackside_view_draw(RaceSession *s) {
  ViewState &view = view_state();
  float key_pos[3], key_R[9], key_fov;
  // With keycam on and at least one key, the key path replaces the chosen camera entirely.
  if (g_side.keycam && keyframe_camera(s->race_frame, key_pos, key_R, &key_fov)) {
    // The view is tied to no moving body, so the viewer velocity is zero.
    view.velocity[0] = view.velocity[1] = view.velocity[2] = 0;
    world_draw(s, key_pos, key_R, key_fov, -1);
    return;
  }
  std::vector<TrackCamera> &cams = s->scenery.cameras;
  const bool index_ok = g_side.camera_index >= 0 && g_side.camera_index < int(cams.size());
  const TrackCamera &cam = index_ok ? cams[size_t(g_side.camera_index)] : g_side.free_camera;
  float R[9];
  camera_matrix(cam.yaw, cam.pitch, R);
  view.velocity[0] = view.velocity[1] = view.velocity[2] = 0;
  const float pos[3] = {cam.x, cam.y, cam.z};
  // A camera fov of 0 or less uses the global fov; no rider is seen from inside.
  world_draw(s, pos, R, cam.fov > 0 ? cam.fov : world_settings().fov, -1);
}

// ---------------------------------------------------------------------------
// Roost particles.

void particles_reset(Scenery *) {
  // Rebuilds the free list as 0, 1, 2 and so on in order, and forgets active particles without
  // touching their sprites.
  g_pool.free_head = -1;
  g_pool.active_head = -1;
  g_pool.active = 0;
  for (int i = kParticleSprites - 1; i >= 0; i--) {
    g_pool.items[i].next = g_pool.free_head;
    g_pool.free_head = i;
  }
}

bool particle_spawn(Scenery *sc, const float position[3], const float velocity[3], const RoostType &type) {
  // Particle i writes sprite i, so spawning needs the first kParticleSprites sprites to exist; an
  // empty free list also refuses.
  if (g_pool.free_head < 0 || int(sc->sprites.size()) < kParticleSprites) return false;
  const int i = g_pool.free_head;
  Particle &p = g_pool.items[i];
  g_pool.free_head = p.next;
  for (int k = 0; k < 3; k++) {
    p.position[k] = position[k];
    p.velocity[k] = velocity[k];
  }
  p.type = type;
  Sprite &sp = sc->sprites[size_t(i)];
  sp.x = position[0], sp.y = position[1], sp.z = position[2];
  sp.height = type.size;
  sp.texture = type.texture;
  sp.colour[0] = type.r, sp.colour[1] = type.g, sp.colour[2] = type.b, sp.colour[3] = type.a;
  // New particles go to the head of the active list.
  p.next = g_pool.active_head;
  g_pool.active_head = i;
  g_pool.active++;
  return true;
}

void particles_step(Scenery *sc, const Terrain *t) {
  // Without the particle sprites nothing moves.
  if (int(sc->sprites.size()) < kParticleSprites) return;
  const float dt = float(sim_step);
  // link points at whichever next field holds the current index, so a landed particle can be
  // unlinked in place.
  int *link = &g_pool.active_head;
  while (*link >= 0) {
    const int i = *link;
    Particle &p = g_pool.items[i];
    for (int k = 0; k < 3; k++)
      p.position[k] += p.velocity[k] * dt;
    // Explicit steps: position first with the old velocity, then drag removes the fraction dt *
    // drag of the velocity, then gravity of 32 ft/s² acts.
    const float q = dt * p.type.drag;
    for (float &v : p.velocity)
      v -= v * q;
    p.velocity[1] -= 32 * dt;
    Sprite &sp = sc->sprites[size_t(i)];
    sp.x = p.position[0], sp.y = p.position[1], sp.z = p.position[2];
    sp.height += dt * p.type.grow;
    // Fades are signed per-step changes to each colour byte, clamped to 0..255.
    const int8_t fade[4] = {p.type.fade_r, p.type.fade_g, p.type.fade_b, p.type.fade_a};
    for (int k = 0; k < 4; k++)
      sp.colour[k] = uint8_t(std::clamp(int(sp.colour[k]) + fade[k], 0, 255));
    // A particle lands only while falling and only when the terrain has heights.
    if (p.velocity[1] < 0 && t && t->heights &&
        terrain_height(t, p.position[0], p.position[2]) > p.position[1]) {
      // Texture 0 hides the sprite, because world_sort_sprites skips such sprites.
      sp.texture = 0;
      *link = p.next;
      p.next = g_pool.free_head;
      g_pool.free_head = i;
      g_pool.active--;
      continue;
    }
    // Only a kept particle advances link; after an unlink, link already holds the following one.
    link = &p.next;
  }
}

int particles_active() {
  return g_pool.active;
}
