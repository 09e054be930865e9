// RIPEMD-160 (Dobbertin, Bosselaers, Preneel): two parallel lines of five
// rounds of sixteen steps over little-endian 32-bit message words.
#include "core/digest.h"

#include <cstring>

namespace {

constexpr uint32_t kInit[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// Round constants, left and right line.
constexpr uint32_t kLeftK[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
constexpr uint32_t kRightK[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};

// Message word used by each step.
constexpr uint8_t kLeftWord[80] = {
    0,  1, 2,  3,  4, 5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7, 4,  13, 1, 10, 6, 15, 3,  12, 0, 9,
    5,  2, 14, 11, 8, 3,  10, 14, 4, 9, 15, 8,  1,  2,  7,  0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0, 8,
    12, 4, 13, 3,  7, 15, 14, 5,  6, 2, 4,  0,  5,  9,  7,  12, 2, 10, 14, 1, 3,  8, 11, 6,  15, 13};
constexpr uint8_t kRightWord[80] = {
    5,  14, 7, 0,  9, 2,  11, 4, 13, 6,  15, 8,  1,  10, 3, 12, 6, 11, 3, 7, 0,  13, 5, 10, 14, 15, 8,
    12, 4,  9, 1,  2, 15, 5,  1, 3,  7,  14, 6,  9,  11, 8, 12, 2, 10, 0, 4, 13, 8,  6, 4,  1,  3,  11,
    15, 0,  5, 12, 2, 13, 9,  7, 10, 14, 12, 15, 10, 4,  1, 5,  8, 7,  6, 2, 13, 14, 0, 3,  9,  11};

// Left rotation of each step.
constexpr uint8_t kLeftShift[80] = {
    11, 14, 15, 12, 5,  8,  7,  9, 11, 13, 14, 15, 6,  7,  9, 8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6, 7,  14, 9,  13, 15, 14, 8, 13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6, 5,  12, 9,  15, 5,  11, 6, 8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kRightShift[80] = {
    8, 9,  9,  11, 13, 15, 15, 5,  7,  7, 8, 11, 14, 14, 12, 6, 9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7, 6,  15, 13, 11, 9,  7,  15, 11, 8, 6, 6,  14, 12, 13, 5, 14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6, 14, 6,  9,  12, 9,  12, 5,  15, 8, 8, 5,  12, 9,  12, 5, 14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

// Every shift passed here comes from the shift tables (5 to 15) or is 10, so 32 - n stays between
// 17 and 27 and neither shift reaches 32 bits.
uint32_t rol(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// The boolean function of round 0..4.
uint32_t f(int round, uint32_t x, uint32_t y, uint32_t z) {
  // The left line calls this with round 0..4 in order and the right line with 4 - round, so the
  // default case serves left round 4 and right round 0.
  switch (round) {
  case 0:
    return x ^ y ^ z;
  case 1:
    return (x & y) | (~x & z);
  case 2:
    return (x | ~y) ^ z;
  case 3:
    return (x & z) | (y & ~z);
  default:
    return x ^ (y | ~z);
  }
}

// Both lines start from the same h and read the same sixteen words; their ten final registers are
// then folded crosswise into h in place.
void compress(uint32_t h[5], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; i++) {
    const uint8_t *p = block + 4 * i;
    x[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
  uint32_t ar = h[0], br = h[1], cr = h[2], dr = h[3], er = h[4];
  // Step j belongs to round j / 16; each step rotates the five registers so that the old e becomes
  // a, d becomes e, c rotated by 10 becomes d, b becomes c, and the new sum becomes b.
  for (int j = 0; j < 80; j++) {
    int round = j / 16;
    uint32_t t = rol(al + f(round, bl, cl, dl) + x[kLeftWord[j]] + kLeftK[round], kLeftShift[j]) + el;
    al = el;
    el = dl;
    dl = rol(cl, 10);
    cl = bl;
    bl = t;
    // The right line runs the boolean functions in reverse order.
    t = rol(ar + f(4 - round, br, cr, dr) + x[kRightWord[j]] + kRightK[round], kRightShift[j]) + er;
    ar = er;
    er = dr;
    dr = rol(cr, 10);
    cr = br;
    br = t;
  }
  // The new h[0] needs the old h[1], which the next line overwrites, so it waits in t; h[1] to
  // h[4] each read a neighbour that has not changed yet.
  uint32_t t = h[1] + cl + dr;
  h[1] = h[2] + dl + er;
  h[2] = h[3] + el + ar;
  h[3] = h[4] + al + br;
  h[4] = h[0] + bl + cr;
  h[0] = t;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

void digest_init(DigestState *state) {
  memcpy(state->h, kInit, sizeof kInit);
  state->length_low = 0;
  state->length_high = 0;
  state->block_used = 0;
  memset(state->block, 0, sizeof state->block);
  memset(state->result, 0, sizeof state->result);
}

void digest_update(DigestState *state, const void *bytes, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  // The total byte count is kept as two 32-bit halves and wraps modulo 2^64.
  uint64_t length = (uint64_t(state->length_high) << 32 | state->length_low) + n;
  state->length_low = uint32_t(length);
  state->length_high = uint32_t(length >> 32);
  // Bytes fill the block and are compressed only when it holds 64; a partial block waits for the
  // next update or for digest_final, and n of zero changes nothing.
  while (n > 0) {
    size_t take = 64 - size_t(state->block_used);
    if (take > n) take = n;
    memcpy(state->block + state->block_used, p, take);
    state->block_used += int(take);
    p += take;
    n -= take;
    if (state->block_used == 64) {
      compress(state->h, state->block);
      state->block_used = 0;
    }
  }
}

void digest_final(DigestState *state) {
  // The bit count, taken before padding changes the block.
  uint32_t bits_low = state->length_low << 3;
  uint32_t bits_high = state->length_high << 3 | state->length_low >> 29;

  int used = state->block_used;
  state->block[used++] = 0x80;
  // With 55 bytes buffered, the 0x80 brings used to 56 and the count still fits; with 56 bytes,
  // used is 57 and a second block is needed.
  if (used > 56) {
    // Fewer than 9 bytes were free: the count goes into one extra block.
    memset(state->block + used, 0, size_t(64 - used));
    compress(state->h, state->block);
    used = 0;
  }
  memset(state->block + used, 0, size_t(56 - used));
  // The bit count is stored low word first, each word least significant byte first.
  for (int i = 0; i < 4; i++) {
    state->block[56 + i] = uint8_t(bits_low >> (8 * i));
    state->block[60 + i] = uint8_t(bits_high >> (8 * i));
  }
  compress(state->h, state->block);
  state->block_used = 0;

  // The twenty result bytes are the five h words, each least significant byte first.
  for (int i = 0; i < 5; i++) {
    for (int b = 0; b < 4; b++)
      state->result[4 * i + b] = uint8_t(state->h[i] >> (8 * b));
  }
}

void digest_hex(const uint8_t digest[kDigestBytes], char out[2 * kDigestBytes + 1]) {
  // Each byte becomes two lower-case digits, high nibble first, and the text ends with a zero.
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < kDigestBytes; i++) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[2 * kDigestBytes] = '\0';
}

// Digits of either case are accepted; only the first 2 * kDigestBytes characters are examined, so
// text after them is not checked.
bool digest_matches_hex(const char *hex, const uint8_t digest[kDigestBytes]) {
  if (!hex) return false;
  for (int i = 0; i < kDigestBytes; i++) {
    // A short text stops at its terminator: hex_value('\0') is -1.
    int high = hex_value(hex[2 * i]);
    if (high < 0) return false;
    int low = hex_value(hex[2 * i + 1]);
    if (low < 0) return false;
    if (((high << 4) | low) != digest[i]) return false;
  }
  return true;
}
