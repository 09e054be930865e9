// Contacts between shapes: sphere pairs, a wheel against a sphere, a bike's
// parts against a foreign shape, the scenery round a bike, and bike against
// bike with the knock-down guard rules.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_internal.h"
#include "core/log.h"
#include "track/scenery.h"
#include "track/terrain.h"

using namespace bike_detail;

namespace {

// A wheel against any shape acts as one ball of the tyre's tube radius.
constexpr double kWheelFriction = 1, kWheelStiffness = 25000, kWheelDamping = 2500;
constexpr double kDirectForceLimit = 1000; // lbf, one direct sphere-pair force

// One side of a pair test: a body (nullptr = static) with either a shape's
// spheres placed by a pose, or a wheel ring.
struct Geom {
  dBodyID body = nullptr;
  const Shape *shape = nullptr;
  V3 pos;
  double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool wheel = false;
  V3 axle = {1, 0, 0};
  double ring_radius = 0, ring_ball_radius = 0;
  double bound = 0;  // bounding radius round pos
  unsigned part = 0; // the bike's part mask, 0 for a foreign shape
};

struct Ball {
  V3 c;
  double r, friction, stiffness, damping;
};

V3 place(const Geom &g, const float *c) {
  const V3 p = {c[0], c[1], c[2]};
  return g.pos + V3{g.R[0] * p.x + g.R[1] * p.y + g.R[2] * p.z, g.R[3] * p.x + g.R[4] * p.y + g.R[5] * p.z,
                    g.R[6] * p.x + g.R[7] * p.y + g.R[8] * p.z};
}

Ball shape_ball(const Geom &g, const ShapeSphere &s) {
  // The two values after the friction are the sphere's contact stiffness
  // and damping.
  return Ball{place(g, s.centre), s.radius, s.friction, s.extra[0], s.extra[1]};
}

V3 ring_point(const Geom &g, V3 toward) {
  V3 d = toward - g.pos;
  d = d - g.axle * dot(g.axle, d);
  const double l = len(d);
  if (!(l > 1e-12)) {
    // On the axle: every ring point is as near; take one perpendicular to it.
    d = cross(g.axle, v3(0, 1, 0));
    if (len2(d) < 1e-12) d = cross(g.axle, v3(1, 0, 0));
  }
  return g.pos + d * (g.ring_radius / len(d));
}

Ball wheel_ball(const Geom &g, V3 toward) {
  return Ball{ring_point(g, toward), g.ring_ball_radius, kWheelFriction, kWheelStiffness, kWheelDamping};
}

Geom body_geom(dBodyID body) {
  Geom g;
  g.body = body;
  g.pos = body_pos(body);
  const dReal *R = dBodyGetRotation(body);
  const double rows[9] = {R[0], R[1], R[2], R[4], R[5], R[6], R[8], R[9], R[10]};
  for (int i = 0; i < 9; i++)
    g.R[i] = rows[i];
  return g;
}

double part_bound(const Bike *bike, int part) {
  if (part == kBikeFrontWheel || part == kBikeRearWheel) {
    const WheelContact &w = bike->wheel[part == kBikeFrontWheel ? 0 : 1];
    return w.ring_radius + w.ring_ball_radius;
  }
  return bike->assets.shapes[part].bound_radius;
}

// Whether a part's bounding sphere reaches a sphere round centre.
bool part_near(const Bike *bike, int part, V3 centre, double radius) {
  if (!bike->assets.has_shape[part]) return false;
  const double reach = part_bound(bike, part) + radius;
  return len2(body_pos(bike->body[part]) - centre) < reach * reach;
}

// The geometry of one of a bike's parts; false when it takes part in no
// shape contact (no shape loaded).
bool part_geom(const Bike *bike, int part, Geom *g) {
  if (!bike->assets.has_shape[part]) return false;
  *g = body_geom(bike->body[part]);
  g->part = bike_part_mask(part);
  if (part == kBikeFrontWheel || part == kBikeRearWheel) {
    const WheelContact &w = bike->wheel[part == kBikeFrontWheel ? 0 : 1];
    g->wheel = true;
    g->axle = body_axis(bike->body[part], 0);
    g->ring_radius = w.ring_radius;
    g->ring_ball_radius = w.ring_ball_radius;
    g->bound = w.ring_radius + w.ring_ball_radius;
  } else {
    g->shape = &bike->assets.shapes[part];
    g->bound = g->shape->bound_radius;
  }
  return true;
}

Geom foreign_geom(const ContactShape &s) {
  Geom g;
  g.body = s.body;
  g.pos = v3(s.position);
  for (int i = 0; i < 9; i++)
    g.R[i] = s.rotation[i];
  if (s.wheel) {
    g.wheel = true;
    g.axle = v3(s.axle);
    const double l = len(g.axle);
    g.axle = l > 0 ? g.axle * (1.0 / l) : v3(1, 0, 0);
    g.ring_radius = s.ring_radius;
    g.ring_ball_radius = s.ring_ball_radius;
    g.bound = s.ring_radius + s.ring_ball_radius;
  } else {
    g.shape = s.shape;
    g.bound = s.shape ? s.shape->bound_radius : 0;
  }
  return g;
}

bool enabled(dBodyID b) {
  return b && dBodyIsEnabled(b);
}

// Spheres a (on body 1) and b (on body 2 or static): touching when their
// centres are closer than the sum of their radii.
bool sphere_pair_contact(BikeWorld *world, dBodyID b1, dBodyID b2, const Ball &a, const Ball &b,
                         ContactStyle style) {
  const V3 d = b.c - a.c;
  const double D2 = len2(d), reach = a.r + b.r;
  if (!(D2 < reach * reach)) return false;
  const double D = std::sqrt(D2);
  // Coincident centres have no direction between them: push along +y.
  const V3 n = D > 1e-9 ? d * (1.0 / D) : v3(0, 1, 0);
  const double depth = reach - D;
  const V3 pos = a.c + n * (a.r - depth / 2);
  const double mu = std::fmin(a.friction, b.friction);
  const double k = std::fmin(a.stiffness, b.stiffness), c = std::fmin(a.damping, b.damping);
  if (style == kContactJoint) {
    // A contact joint pushes its first body along its normal: away from b.
    make_contact(world, b1, b2, pos, -n, depth, mu, k, c);
  } else if (style == kContactForce) {
    const V3 v1 = b1 ? body_point_vel(b1, pos) : V3{}, v2 = b2 ? body_point_vel(b2, pos) : V3{};
    const double X = clampd(k * depth + c * dot(v1 - v2, n), -kDirectForceLimit, kDirectForceLimit);
    if (enabled(b2)) add_force_at(b2, n * X, pos);
    if (enabled(b1)) add_force_at(b1, n * -X, pos);
  }
  return true;
}

// Every touching ball pair of x (body 1) and y (body 2); true when any touched.
// A bounding radius widened past the rounding of a shape's (kept in float):
// a ball farther than this from a part's centre cannot touch any of its
// balls.
double safe_bound(double bound) {
  return bound * (1 + 1e-5) + 1e-6;
}

// Most shapes have at most this many balls: their places are listed once.
constexpr int kMaxPlaced = 64;

// The world centres of a shape's balls, placed on first use and kept for
// every part tested against the same shape (the same sums each time, so
// the same numbers).
struct PlacedBalls {
  const Geom *geom = nullptr;
  bool done = false;
  double c[kMaxPlaced][3];

