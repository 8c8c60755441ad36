// The SHA-1 compression in plain C++: eighty rounds over a sixteen-word
// rolling message schedule.
#include "files/SHA1Transform.h"

namespace sha1transform {
namespace {

inline uint32_t rol(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

inline uint32_t loadBigEndian(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Word t of the schedule, t >= 16, computed in place in the rolling window.
inline uint32_t expand(uint32_t w[16], int t) {
  uint32_t next = w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
  return w[t & 15] = rol(next, 1);
}

// The round function and constant of round t.
inline uint32_t mix(int t, uint32_t b, uint32_t c, uint32_t d) {
  if (t < 20) return ((b & c) | (~b & d)) + 0x5a827999u;
  if (t < 40) return (b ^ c ^ d) + 0x6ed9eba1u;
  if (t < 60) return ((b & c) | (b & d) | (c & d)) + 0x8f1bbcdcu;
  return (b ^ c ^ d) + 0xca62c1d6u;
}

void compress(uint32_t state[5], const unsigned char* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t word = t < 16 ? w[t] : expand(w, t);
    uint32_t temp = rol(a, 5) + mix(t, b, c, d) + e + word;
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = temp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void portable(uint32_t state[5], const unsigned char* data, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i) compress(state, data + 64 * i);
}

}  // namespace sha1transform
