// State histories and the interpolation between two packed states.
#include "race/history.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMask = kHistoryLength - 1;

int at(int index) {
  return index & kMask;
}

// Raw field interpolated in its own units, floored and kept in range. The
// small bias keeps a field that does not move exactly where it was (a
// fraction times its scale may land a hair below the whole number).
uint32_t lerp_raw(uint32_t a, uint32_t b, double t, int bytes) {
  const double m = double((uint64_t(1) << (8 * bytes)) - 1);
  const double v = std::floor(double(a) + (double(b) - double(a)) * t + 1e-7);
  return uint32_t(std::clamp(v, 0.0, m));
}

void lerp_field(const PackedState &a, const PackedState &b, double t, PackedState *out, int offset,
                int bytes) {
  state_set_field(out->b, offset, bytes,
                  lerp_raw(state_field(a.b, offset, bytes), state_field(b.b, offset, bytes), t, bytes));
}

void lerp_quat(const PackedState &a, const PackedState &b, double t, PackedState *out, int offset) {
  double qa[4], qb[4];
  for (int k = 0; k < 4; k++) {
    qa[k] = 2 * state_fraction(a.b, offset + 2 * k, 2) - 1;
    qb[k] = 2 * state_fraction(b.b, offset + 2 * k, 2) - 1;
  }
  const double d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
  if (d < 0)
    for (double &v : qa)
      v = -v;
  const double u = std::min(t, 1.0);
  double q[4], n = 0;
  for (int k = 0; k < 4; k++) {
    q[k] = qa[k] + (qb[k] - qa[k]) * u;
    n += q[k] * q[k];
  }
  n = std::sqrt(n);
  for (int k = 0; k < 4; k++)
    state_set_fraction(out->b, offset + 2 * k, 2, n > 1e-12 ? (q[k] / n + 1) / 2 : (k == 0 ? 1.0 : 0.5));
}

void lerp_wheel(const PackedState &a, const PackedState &b, double t, PackedState *out, int offset) {
  double fa = a.b[offset] / 255.0, fb = b.b[offset] / 255.0;
  // Across the top of the turn: forward through 0 rather than back round.
  if (fb < fa - 0.125)
    fa -= 1;
  else if (fb > fa + 0.875)
    fb -= 1;
  double v = fa + (fb - fa) * t;
  if (v < 0) v += 1;
  out->b[offset] = uint8_t(std::clamp(std::floor(std::clamp(v, 0.0, 1.0) * 255 + 1e-7), 0.0, 255.0));
}

uint8_t lerp_drive(uint8_t a, uint8_t b, double t) {
  const int low_a = a & 15, low_b = b & 15;
  const int gear_a = low_a & kDriveGearMask, gear_b = low_b & kDriveGearMask;
  // A fall, a remount or the foot going down is not something in between:
  // the earlier state holds until the later one is shown.
  if (gear_a == kDriveCrashed || gear_b == kDriveCrashed || (low_a & kDriveDabBit) != (low_b & kDriveDabBit))
    return a;
  const int gear =
      std::clamp(int(gear_a + t * (gear_b - gear_a)), std::min(gear_a, gear_b), std::max(gear_a, gear_b));
  return uint8_t((a & 0xf0) | (low_a & kDriveDabBit) | gear);
}

} // namespace

void history_reset(StateHistory *h) {
  std::fill(h->frames, h->frames + kHistoryLength, -1);
  std::fill(h->states, h->states + kHistoryLength, PackedState{});
  h->newest = 0;
  h->pending = 0;
}

bool history_store(StateHistory *h, const PackedState &state, int frame) {
  if (frame < 0) return false;
  // Entries later than the new one, counted back from the newest.
  int later = 0;
  while (later < kHistoryLength) {
    const int f = h->frames[at(h->newest - later)];
    if (f < 0 || f <= frame) break;
    later++;
  }
  if (later < kHistoryLength && h->frames[at(h->newest - later)] == frame) return false;
  if (later == kHistoryLength) return false; // older than everything a full ring holds
  const int top = at(h->newest + 1);
  for (int i = 0; i < later; i++) {
    h->frames[at(top - i)] = h->frames[at(h->newest - i)];
    h->states[at(top - i)] = h->states[at(h->newest - i)];
  }
  h->frames[at(top - later)] = frame;
  h->states[at(top - later)] = state;
  h->newest = top;
  h->pending = std::min(h->pending + 1, kHistoryLength);
  return true;
}

