// Hand-built meshes for the data tool's models.
#include "mesh_build.h"

#include <array>
#include <map>

#include <algorithm>
#include <cmath>

double dot(Vec3d a, Vec3d b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3d cross(Vec3d a, Vec3d b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double length(Vec3d a) {
  return std::sqrt(dot(a, a));
}

// Returns a unit vector, but a vector shorter than 1e-12 comes back as straight up (0, 1, 0), so a
// degenerate normal still yields a usable direction instead of dividing by almost zero.
Vec3d normalised(Vec3d a) {
  const double l = length(a);
  return l > 1e-12 ? a * (1.0 / l) : v3(0, 1, 0);
}

Vec3d lerp(Vec3d a, Vec3d b, double t) {
  return a + (b - a) * t;
}

// Only the first bone slot is set; every other slot keeps whatever the Influence type gives by
// default.
Influence influence1(int bone) {
  Influence in;
  in.bone[0] = bone;
  return in;
}

// Blends two bones by t, and t at or past either end collapses to a single bone. For example, t =
// 0.25 gives bone a weight 0.75 and bone b weight 0.25, while t = 1.2 gives bone b alone.
Influence influence2(int a, int b, double t) {
  if (t <= 0.0) return influence1(a);
  if (t >= 1.0) return influence1(b);
  Influence in;
  in.bone[0] = a;
  in.weight[0] = float(1.0 - t);
  in.bone[1] = b;
  in.weight[1] = float(t);
  return in;
}

// The specular strength goes into all three colour channels, so highlights stay grey. Alpha starts
// opaque.
MeshBuilder::MeshBuilder(float shininess, float specular, int bone_count) {
  mesh.shininess = shininess;
  mesh.colour[0] = mesh.colour[1] = mesh.colour[2] = specular;
  mesh.alpha = 1.0f;
  mesh.bone_count = bone_count;
}

// Appends one vertex and returns its index, which is the vertex count minus one: after 9 position
// floats it returns 2. When the mesh has bones, all four slots of the current `influence` member
// are copied, so callers must set `influence` before adding the vertices it should apply to.
uint32_t MeshBuilder::vertex(Vec3d p, Vec3d n, float u, float v) {
  const Vec3d nn = normalised(n);
  const float pos[3] = {float(p.x), float(p.y), float(p.z)};
  const float nor[3] = {float(nn.x), float(nn.y), float(nn.z)};
  mesh.positions.insert(mesh.positions.end(), pos, pos + 3);
  mesh.normals.insert(mesh.normals.end(), nor, nor + 3);
  mesh.uvs.push_back(u);
  mesh.uvs.push_back(v);
  if (mesh.bone_count > 0) {
    for (int s = 0; s < 4; s++) {
      mesh.weights.push_back(influence.weight[s]);
      mesh.bone_indices.push_back(influence.bone[s]);
    }
  }
  return uint32_t(mesh.positions.size() / 3 - 1);
}

namespace {

Vec3d position_of(const Mesh &m, uint32_t i) {
  return {m.positions[i * 3], m.positions[i * 3 + 1], m.positions[i * 3 + 2]};
}

Vec3d normal_of(const Mesh &m, uint32_t i) {
  return {m.normals[i * 3], m.normals[i * 3 + 1], m.normals[i * 3 + 2]};
}

} // namespace

// Skips triangles whose area is almost zero. It then orders the corners so the face normal agrees
// with the sum of the three vertex normals, so callers may pass corners in either winding and the
// vertex normals decide the front side.
void MeshBuilder::triangle(uint32_t a, uint32_t b, uint32_t c) {
  const Vec3d pa = position_of(mesh, a), pb = position_of(mesh, b), pc = position_of(mesh, c);
  const Vec3d face = cross(pb - pa, pc - pa);
  if (length(face) < 1e-10) return; // no area: nothing to see
  const Vec3d n = normal_of(mesh, a) + normal_of(mesh, b) + normal_of(mesh, c);
  if (dot(face, n) < 0) std::swap(b, c);
  mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

// Splits the quad along the a–c diagonal into two triangles.
void MeshBuilder::quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  triangle(a, b, c);
  triangle(a, c, d);
}

// Fans out from the first point, so the outline must be convex. The polygon gets its own vertices,
// all sharing normal n, and `uvs` must hold two floats for each point.
void MeshBuilder::polygon(const std::vector<Vec3d> &points, Vec3d n, const std::vector<float> &uvs) {
  std::vector<uint32_t> idx;
  for (size_t i = 0; i < points.size(); i++)
    idx.push_back(vertex(points[i], n, uvs[i * 2], uvs[i * 2 + 1]));
  for (size_t i = 1; i + 1 < idx.size(); i++)
    triangle(idx[0], idx[i], idx[i + 1]);
}

// h holds half extents along ax, ay and az. Each of the six faces gets four vertices of its own,
// so normals stay flat and edges stay sharp. The whole UV rectangle is mapped onto every face.
void MeshBuilder::box(Vec3d c, Vec3d h, Vec3d ax, Vec3d ay, Vec3d az, const UvRect &r) {
  const Vec3d axes[3] = {ax, ay, az};
  const double half[3] = {h.x, h.y, h.z};
  for (int k = 0; k < 3; k++)
    for (int sign = -1; sign <= 1; sign += 2) {
      const Vec3d n = axes[k] * sign;
      const Vec3d a = axes[(k + 1) % 3] * half[(k + 1) % 3], b = axes[(k + 2) % 3] * half[(k + 2) % 3];
      const Vec3d centre = c + n * half[k];
      const Vec3d corners[4] = {centre - a - b, centre + a - b, centre + a + b, centre - a + b};
      uint32_t id[4];
      const double st[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
      for (int i = 0; i < 4; i++) {
        float u, v;
        uv_at(r, st[i][0], st[i][1], &u, &v);
        id[i] = vertex(corners[i], n, u, v);
      }
      quad(id[0], id[1], id[2], id[3]);
    }
}

// Builds a frame along a→b: the part of `up` along the beam is removed to give the height axis.
// When `up` lies along the beam, a perpendicular is taken from the x axis, or from the y axis if
// the beam is near x. w runs along ax and h along ay.
void MeshBuilder::beam(Vec3d a, Vec3d b, double w, double h, Vec3d up, const UvRect &r) {
  const Vec3d az = normalised(b - a);
  Vec3d ay = up - az * dot(up, az);
  if (length(ay) < 1e-6) ay = std::fabs(az.x) < 0.9 ? cross(az, v3(1, 0, 0)) : cross(az, v3(0, 1, 0));
  ay = normalised(ay);
  const Vec3d ax = cross(ay, az);
  box((a + b) * 0.5, v3(w / 2, h / 2, length(b - a) / 2), ax, ay, az, r);
}

namespace {
// Detail factor shared by every round_count call; RoundDetail scopes change it.
double g_round_detail = 1.0;
} // namespace

// Multiplies the shared detail factor until this object is destroyed, so nested scopes compound:
// 0.5 inside 0.5 gives 0.25 until the inner scope ends.
RoundDetail::RoundDetail(double factor) : saved_(g_round_detail) {
  g_round_detail *= factor;
}
RoundDetail::~RoundDetail() {
  g_round_detail = saved_;
}

// Scales a segment count by the shared detail but never goes below min(n, minimum). For example,
// round_count(16, 3) at detail 0.25 gives max(3, 4) = 4, and at detail 0.1 gives max(3, 2) = 3.
int round_count(int n, int minimum) {
  const int scaled = int(std::lround(n * g_round_detail));
  return std::max(std::min(n, minimum), scaled);
}

// Sweeps an elliptical cross-section along the path, with half-axes radius[i] along the side
// vector and radius[i]·aspect along up. `radius` needs one entry per path point. Each ring has
// sides + 1 vertices so the u seam can run from 0 to 1, and v follows arc length.
void MeshBuilder::tube(const std::vector<Vec3d> &path, const std::vector<double> &radius, int sides,
                       const UvRect &r, Vec3d side_hint, double aspect, bool open_ends) {
  sides = round_count(sides);
  const size_t n = path.size();
  if (n < 2) return;
  std::vector<double> along(n, 0.0);
  for (size_t i = 1; i < n; i++)
    along[i] = along[i - 1] + length(path[i] - path[i - 1]);
  // A path whose points all coincide gets total 1, so the v coordinates stay finite.
  const double total = along[n - 1] > 0 ? along[n - 1] : 1.0;
  std::vector<std::vector<uint32_t>> rings(n);
  std::vector<Vec3d> sides_v(n), ups(n), tangents(n);
  Vec3d prev_side = side_hint;
  for (size_t i = 0; i < n; i++) {
    // The tangent uses both neighbours, falling back to one side at the two ends.
    const Vec3d t = normalised(path[std::min(i + 1, n - 1)] - path[i > 0 ? i - 1 : 0]);
    // Carry the side vector along the path so the tube does not twist.
    Vec3d s = prev_side - t * dot(prev_side, t);
    // Used when the carried side vector lies along the tangent, for example when side_hint is
    // parallel to the first segment.
    if (length(s) < 1e-6) s = std::fabs(t.y) < 0.9 ? cross(v3(0, 1, 0), t) : cross(v3(1, 0, 0), t);
    s = normalised(s);
    prev_side = s;
    const Vec3d up = cross(t, s);
    sides_v[i] = s, ups[i] = up, tangents[i] = t;
    const double rx = radius[i], ry = radius[i] * aspect;
    for (int k = 0; k <= sides; k++) {
      const double a = 2 * M_PI * k / sides;
      const Vec3d off = s * (rx * std::cos(a)) + up * (ry * std::sin(a));
      // The normal divides by the radii, because the gradient of an ellipse points that way. The
      // floor of 1e-6 keeps a zero radius from dividing by zero.
      const Vec3d nor = s * (std::cos(a) / std::max(rx, 1e-6)) + up * (std::sin(a) / std::max(ry, 1e-6));
      float u, v;
      uv_at(r, double(k) / sides, along[i] / total, &u, &v);
      rings[i].push_back(vertex(path[i] + off, nor, u, v));
    }
  }
  for (size_t i = 0; i + 1 < n; i++)
    for (int k = 0; k < sides; k++)
      quad(rings[i][k], rings[i][k + 1], rings[i + 1][k + 1], rings[i + 1][k]);
  if (open_ends) return;
  // Each cap is a fan with its own centre and rim vertices, so the caps get flat normals along the
  // end tangents and a sharp edge against the tube wall.
  for (size_t end : {size_t(0), n - 1}) {
    const Vec3d nor = end == 0 ? tangents[0] * -1.0 : tangents[n - 1];
    float u, v;
    uv_at(r, 0.5, end == 0 ? 0.0 : 1.0, &u, &v);
    const uint32_t centre = vertex(path[end], nor, u, v);
    std::vector<uint32_t> rim;
    const double rx = radius[end], ry = radius[end] * aspect;
    for (int k = 0; k <= sides; k++) {
      const double a = 2 * M_PI * k / sides;
      uv_at(r, 0.5 + 0.5 * std::cos(a), (end == 0 ? 0.0 : 1.0), &u, &v);
      rim.push_back(
          vertex(path[end] + sides_v[end] * (rx * std::cos(a)) + ups[end] * (ry * std::sin(a)), nor, u, v));
    }
    for (int k = 0; k < sides; k++)
      triangle(centre, rim[k], rim[k + 1]);
  }
}

// Each profile pair is (position along x, radius), spun around an axis through `centre` parallel
// to x. u follows the profile's length and v goes around the axis. Repeating a point makes a
// crease.
void MeshBuilder::lathe(Vec3d centre, const std::vector<std::pair<double, double>> &profile, int segments,
                        const UvRect &r) {
  segments = round_count(segments);
  const size_t n = profile.size();
  if (n < 2) return;
  std::vector<double> along(n, 0.0);
  for (size_t i = 1; i < n; i++)
    along[i] = along[i - 1] +
               std::hypot(profile[i].first - profile[i - 1].first, profile[i].second - profile[i - 1].second);
  const double total = along[n - 1] > 0 ? along[n - 1] : 1.0;
  auto same = [&](size_t a, size_t b) {
    return profile[a].first == profile[b].first && profile[a].second == profile[b].second;
  };
  std::vector<std::vector<uint32_t>> rings(n);
  for (size_t i = 0; i < n; i++) {
    // One-sided directions at a doubled point make a sharp corner.
    size_t a = i > 0 && !same(i - 1, i) ? i - 1 : i;
    size_t b = i + 1 < n && !same(i + 1, i) ? i + 1 : i;
    if (a == b) {
      if (i + 1 < n && same(i + 1, i) && i > 0)
        a = i - 1; // first of a pair: look back
      else if (i > 0 && same(i - 1, i) && i + 1 < n)
        b = i + 1; // second of a pair: look ahead
    }
    const double dx = profile[b].first - profile[a].first, dr = profile[b].second - profile[a].second;
    // The profile direction is turned a quarter turn to get the normal. A cylinder stretch (dx =
    // 1, dr = 0) gives (0, 1), which points straight out from the axis.
    const double nx = -dr, nr = dx;
    for (int k = 0; k <= segments; k++) {
      const double ang = 2 * M_PI * k / segments;
      const double c = std::cos(ang), s = std::sin(ang);
      const Vec3d p = centre + v3(profile[i].first, profile[i].second * c, profile[i].second * s);
      const Vec3d nor = v3(nx, nr * c, nr * s);
      float u, v;
      uv_at(r, along[i] / total, double(k) / segments, &u, &v);
      rings[i].push_back(vertex(p, nor, u, v));
    }
  }
  for (size_t i = 0; i + 1 < n; i++) {
    // Two rings at a doubled point coincide, so no band is built between them.
    if (same(i, i + 1)) continue;
    for (int k = 0; k < segments; k++)
      quad(rings[i][k], rings[i + 1][k], rings[i + 1][k + 1], rings[i][k + 1]);
  }
}

namespace {

using P2 = std::pair<double, double>; // (z, y)

// Shoelace area over (z, y). It is positive for counter-clockwise outlines: the unit square (0,0),
// (1,0), (1,1), (0,1) gives +1.
double signed_area(const std::vector<P2> &p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); i++) {
    const P2 &u = p[i], &v = p[(i + 1) % p.size()];
    a += u.first * v.second - v.first * u.second;
  }
  return a / 2;
}

// Positive when o→a→b turns left, meaning counter-clockwise.
double cross2(P2 o, P2 a, P2 b) {
  return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// The test is strict, so points on an edge or corner do not count as inside and do not block an
// ear.
bool inside_triangle(P2 p, P2 a, P2 b, P2 c) {
  return cross2(a, b, p) > 1e-12 && cross2(b, c, p) > 1e-12 && cross2(c, a, p) > 1e-12;
}

// Ear clipping of a counter-clockwise simple polygon: index triples.
std::vector<int> triangulate(const std::vector<P2> &p) {
  // `left` holds the indices still on the outline, and `guard` bounds the work on odd input.
  std::vector<int> left(p.size()), out;
  for (size_t i = 0; i < p.size(); i++)
    left[i] = int(i);
  int guard = 0;
  while (left.size() > 3 && guard++ < 10000) {
    bool clipped = false;
    for (size_t i = 0; i < left.size(); i++) {
      const int a = left[(i + left.size() - 1) % left.size()], b = left[i], c = left[(i + 1) % left.size()];
      // A corner with a non-positive turn is reflex or collinear, so it cannot be an ear tip.
      if (cross2(p[a], p[b], p[c]) <= 1e-12) continue; // reflex or flat
      bool empty = true;
      for (int k : left)
        if (k != a && k != b && k != c && inside_triangle(p[k], p[a], p[b], p[c])) empty = false;
      if (!empty) continue;
      out.insert(out.end(), {a, b, c});
      // Removes the ear tip, then restarts the scan from the start of the shortened outline.
      left.erase(left.begin() + long(i));
      clipped = true;
      break;
    }
    if (!clipped) break; // degenerate outline: leave the rest open
  }
  // The output is flat triples of indices into p. If clipping stopped early with more than three
  // points left, those are not triangulated.
  if (left.size() == 3) out.insert(out.end(), {left[0], left[1], left[2]});
  return out;
}

} // namespace

// Extrudes a (z, y) outline along x from x0 to x1. It builds two flat caps from the inset outline
// plus a rim of quads along each edge. With a bevel, the rim gains chamfers that join the caps.
void MeshBuilder::extrude(const std::vector<std::pair<double, double>> &profile_in, double x0, double x1,
                          const UvRect &side, const UvRect &rim, double bevel) {
  std::vector<P2> p = profile_in;
  if (p.size() < 3) return;
  // Clockwise input is reversed, because triangulate and the outward edge normals both assume
  // counter-clockwise order.
  if (signed_area(p) < 0) std::reverse(p.begin(), p.end());
  const size_t n = p.size();
  double zmin = 1e9, zmax = -1e9, ymin = 1e9, ymax = -1e9;
  for (const P2 &q : p) {
    zmin = std::min(zmin, q.first), zmax = std::max(zmax, q.first);
    ymin = std::min(ymin, q.second), ymax = std::max(ymax, q.second);
  }
  // Outward normal of edge i (from point i to i + 1) in (z, y): the polygon
  // is counter-clockwise, so outward is the edge turned clockwise.
  std::vector<P2> en(n);
  for (size_t i = 0; i < n; i++) {
    const P2 &a = p[i], &b = p[(i + 1) % n];
    const double dz = b.first - a.first, dy = b.second - a.second, l = std::hypot(dz, dy);
    // (dy, −dz) over the edge length: an edge running along +z gives (0, −1), which is outward for
    // the bottom edge of a counter-clockwise outline.
    en[i] = l > 0 ? P2{dy / l, -dz / l} : P2{0, 0};
  }
  // Inset outline for the bevelled side faces (mitred corners).
  std::vector<P2> inset = p;
  if (bevel > 0)
    for (size_t i = 0; i < n; i++) {
      const P2 &n1 = en[(i + n - 1) % n], &n2 = en[i];
      // A mitred offset divides by 1 + n1·n2, so the inset point stays one bevel from both edges.
      // At a right angle d = 1 and the point moves bevel along each normal; on a straight run d =
      // 2 and it moves bevel along the shared normal.
      const double d = 1 + n1.first * n2.first + n1.second * n2.second;
      // Corners whose normals differ by more than about 143° are not moved, since the mitre would
      // reach far past the outline.
      if (d < 0.2) continue;
      inset[i] = {p[i].first - bevel * (n1.first + n2.first) / d,
                  p[i].second - bevel * (n1.second + n2.second) / d};
    }
  const std::vector<int> tris = triangulate(inset);
  const double xs[2] = {x0, x1};
  for (int f = 0; f < 2; f++) {
    const Vec3d nor = v3(f == 0 ? -1 : 1, 0, 0);
    // Index of this cap's first vertex. The triangulation's indices are offset by it, which relies
    // on vertex() appending in order.
    const uint32_t base = uint32_t(mesh.positions.size() / 3);
    for (const P2 &q : inset) {
      double s = zmax > zmin ? (q.first - zmin) / (zmax - zmin) : 0;
      const double t = ymax > ymin ? (ymax - q.second) / (ymax - ymin) : 0;
      // The far cap mirrors u so the texture reads the same way when seen from outside either cap.
      if (f == 1) s = 1 - s;
      float u, v;
      uv_at(side, s, t, &u, &v);
      // Outline coordinates map to the mesh as z = first and y = second.
      vertex(v3(xs[f], q.second, q.first), nor, u, v);
    }
    for (size_t k = 0; k + 2 < tris.size(); k += 3)
      triangle(base + uint32_t(tris[k]), base + uint32_t(tris[k + 1]), base + uint32_t(tris[k + 2]));
  }
  // The rim: smooth across gentle bends, sharp at corners.
  std::vector<double> along(n + 1, 0.0);
  for (size_t i = 0; i < n; i++)
    along[i + 1] =
        along[i] + std::hypot(p[(i + 1) % n].first - p[i].first, p[(i + 1) % n].second - p[i].second);
  const double total = along[n] > 0 ? along[n] : 1.0;
  // When the two edge normals at a vertex are within about 41° of each other (dot product above
  // 0.75), they are averaged for smooth shading; vertex() normalises the result. Otherwise the
  // edge's own normal is used, which gives a crease.
  auto vertex_normal = [&](size_t vtx, size_t edge) {
    const P2 &a = en[(vtx + n - 1) % n], &b = en[vtx % n];
    if (a.first * b.first + a.second * b.second > 0.75)
      return P2{(a.first + b.first) / 2, (a.second + b.second) / 2};
    return en[edge];
  };
  const double xa = bevel > 0 ? x0 + bevel : x0, xb = bevel > 0 ? x1 - bevel : x1;
  for (size_t i = 0; i < n; i++) {
    const size_t j = (i + 1) % n;
    const P2 na = vertex_normal(i, i), nb = vertex_normal(j, i);
    // Columns: inset at x0, full at xa, full at xb, inset at x1.
    struct Col {
      double x;
      bool full;
      double t;
    };
    std::vector<Col> cols;
    if (bevel > 0)
      cols = {{x0, false, 0}, {xa, true, 0.15}, {xb, true, 0.85}, {x1, false, 1}};
    else
      cols = {{x0, true, 0}, {x1, true, 1}};
    std::vector<uint32_t> ca, cb;
    for (const Col &c : cols) {
      const P2 pa = c.full ? p[i] : inset[i], pb = c.full ? p[j] : inset[j];
      Vec3d nva = v3(0, na.second, na.first), nvb = v3(0, nb.second, nb.first);
      if (!c.full) {
        // Inset columns tilt their normals towards −x or +x so the chamfer shades between the rim
        // and the cap.
        nva = normalised(nva + v3(c.x < 0.5 * (x0 + x1) ? -1 : 1, 0, 0));
        nvb = normalised(nvb + v3(c.x < 0.5 * (x0 + x1) ? -1 : 1, 0, 0));
      }
      float u, v;
      uv_at(rim, along[i] / total, c.t, &u, &v);
      ca.push_back(vertex(v3(c.x, pa.second, pa.first), nva, u, v));
      uv_at(rim, along[i + 1] / total, c.t, &u, &v);
      cb.push_back(vertex(v3(c.x, pb.second, pb.first), nvb, u, v));
    }
    for (size_t k = 0; k + 1 < cols.size(); k++)
      quad(ca[k], cb[k], cb[k + 1], ca[k + 1]);
  }
}

// Latitude rings run from the top pole (+r.y) down, each with segments + 1 vertices. Dividing by r
// gives the ellipsoid's true normal. At the poles the quads have coincident corners, and
// triangle() drops the zero-area halves.
void MeshBuilder::ellipsoid(Vec3d c, Vec3d r, int rings, int segments, const UvRect &rect) {
  rings = round_count(rings, 2);
  segments = round_count(segments);
  std::vector<std::vector<uint32_t>> grid(size_t(rings) + 1);
  for (int i = 0; i <= rings; i++) {
    const double lat = M_PI * i / rings; // 0 at the top
    for (int k = 0; k <= segments; k++) {
      const double lon = 2 * M_PI * k / segments;
      const Vec3d unit = v3(std::sin(lat) * std::sin(lon), std::cos(lat), std::sin(lat) * std::cos(lon));
      const Vec3d p = c + v3(unit.x * r.x, unit.y * r.y, unit.z * r.z);
      const Vec3d nor = v3(unit.x / r.x, unit.y / r.y, unit.z / r.z);
      float u, v;
      uv_at(rect, double(k) / segments, double(i) / rings, &u, &v);
      grid[size_t(i)].push_back(vertex(p, nor, u, v));
    }
  }
  for (int i = 0; i < rings; i++)
    for (int k = 0; k < segments; k++)
      quad(grid[size_t(i)][size_t(k)], grid[size_t(i) + 1][size_t(k)], grid[size_t(i) + 1][size_t(k) + 1],
           grid[size_t(i)][size_t(k) + 1]);
}

// Moves every vertex from index `first` to the end. Normals are unchanged, so this only moves
// parts that were built where they belong apart from their position.
void MeshBuilder::translate_from(uint32_t first, Vec3d o) {
  for (size_t i = size_t(first) * 3; i + 2 < mesh.positions.size(); i += 3) {
    mesh.positions[i] += float(o.x);
    mesh.positions[i + 1] += float(o.y);
    mesh.positions[i + 2] += float(o.z);
  }
}

// Builders with no vertices are left out. A mesh with reflective shininess marks the whole model
// as reflective.
Model model_from(const std::string &name, std::vector<MeshBuilder> meshes, int version) {
  Model model;
  model.name = name;
  model.version = version;
  for (MeshBuilder &b : meshes) {
    if (b.mesh.positions.empty()) continue;
    model_mesh_finish(b.mesh);
    if (b.mesh.shininess == kShininessReflective) model.has_reflective = true;
    model.meshes.push_back(std::move(b.mesh));
  }
  return model;
}

namespace {

// The main direction of a normal: its largest component's axis and sign.
int normal_bucket(const float *n) {
  int axis = 0;
  for (int k = 1; k < 3; k++)
    if (std::fabs(n[k]) > std::fabs(n[axis])) axis = k;
  return axis * 2 + (n[axis] < 0 ? 1 : 0);
}

// Simplifies by grid clustering. Vertices in the same cube of side `cell` share one averaged
// position; with cell 0.1, x = 0.03 and x = 0.07 both fall in cube 0 and merge at 0.05. Within a
// cube, vertices stay apart when their UV quarter or normal bucket differs, so seams and creases
// survive.
Mesh mesh_clustered(const Mesh &src, double cell) {
  Mesh out;
  out.bone_count = src.bone_count;
  out.shininess = src.shininess;
  std::copy(src.colour, src.colour + 3, out.colour);
  out.alpha = src.alpha;
  const int nv = src.vertex_count;
  // Positions: one cluster per occupied cube.
  std::map<std::array<int64_t, 3>, int> cube_of;
  std::vector<int> cluster(static_cast<size_t>(nv));
  std::vector<std::array<double, 4>> sums; // x, y, z, count
  for (int v = 0; v < nv; v++) {
    const float *p = &src.positions[size_t(v) * 3];
    const std::array<int64_t, 3> key = {int64_t(std::floor(p[0] / cell)), int64_t(std::floor(p[1] / cell)),
                                        int64_t(std::floor(p[2] / cell))};
    auto [it, added] = cube_of.emplace(key, int(sums.size()));
    if (added) sums.push_back({0, 0, 0, 0});
    std::array<double, 4> &s = sums[size_t(it->second)];
    s[0] += p[0], s[1] += p[1], s[2] += p[2], s[3] += 1;
    cluster[size_t(v)] = it->second;
  }
  // Vertices: per cluster, texture place and normal direction.
  struct Merged {
    double n[3] = {0, 0, 0}, uv[2] = {0, 0};
    int count = 0, first = 0;
  };
  std::map<std::array<int, 4>, int> vertex_of;
  std::vector<Merged> merged;
  std::vector<int> remap(static_cast<size_t>(nv));
  for (int v = 0; v < nv; v++) {
    const float *n = &src.normals[size_t(v) * 3], *uv = &src.uvs[size_t(v) * 2];
    const std::array<int, 4> key = {cluster[size_t(v)], int(std::floor(uv[0] * 4)),
                                    int(std::floor(uv[1] * 4)), normal_bucket(n)};
    auto [it, added] = vertex_of.emplace(key, int(merged.size()));
    if (added) {
      merged.push_back({});
      merged.back().first = v;
    }
    Merged &m = merged[size_t(it->second)];
    for (int k = 0; k < 3; k++)
      m.n[k] += n[k];
    m.uv[0] += uv[0], m.uv[1] += uv[1];
    m.count++;
    remap[size_t(v)] = it->second;
  }
  for (const Merged &m : merged) {
    const std::array<double, 4> &s = sums[size_t(cluster[size_t(m.first)])];
    for (int k = 0; k < 3; k++)
      out.positions.push_back(float(s[size_t(k)] / s[3]));
    const double len = std::sqrt(m.n[0] * m.n[0] + m.n[1] * m.n[1] + m.n[2] * m.n[2]);
    for (int k = 0; k < 3; k++)
      out.normals.push_back(len > 1e-9 ? float(m.n[k] / len) : src.normals[size_t(m.first) * 3 + size_t(k)]);
    out.uvs.push_back(float(m.uv[0] / m.count));
    out.uvs.push_back(float(m.uv[1] / m.count));
    // Bone weights and indices come from the group's first vertex and are not averaged.
    if (src.bone_count > 0)
      for (int k = 0; k < kModelBoneSlots; k++) {
        out.weights.push_back(src.weights[size_t(m.first) * 4 + size_t(k)]);
        out.bone_indices.push_back(src.bone_indices[size_t(m.first) * 4 + size_t(k)]);
      }
  }
  for (int t = 0; t < src.triangle_count; t++) {
    const uint32_t *c = &src.indices[size_t(t) * 3];
    // A triangle with two corners in the same cube has collapsed, so it is dropped.
    if (cluster[c[0]] == cluster[c[1]] || cluster[c[1]] == cluster[c[2]] || cluster[c[0]] == cluster[c[2]])
      continue;
    for (int k = 0; k < 3; k++)
      out.indices.push_back(uint32_t(remap[c[k]]));
  }
  out.vertex_count = int(merged.size());
  out.triangle_count = int(out.indices.size() / 3);
  return out;
}

} // namespace

// Reflective meshes are left out unless keep_reflective is set, and meshes that lose every
// triangle to clustering are dropped. The skeleton is copied as is.
Model model_clustered(const Model &source, const std::string &name, double cell, bool keep_reflective) {
  Model model;
  model.name = name;
  model.version = source.version;
  model.skeleton = source.skeleton;
  for (const Mesh &m : source.meshes) {
    if (m.shininess == kShininessReflective && !keep_reflective) continue;
    Mesh mesh = mesh_clustered(m, cell);
    if (mesh.triangle_count == 0) continue;
    model_mesh_finish(mesh);
    if (mesh.shininess == kShininessReflective) model.has_reflective = true;
    model.meshes.push_back(std::move(mesh));
  }
  return model;
}

std::string model_text(const Model &model) {
  std::string text;
  // If formatting fails, an empty string is returned rather than partial text.
  if (!model_format_jm(model, &text)) text.clear();
  return text;
}
