// A robot's route: the cursor that runs ahead of the bike, picking the next
// recorded line for the coming section and joining it smoothly onto the
// route, and the coast-down after the finish.
#include <algorithm>
#include <cmath>

#include "autopilot/robot_internal.h"
#include "core/log.h"

namespace {

constexpr double kAdvanceRadius = 60.0;      // feet (x-z): the cursor runs this far ahead
constexpr double kStuckAdvanceRadius = 30.0; // feet while recovering
constexpr double kAdvanceHold = 4.0;         // feet: nearer than this the cursor always moves on
constexpr double kSamePoint = 1.0;           // feet: points this close give no direction
constexpr int kPlanAhead = 10;               // points: plan when the cursor is this near the end
constexpr int kPlanSections = 8;             // sections the look-ahead chain covers
constexpr int kKeepBehind = 30;              // route points kept behind the cursor
constexpr int kJoinPoints = 5;               // points before the end that the joint may reshape
constexpr double kStartLeave = 10.0;         // feet: the first section starts this far along its line
constexpr int kStartStuckOff = 30 * 128;     // race clock (30 s) of the first section's last advance
constexpr double kSharedEnd = 3.0;           // feet: lines ending this close count as picked too

double dist_xz(double ax, double az, double bx, double bz) {
  return std::hypot(ax - bx, az - bz);
}

double dist3(const LinePoint &a, const double b[3]) {
  return std::sqrt((a.x - b[0]) * (a.x - b[0]) + (a.y - b[1]) * (a.y - b[1]) + (a.z - b[2]) * (a.z - b[2]));
}

double dist3(const LinePoint &a, const LinePoint &b) {
  const double p[3] = {b.x, b.y, b.z};
  return dist3(a, p);
}

// How well a line joins the end of the route (0..10).
double join_match(const RobotState &r, const LineSlot &line, const RideFrame &f) {
  if (line.points.empty()) return 0.0;
  const size_t n = r.route.size();
  if (n < 3) {
    const double c = std::clamp((100.0 - dist3(line.points[0], f.pos)) / 96.0, 0.0, 1.0);
    return 10.0 * c * c * c;
  }
  if (line.points.size() < 2) return 0.0;
  double ex, ez;
  line_circle_centre(r.route[n - 3], r.route[n - 2], r.route[n - 1], &ex, &ez);
  const LinePoint &last = r.route[n - 1];
  const double d0 = dist_xz(ex, ez, line.points[0].x, line.points[0].z);
  const double d1 = dist_xz(ex, ez, line.points[1].x, line.points[1].z);
  const double R = dist_xz(ex, ez, last.x, last.z);
  const double a =
      std::clamp((15.0 + std::fabs(line.points[0].speed) - std::fabs(last.speed)) / 5.0, 0.0, 1.0);
  const double b = std::clamp((5.0 - std::fabs(R - d0)) * 2.0 / 7.0, 0.0, 1.0);
  const double e = std::clamp((3.0 - std::fabs(d1 - d0)) / 2.0, 0.0, 1.0);
  const double be = b * e;
  return a * be * be * be;
}

// The lead over the second rider (steps) when this robot leads, else 0.
int lead_steps(const RaceSession *s, int slot) {
  if (s->standings_count < 2 || s->standings[0].slot != slot) return 0;
  const int second = s->standings[1].slot;
  if (second < 0 || second >= kRaceSlots || !s->slots[second].bike) return 0;
  const Bike *other = s->slots[second].bike;
  const int gate = other->gates_passed - 1;
  const int theirs = race_pass_frame(other, gate), mine = race_pass_frame(s->slots[slot].bike, gate);
  if (theirs < 0 || mine < 0 || theirs - mine <= 0) return 0;
  return theirs - mine;
}

// Replaces the points strictly between J and K by a cubic Hermite curve from
// the point at J (or the bike, when J is 0) to the point at K.
void smooth_joint(RobotState *r, int J, int K, const RideFrame &f) {
  std::vector<LinePoint> &route = r->route;
  if (K - J < 2 || K >= int(route.size()) || route[size_t(J)].speed < 0 || route[size_t(K)].speed < 0) return;
  const double span = double(K - J);
  double P0[3], T0[3], P1[3], T1[3];
  const LinePoint &pj = route[size_t(J)], &pk = route[size_t(K)];
  const LinePoint &pk1 = route[size_t(std::min(K + 1, int(route.size()) - 1))];
  const double pjv[3] = {pj.x, pj.y, pj.z}, pkv[3] = {pk.x, pk.y, pk.z}, pk1v[3] = {pk1.x, pk1.y, pk1.z};
  for (int k = 0; k < 3; k++) {
    P1[k] = pkv[k];
    T1[k] = (pk1v[k] - pkv[k]) * span;
    if (J == 0) {
      P0[k] = f.pos[k];
      T0[k] = 7.5 * double(K) * f.forward[k];
    } else {
      const LinePoint &pb = route[size_t(J - 1)];
      const double pbv[3] = {pb.x, pb.y, pb.z};
      P0[k] = pjv[k];
      T0[k] = (pjv[k] - pbv[k]) * span;
    }
  }
  for (int i = J + 1; i < K; i++) {
    const double s = double(i - J) / span, s2 = s * s, s3 = s2 * s;
    double out[3];
    for (int k = 0; k < 3; k++)
      out[k] = P0[k] + T0[k] * s + (3 * (P1[k] - P0[k]) - 2 * T0[k] - T1[k]) * s2 +
               (2 * (P0[k] - P1[k]) + T0[k] + T1[k]) * s3;
    LinePoint &p = route[size_t(i)];
    p.x = float(out[0]);
    p.y = float(out[1]);
    p.z = float(out[2]);
    p.speed = std::min(p.speed, float(pj.speed + s * (pk.speed - pj.speed)));
    p.lean = float(pj.lean + s * (pk.lean - pj.lean));
  }
}

} // namespace