const PackedState *history_entry(const StateHistory *h, int back, int *frame) {
  if (back < 0 || back >= kHistoryLength) return nullptr;
  const int i = at(h->newest - back);
  if (h->frames[i] < 0) return nullptr;
  if (frame) *frame = h->frames[i];
  return &h->states[i];
}

void history_cut_after(StateHistory *h, int frame) {
  int dropped = 0;
  while (dropped < kHistoryLength && h->frames[at(h->newest)] > frame) {
    h->frames[at(h->newest)] = -1;
    h->newest = at(h->newest - 1);
    dropped++;
  }
  h->pending = std::max(0, h->pending - dropped);
}

bool history_pick(const StateHistory *h, int frame, int version, HistoryPick *out) {
  frame = std::max(frame, 0);
  // Stored entries from the newest back: n of them.
  int n = 0;
  while (n < kHistoryLength && h->frames[at(h->newest - n)] >= 0)
    n++;
  if (n == 0) return false;
  // Back-index of the newest entry before the frame.
  int before = -1;
  for (int k = 0; k < n; k++)
    if (h->frames[at(h->newest - k)] < frame) {
      before = k;
      break;
    }
  int e, g; // back-indices of the earlier and the later state
  if (before < 0) {
    e = n - 1; // every stored frame is at or after the wanted one
    g = n - 2;
  } else if (before == 0) {
    e = 1; // every stored frame is before it: the newest two
    g = 0;
  } else {
    e = before;
    g = before - 1;
  }
  if (n < 2 || g < 0 || e >= n) {
    const int k = std::min(std::max(e, 0), n - 1);
    out->show = out->earlier = out->later = h->states[at(h->newest - k)];
    out->earlier_frame = out->later_frame = h->frames[at(h->newest - k)];
    out->frames = 1;
    return true;
  }
  const int fe = h->frames[at(h->newest - e)], fg = h->frames[at(h->newest - g)];
  out->earlier = h->states[at(h->newest - e)];
  out->later = h->states[at(h->newest - g)];
  out->earlier_frame = fe;
  out->later_frame = fg;
  if (fe < fg && fe < frame) {
    out->frames = fg - fe;
    if (frame == fg || version == 4) {
      out->show = frame == fg ? out->later : out->earlier;
    } else {
      const double t = double(std::min<long long>(frame, (long long)fg + kExtrapolateLimit) - fe) / (fg - fe);
      state_interpolate(out->earlier, out->later, t, &out->show);
    }
  } else {
    out->show = out->later = out->earlier;
    out->later_frame = fe;
    out->frames = 1;
  }
  return true;
}

void state_interpolate(const PackedState &a, const PackedState &b, double t, PackedState *out) {
  *out = a;
  for (int offset : {kStateX, kStateY, kStateZ})
    lerp_field(a, b, t, out, offset, 3);
  for (int offset : {kStateSteer, kStateSwingarm, kStateFork})
    lerp_field(a, b, t, out, offset, 1);
  for (int k = 0; k < 3; k++)
    lerp_field(a, b, t, out, kStateRiderOffset + 2 * k, 2);
  lerp_field(a, b, t, out, kStateEngine, 2);
  lerp_quat(a, b, t, out, kStateOrientation);
  lerp_quat(a, b, t, out, kStateRiderOrientation);
  lerp_wheel(a, b, t, out, kStateFrontWheel);
  lerp_wheel(a, b, t, out, kStateRearWheel);
  out->b[kStateDrive] = lerp_drive(a.b[kStateDrive], b.b[kStateDrive], t);
}
