// Contacts among a whole field of bikes: a sweep along x finds the pairs
// whose bounding spheres overlap, and those go through the pair test in the
// order a loop over every pair would take them.
#include <algorithm>
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_internal.h"

using namespace bike_detail;

namespace {

// Widening of the sweep's tests past rounding: a pair the pair test itself
// would accept is never left out (extra pairs cost one more sphere test).
constexpr double kSweepSlack = 1e-6; // feet

} // namespace

void bike_field_contacts(BikeWorld *world, Bike *const *bikes, int count) {
  if (!world || !bikes || count < 2) return;
  // Indices are packed in 16 bits each.
  count = std::min(count, 0xffff);
  BikeWorld::PairSweep &sweep = world->pair_sweep;
  sweep.spans.clear();
  sweep.pairs.clear();
  for (int k = 0; k < count; k++) {
    Bike *b = bikes[k];
    // An absent bike, or one whose state went bad, touches nobody (the pair
    // test refuses both).
    if (!b || b->presence <= 0) continue;
    V3 c;
    double r;
    bike_bounding_sphere(b, &c, &r);
    if (!finite(c) || !std::isfinite(r)) continue;
    BikeWorld::PairSweep::Span s;
    s.lo = c.x - r - kSweepSlack;
    s.hi = c.x + r + kSweepSlack;
    store(c, s.centre);
    s.radius = r;
    s.index = k;
    sweep.spans.push_back(s);
  }
  std::sort(sweep.spans.begin(), sweep.spans.end(),
            [](const BikeWorld::PairSweep::Span &a, const BikeWorld::PairSweep::Span &b) {
              return a.lo < b.lo || (a.lo == b.lo && a.index < b.index);
            });
  const size_t n = sweep.spans.size();
  for (size_t e = 0; e < n; e++) {
    const BikeWorld::PairSweep::Span &a = sweep.spans[e];
    for (size_t f = e + 1; f < n && sweep.spans[f].lo <= a.hi; f++) {
      const BikeWorld::PairSweep::Span &b = sweep.spans[f];
      const double reach = a.radius + b.radius + kSweepSlack;
      if (!(len2(v3(b.centre) - v3(a.centre)) < reach * reach)) continue;
      const uint32_t i = uint32_t(std::min(a.index, b.index)), j = uint32_t(std::max(a.index, b.index));
      sweep.pairs.push_back(i << 16 | j);
    }
  }
  std::sort(sweep.pairs.begin(), sweep.pairs.end());
  for (uint32_t key : sweep.pairs)
    bike_bike_contacts(bikes[key >> 16], bikes[key & 0xffff], false);
}
