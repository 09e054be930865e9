// The one random generator of the race: the 32-bit Mersenne Twister (MT19937)
// with its standard seeding routine, seeded with the race frame at each reset.
#pragma once

#include <cstdint>

struct Rng {
  uint32_t mt[624];
  int index = 625; // next state word, 0..624; 625 = never seeded (seeds 5489)
};

void rng_seed(Rng *rng, uint32_t seed);
uint32_t rng_next(Rng *rng);
