// MT19937: the 32-bit Mersenne Twister of Matsumoto and Nishimura with its
// standard init_genrand seeding.
#include "core/rng.h"

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kDefaultSeed = 5489u;

static_assert(sizeof(Rng::mt) / sizeof(Rng::mt[0]) == kN, "state size of MT19937");

// Regenerates all 624 words of state.
void twist(Rng *rng) {
  uint32_t *mt = rng->mt;
  for (int k = 0; k < kN; k++) {
    uint32_t y = (mt[k] & kUpperMask) | (mt[(k + 1) % kN] & kLowerMask);
    mt[k] = mt[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
  }
  rng->index = 0;
}

} // namespace

void rng_seed(Rng *rng, uint32_t seed) {
  rng->mt[0] = seed;
  for (int i = 1; i < kN; i++) {
    rng->mt[i] = 1812433253u * (rng->mt[i - 1] ^ (rng->mt[i - 1] >> 30)) + uint32_t(i);
  }
  rng->index = kN;
}

uint32_t rng_next(Rng *rng) {
  // A generator that was never seeded behaves as if seeded with 5489, as the
  // reference generator does.
  if (rng->index < 0 || rng->index > kN) rng_seed(rng, kDefaultSeed);
  if (rng->index == kN) twist(rng);
  uint32_t y = rng->mt[rng->index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}