void robot_advance_cursor(RobotState *r, const RideFrame &f, int now) {
  if (r->cursor >= int(r->route.size())) return;
  const LinePoint &P = r->route[size_t(r->cursor)];
  const double d = dist_xz(f.pos[0], f.pos[2], P.x, P.z);
  if (d >= (r->stuck == kStuckCountdown ? kStuckAdvanceRadius : kAdvanceRadius)) return;
  if (d > kAdvanceHold && r->cursor > 0) {
    // Not while the point lies behind a bike heading away from it.
    const LinePoint &prev = r->route[size_t(r->cursor - 1)];
    const double dx = P.x - prev.x, dz = P.z - prev.z;
    if (std::hypot(dx, dz) > kSamePoint && f.forward[0] * dx + f.forward[2] * dz < 0) return;
  }
  r->cursor++;
  r->last_advance = now;
  r->stuck = std::max(0, r->stuck - 1);
  if (r->cursor >= int(r->route.size())) {
    r->route.clear();
    r->cursor = 0;
  }
}

bool robot_needs_plan(const RobotState &r) {
  return r.route.empty() || r.cursor >= int(r.route.size()) - kPlanAhead;
}

RobotPlan robot_plan(AutoPilot *ap, RaceSession *s, int slot, const RideFrame &f) {
  RobotState &r = ap->robot[slot];
  Bike *bike = s->slots[slot].bike;
  const LineTable &t = ap->table;
  const int row = line_row_of_section(&t, r.next_section);
  if (row < 0 || line_row_used(&t, row) == 0) return RobotPlan::kNoLine;

  const AutoPilotPersonality &who = autopilot_personality(s->slots[slot].personality);
  const int now = s->race_frame;
  const double lead = lead_steps(s, slot) * sim_step;
  const int mode = who.lead_threshold >= lead ? who.mode_near : who.mode_far;

  int64_t chain[kLineSlots];
  line_chain_costs(&t, r.next_section, kPlanSections, mode, chain);
  const LineRow &lines = t.rows[size_t(row)];
  int64_t best = kChainNoPath;
  for (int i = 0; i < kLineSlots; i++)
    if (!lines.slot[i].points.empty()) best = std::min(best, chain[i]);
  const int planned = mode < kLineSkills ? line_plan(&ap->plans, &t, mode, r.next_section) : 0;
  const double plan_weight = std::clamp((now * sim_step - 40.0) * 0.05, 0.0, 1.0);

  int pick = 0;
  double pick_total = 0, pick_quality = 0, pick_match = 0;
  for (int i = 0; i < kLineSlots; i++) {
    const LineSlot &line = lines.slot[i];
    if (line.points.empty()) continue;
    double quality = chain[i] < 1 ? 1.0 : double(best) / double(chain[i]);
    if (planned != 0 && line.id == planned) quality += plan_weight * (1.0 - quality);
    if (row == 0) quality = 0.2 * quality + 0.8;
    const double match = join_match(r, line, f);
    const double fresh = std::clamp((now - line.last_picked) * sim_step / 3.0, 0.0, 1.0);
    const double total = match + fresh * quality;
    if (total > pick_total) {
      pick_total = total;
      pick = i;
      pick_quality = quality;
      pick_match = match;
    }
  }
  LineRow &row_lines = ap->table.rows[size_t(row)];
  LineSlot &picked = row_lines.slot[pick];
  if (ap->debug >= 1)
    log_print("auto pilot: picking %d score = %f match = %f last_picked = %f\n", pick, pick_quality,
              pick_match, (now - picked.last_picked) * sim_step);
  if (picked.points.empty()) return RobotPlan::kNoLine;
  const LinePoint end = picked.points.back();
  for (LineSlot &other : row_lines.slot)
    if (&other == &picked || (!other.points.empty() && dist3(other.points.back(), end) <= kSharedEnd))
      other.last_picked = now;

  const bool first_section = r.next_section == 0;
  bike->autopilot_picked_lines[r.next_section % 4] = picked.id;
  r.next_section++;
  robot_append(&r, picked.points, f);
  if (first_section) {
    // A line from the gate was ridden from one slot; robots in the slots
    // beside it ride it shifted by the way they stand from its start, the
    // shift fading out along the section, so that the field does not close
    // in on a few lines straight off the gate.
    const LinePoint start = picked.points.front();
    const double dx = f.pos[0] - start.x, dz = f.pos[2] - start.z;
    std::vector<double> along(r.route.size(), 0.0);
    for (size_t i = 1; i < along.size(); i++)
      along[i] = along[i - 1] + dist_xz(r.route[i - 1].x, r.route[i - 1].z, r.route[i].x, r.route[i].z);
    const double length = along.empty() ? 0.0 : along.back();
    for (size_t i = 0; i < along.size() && length > 0; i++) {
      const double w = 1.0 - along[i] / length;
      r.route[i].x += float(dx * w);
      r.route[i].z += float(dz * w);
    }
    // The race starts some way along its first line, with no stuck
    // detection until well after the gate drop.
    r.cursor = int(r.route.size()) - 1;
    for (int i = 0; i < int(r.route.size()); i++)
      if (dist3(r.route[size_t(i)], r.route[0]) > kStartLeave) {
        r.cursor = i;
        break;
      }
    r.last_advance = kStartStuckOff;
  }
  return RobotPlan::kPlanned;
}

void robot_append(RobotState *r, const std::vector<LinePoint> &points, const RideFrame &f) {
  std::vector<LinePoint> &route = r->route;
  if (r->cursor > kKeepBehind) {
    route.erase(route.begin(), route.begin() + (r->cursor - kKeepBehind));
    r->cursor = kKeepBehind;
  }
  if (route.empty() && !points.empty()) route.assign(kJoinPoints, points[0]);
  const int J = std::max(int(route.size()) - kJoinPoints, r->cursor);
  const int K = int(route.size());
  route.insert(route.end(), points.begin(), points.end());
  smooth_joint(r, J, K, f);
}

void robot_coast_down(RobotState *r, double progress) {
  const int end = int(r->route.size()) - 1;
  const int from = int(std::ceil(progress));
  // Nothing left to slow down over (a progress at the route's end would
  // divide by zero).
  if (end - progress <= 0) return;
  for (int j = std::max(0, from); j <= end; j++)
    r->route[size_t(j)].speed *= float(0.25 + 0.75 * (end - j) / (end - progress));
}
