// RIPEMD-160 message digests: file identities for tracks, the stock shapes and
// the base archive, and the network login proof.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kDigestBytes = 20;

struct DigestState {
  uint32_t h[5];
  uint32_t length_low;  // message length in bytes, low word
  uint32_t length_high; // overflows of the low word
  uint8_t block[64];
  int block_used;
  uint8_t result[kDigestBytes]; // valid after digest_final
};

void digest_init(DigestState *state);
void digest_update(DigestState *state, const void *bytes, size_t n);
void digest_final(DigestState *state);
// 40 lower-case hex digits and a terminating zero.
void digest_hex(const uint8_t digest[kDigestBytes], char out[2 * kDigestBytes + 1]);
// True when hex (upper or lower case) names exactly these 20 bytes.
bool digest_matches_hex(const char *hex, const uint8_t digest[kDigestBytes]);
// Feeds a game-data file in blocks of up to 1024 bytes; a missing file adds
// nothing. Returns whether the file was found.
bool digest_add_file(DigestState *state, const char *name);