  // False when the shape has too many balls to list.
  bool ready() {
    if (done) return true;
    if (geom->wheel || !geom->shape || geom->shape->spheres.size() > size_t(kMaxPlaced)) return false;
    for (size_t k = 0; k < geom->shape->spheres.size(); k++)
      store(place(*geom, geom->shape->spheres[k].centre), c[k]);
    done = true;
    return true;
  }
};

bool geom_pair(BikeWorld *world, const Geom &x, const Geom &y, ContactStyle style,
               PlacedBalls *x_balls = nullptr, PlacedBalls *y_balls = nullptr) {
  const double reach = x.bound + y.bound;
  if (!(len2(y.pos - x.pos) < reach * reach)) return false;
  bool touched = false;
  if (x.wheel && y.wheel) {
    // Each ring's point nearest the other, refined once.
    V3 px = ring_point(x, y.pos);
    const V3 py = ring_point(y, px);
    px = ring_point(x, py);
    const Ball bx = {px, x.ring_ball_radius, kWheelFriction, kWheelStiffness, kWheelDamping};
    const Ball by = {py, y.ring_ball_radius, kWheelFriction, kWheelStiffness, kWheelDamping};
    return sphere_pair_contact(world, x.body, y.body, bx, by, style);
  }
  if (x.wheel) {
    const double xb = safe_bound(x.bound);
    const bool pre = y_balls && y_balls->ready();
    for (size_t k = 0; k < y.shape->spheres.size(); k++) {
      const ShapeSphere &s = y.shape->spheres[k];
      const Ball by =
          pre ? Ball{v3(y_balls->c[k]), s.radius, s.friction, s.extra[0], s.extra[1]} : shape_ball(y, s);
      // Out of reach of the whole wheel: no need for its ring point.
      const double r = by.r + xb;
      if (!(len2(by.c - x.pos) < r * r)) continue;
      touched |= sphere_pair_contact(world, x.body, y.body, wheel_ball(x, by.c), by, style);
    }
    return touched;
  }
  // y's balls placed once, leaving out those out of reach of all of x's.
  struct Placed {
    double c[3];
    int index;
  };
  Placed placed[kMaxPlaced];
  int count = 0;
  const bool listed = !y.wheel && y.shape->spheres.size() <= size_t(kMaxPlaced);
  if (listed) {
    const double xb = safe_bound(x.bound);
    const bool pre = y_balls && y_balls->ready();
    for (size_t k = 0; k < y.shape->spheres.size(); k++) {
      const ShapeSphere &t = y.shape->spheres[k];
      const V3 c = pre ? v3(y_balls->c[k]) : place(y, t.centre);
      const double r = t.radius + xb;
      if (!(len2(c - x.pos) < r * r)) continue;
      Placed &p = placed[count++];
      store(c, p.c);
      p.index = int(k);
    }
    if (count == 0) return false;
  }
  const bool x_pre = x_balls && x_balls->ready();
  for (size_t i = 0; i < x.shape->spheres.size(); i++) {
    const ShapeSphere &s = x.shape->spheres[i];
    const Ball bx =
        x_pre ? Ball{v3(x_balls->c[i]), s.radius, s.friction, s.extra[0], s.extra[1]} : shape_ball(x, s);
    const double r = bx.r + y.bound;
    if (!(len2(bx.c - y.pos) < r * r)) continue;
    if (y.wheel) {
      touched |= sphere_pair_contact(world, x.body, y.body, bx, wheel_ball(y, bx.c), style);
    } else if (listed) {
      for (int k = 0; k < count; k++) {
        const ShapeSphere &t = y.shape->spheres[size_t(placed[k].index)];
        // The pair test's own distance check, first: most pairs stop here.
        const V3 c = v3(placed[k].c);
        const double touch = bx.r + double(t.radius);
        if (!(len2(c - bx.c) < touch * touch)) continue;
        const Ball by = {c, t.radius, t.friction, t.extra[0], t.extra[1]};
        touched |= sphere_pair_contact(world, x.body, y.body, bx, by, style);
      }
    } else {
      for (const ShapeSphere &t : y.shape->spheres)
        touched |= sphere_pair_contact(world, x.body, y.body, bx, shape_ball(y, t), style);
    }
  }
  return touched;
}

// A bike's bounding sphere over all its parts, measured afresh.
__attribute__((noinline)) void measure_bound(Bike *bike, V3 f) {
  double r = 0;
  for (int p = 0; p < kBikeBodyCount; p++) {
    double part;
    if (p == kBikeFrontWheel || p == kBikeRearWheel) {
      const WheelContact &w = bike->wheel[p == kBikeFrontWheel ? 0 : 1];
      part = w.ring_radius + w.ring_ball_radius;
    } else {
      part = bike->assets.has_shape[p] ? bike->assets.shapes[p].bound_radius : 0;
    }
    r = std::fmax(r, len(body_pos(bike->body[p]) - f) + part);
  }
  bike->bound_frame = bike->world->race_frame;
  store(f, bike->bound_centre);
  bike->bound_radius = r;
}

} // namespace

