// MT19937 against the reference generator's published outputs.
#include "core/rng.h"

#include <gtest/gtest.h>

namespace {

TEST(RngTest, DefaultSeedMatchesReferenceOutputs) {
  Rng rng;
  rng_seed(&rng, 5489);
  const uint32_t first[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
  for (uint32_t expected : first)
    EXPECT_EQ(rng_next(&rng), expected);
  uint32_t value = 0;
  for (int i = 5; i < 10000; i++)
    value = rng_next(&rng);
  EXPECT_EQ(value, 4123659995u); // the 10000th output
}

TEST(RngTest, OtherSeedsAndReseeding) {
  Rng rng;
  rng_seed(&rng, 1);
  EXPECT_EQ(rng_next(&rng), 1791095845u);
  EXPECT_EQ(rng_next(&rng), 4282876139u);
  // Reseeding in the middle of a state block starts the sequence again.
  for (int i = 0; i < 700; i++)
    rng_next(&rng);
  rng_seed(&rng, 1);
  EXPECT_EQ(rng_next(&rng), 1791095845u);
  // A race frame of 0 is a valid seed.
  rng_seed(&rng, 0);
  EXPECT_EQ(rng_next(&rng), 2357136044u);
}

TEST(RngTest, NeverSeededGeneratorUsesTheDefaultSeed) {
  Rng rng;
  EXPECT_EQ(rng_next(&rng), 3499211612u);
  Rng zeroed{};
  EXPECT_EQ(rng_next(&zeroed), 3499211612u);
}

} // namespace
