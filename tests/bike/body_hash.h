// FNV-1a over the bytes of bikes' bodies (position, orientation, linear and
// angular velocity): equal hashes mean bit-identical bikes. Used where a
// change must leave results exactly as they were.
#pragma once

#include <cstdint>
#include <cstring>

#include "bike/bike.h"

namespace body_hash {

constexpr uint64_t kBasis = 1469598103934665603ull;

// Adds n values' bytes to h.
template <typename T> void add(uint64_t *h, const T *v, int n) {
  for (int i = 0; i < n; i++) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v[i], sizeof bytes);
    for (unsigned char b : bytes) {
      *h ^= b;
      *h *= 1099511628211ull;
    }
  }
}

// Adds every body of a bike, in body order.
inline void add_bike(uint64_t *h, const Bike *bike) {
  for (dBodyID body : bike->body) {
    add(h, dBodyGetPosition(body), 3);
    add(h, dBodyGetRotation(body), 12);
    add(h, dBodyGetLinearVel(body), 3);
    add(h, dBodyGetAngularVel(body), 3);
  }
}

} // namespace body_hash