// Cached for the tick: the scenery and every pair test of the tick ask for
// it, and nearly all of them stop there.
void bike_detail::bike_bounding_sphere(Bike *bike, V3 *centre, double *radius) {
  const dReal *f = dBodyGetPosition(bike->body[kBikeFrame]);
  if (!(bike->bound_frame == bike->world->race_frame && f[0] == bike->bound_centre[0] &&
        f[1] == bike->bound_centre[1] && f[2] == bike->bound_centre[2]))
    measure_bound(bike, v3(f));
  *centre = v3(f);
  *radius = bike->bound_radius;
}

namespace {

// One bike's parts, their geometry and placed balls worked out on first use
// and kept while the bike is tested against several shapes (the parts of
// another bike): nothing moves between those tests.
struct PartCache {
  bool tried[kBikeBodyCount] = {};
  bool ok[kBikeBodyCount] = {};
  Geom geom[kBikeBodyCount];
  PlacedBalls balls[kBikeBodyCount];
};

unsigned parts_vs_shape(Bike *bike, const ContactShape &other, ContactStyle style, unsigned silent_parts,
                        PartCache *cache) {
  const Geom y = foreign_geom(other);
  if (!y.wheel && (!y.shape || y.shape->spheres.empty())) return 0;
  static const int order[] = {kBikeFrontWheel, kBikeRearWheel, kBikeFrame, kBikeForkUpper,
                              kBikeForkLower,  kBikeSwingarm,  kBikeRider};
  unsigned mask = 0;
  PlacedBalls y_balls;
  y_balls.geom = &y;
  for (int part : order) {
    if (!part_near(bike, part, y.pos, y.bound)) continue;
    Geom own;
    const Geom *x = &own;
    PlacedBalls *x_balls = nullptr;
    if (cache) {
      if (!cache->tried[part]) {
        cache->tried[part] = true;
        cache->ok[part] = part_geom(bike, part, &cache->geom[part]);
        cache->balls[part].geom = &cache->geom[part];
      }
      if (!cache->ok[part]) continue;
      x = &cache->geom[part];
      x_balls = &cache->balls[part];
    } else if (!part_geom(bike, part, &own)) {
      continue;
    }
    const ContactStyle s = (x->part & silent_parts) ? kContactNone : style;
    if (geom_pair(bike->world, *x, y, s, x_balls, &y_balls)) mask |= x->part;
  }
  return mask;
}

} // namespace

unsigned bike_parts_vs_shape(Bike *bike, const ContactShape &other, ContactStyle style,
                             unsigned silent_parts) {
  return parts_vs_shape(bike, other, style, silent_parts, nullptr);
}

void bike_detail::rider_self_contacts(Bike *bike) {
  Geom rider, other;
  if (!part_geom(bike, kBikeRider, &rider)) return;
  for (int part : {kBikeFrame, kBikeForkUpper}) {
    if (part_geom(bike, part, &other)) geom_pair(bike->world, rider, other, kContactJoint);
  }
}

// ---------------------------------------------------------------------------
// Scenery
// ---------------------------------------------------------------------------

namespace {

bool statue_object(void *context, int i, SceneryObject *out) {
  const Scenery *s = static_cast<const Scenery *>(context);
  if (i < 0 || size_t(i) >= s->statues.size()) return false;
  const Statue &statue = s->statues[size_t(i)];
  if (!statue.shape) return false;
  out->shape = &*statue.shape;
  out->position[0] = statue.x;
  out->position[1] = statue.y;
  out->position[2] = statue.z;
  // The statue keeps its axes as rows; the contacts place spheres with
  // world = R * p, the transpose.
  statue_body_rotation(statue, out->rotation);
  return true;
}

} // namespace

void bike_scenery_attach(BikeScenery *out, const Scenery *scenery) {
  *out = BikeScenery{};
  if (!scenery) return;
  out->cells = scenery->statue_grid;
  out->object = statue_object;
  out->context = const_cast<Scenery *>(scenery);
}

void bike_scenery_contacts(Bike *bike) {
  BikeWorld *w = bike->world;
  const BikeScenery &sc = w->scenery;
  if (!sc.cells || !sc.object || !w->terrain || !(w->terrain->extent > 0) || bike->presence <= 0) return;
  const V3 f = body_pos(bike->body[kBikeFrame]);
  if (!finite(f)) return;
  const double E = w->terrain->extent;
  const int c0 = statue_grid_cell(float(f.x - 6), float(E)), c1 = statue_grid_cell(float(f.x + 6), float(E));
  const int r0 = statue_grid_cell(float(f.z - 6), float(E)), r1 = statue_grid_cell(float(f.z + 6), float(E));

  // Merge the cells' sorted lists, dropping repeats, without allocating.
  const std::vector<int> *lists[kSceneryGridSide * kSceneryGridSide];
  size_t cursor[kSceneryGridSide * kSceneryGridSide];
  int count = 0;
  for (int r = r0; r <= r1; r++)
    for (int c = c0; c <= c1; c++) {
      const std::vector<int> &list = sc.cells[r * kSceneryGridSide + c];
      if (!list.empty()) {
        lists[count] = &list;
        cursor[count++] = 0;
      }
    }
  int last = -1;
  dBodyID rider = bike->body[kBikeRider];
  V3 centre;
  double radius;
  bike_bounding_sphere(bike, &centre, &radius);
  const bool cull = std::isfinite(radius); // a part gone bad: every part tests for itself
  for (;;) {
    int best = -1;
    for (int i = 0; i < count; i++) {
      if (cursor[i] < lists[i]->size() && (best < 0 || (*lists[i])[cursor[i]] < (*lists[best])[cursor[best]]))
        best = i;
    }
    if (best < 0) break;
    const int id = (*lists[best])[cursor[best]++];
    if (id == last) continue;
    last = id;
    SceneryObject obj;
    if (!sc.object(sc.context, id, &obj) || !obj.shape) continue;
    // An object whose sphere misses the bike's touches none of its parts
    // (each part's sphere lies inside the bike's); most objects of the
    // cells round a bike stop here. Widened past rounding, so that nothing
    // the part tests would find is left out.
    const double reach = safe_bound(radius + obj.shape->bound_radius);
    if (cull && !(len2(v3(obj.position) - centre) < reach * reach)) continue;
    ContactShape shape;
    shape.shape = obj.shape;
    for (int k = 0; k < 3; k++)
      shape.position[k] = obj.position[k];
    for (int k = 0; k < 9; k++)
      shape.rotation[k] = obj.rotation[k];
    const unsigned mask = bike_parts_vs_shape(bike, shape);
    // Hitting a statue with the body at speed: the rider crashes.
    if ((mask & kPartRider) && bike->crash_timer == 0 && len2(body_vel(rider)) > 400) bike_crash(bike);
  }
}

// ---------------------------------------------------------------------------
// Bike against bike
// ---------------------------------------------------------------------------

namespace {
__attribute__((noinline)) void bike_pair_contacts(Bike *a, Bike *b, bool network, V3 cb, double rb);
}

void bike_bike_contacts(Bike *a, Bike *b, bool network) {
  if (!a || !b || a == b || a->presence <= 0 || b->presence <= 0) return;
  V3 ca, cb;
  double ra, rb;
  bike_bounding_sphere(a, &ca, &ra);
  bike_bounding_sphere(b, &cb, &rb);
  if (!(len2(cb - ca) < (ra + rb) * (ra + rb))) return; // also refuses non-finite states
  bike_pair_contacts(a, b, network, cb, rb);
}

namespace {

// Two bikes whose bounding spheres overlap.
void bike_pair_contacts(Bike *a, Bike *b, bool network, V3 cb, double rb) {
  if (!bike_state_finite(a) || !bike_state_finite(b)) return;
  BikeWorld *w = a->world;

  const int frame = w->race_frame;
  // A bike already in contact this tick gets direct forces, so that one
  // bike pressed by several does not stack joints against each other.
  const ContactStyle style = (a->last_bike_contact_frame == frame || b->last_bike_contact_frame == frame)
                                 ? kContactForce
                                 : kContactJoint;
  static const int order[] = {kBikeFrontWheel, kBikeRearWheel, kBikeFrame, kBikeForkUpper,
                              kBikeForkLower,  kBikeSwingarm,  kBikeRider};
  const unsigned a_back = kPartRearWheel | kPartFrame | kPartSwingarm | kPartRider;
  const unsigned b_front = kPartFrontWheel | kPartForkUpper | kPartForkLower;
  unsigned U = 0, V = 0;
  PartCache b_parts;
  for (int part : order) {
    Geom g;
    if (!part_near(a, part, cb, rb) || !part_geom(a, part, &g)) continue;
    ContactShape s;
    s.body = g.body;
    store(g.pos, s.position);
    for (int k = 0; k < 9; k++)
      s.rotation[k] = g.R[k];
    if (g.wheel) {
      s.wheel = true;
      store(g.axle, s.axle);
      s.ring_radius = g.ring_radius;
      s.ring_ball_radius = g.ring_ball_radius;
    } else {
      s.shape = g.shape;
    }
    // Online, the local bike's back end does not act on a remote bike's
    // front end (the remote rider's own machine decides those hits).
    const unsigned silent = (network && (g.part & a_back)) ? b_front : 0;
    const unsigned mask = parts_vs_shape(b, s, style, silent, &b_parts);
    U |= mask;
    if (mask) V |= g.part;
  }
  if (U == 0) return;

  const unsigned front = kPartFrontWheel | kPartForkLower;
  const double sa = len(body_vel(a->body[kBikeFrame])), sb = len(body_vel(b->body[kBikeFrame]));
  if ((V & front) && (U & front)) {
    if (sa <= 10) a->crash_guard = std::fmax(a->crash_guard, 192.0f);
    if (sb <= 10) b->crash_guard = std::fmax(b->crash_guard, 192.0f);
  } else if ((V & front) && b->crash_timer == 0 && sb >= 5) {
    if (sa <= 10) a->crash_guard = std::fmax(a->crash_guard, 256.0f);
  } else if ((U & front) && a->crash_timer == 0 && sa >= 5) {
    if (sb <= 10) b->crash_guard = std::fmax(b->crash_guard, 256.0f);
  }

  for (Bike *bike : {a, b}) {
    bike->last_bike_contact_frame = frame;
    if (bike->first_bike_contact_frame == -1) bike->first_bike_contact_frame = frame;
    for (int &line : bike->autopilot_picked_lines)
      line = 0;
  }
}

} // namespace
