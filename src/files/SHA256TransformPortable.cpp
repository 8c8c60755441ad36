// The SHA-256 compression in plain C++: 64 rounds over a sixteen-word
// rolling message schedule.
#include "files/SHA256Transform.h"

namespace sha256transform {

// The extern declaration in the included header gives this const array external linkage; without
// it the accelerated form could not link to it.
const uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {

// bits must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline uint32_t ror(uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

inline uint32_t loadBigEndian(const unsigned char* p) {
  // Widened to unsigned first, since a byte of 0x80 or more shifted by 24 would overflow an int.
  // Bytes 61 62 63 80 (hex) give 0x61626380.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void block(uint32_t state[8], const unsigned char* data) {
  uint32_t w[16];
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian(data + 4 * t);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < 64; ++t) {
    uint32_t word = w[t & 15];
    if (t >= 16) {
      // Modulo 16, t + 1 is t - 15, t + 14 is t - 2 and t + 9 is t - 7. At t = 16 the word read
      // from slot 0 is still word 0, which the new word then replaces.
      const uint32_t w15 = w[(t + 1) & 15], w2 = w[(t + 14) & 15];
      const uint32_t s0 = ror(w15, 7) ^ ror(w15, 18) ^ (w15 >> 3);
      const uint32_t s1 = ror(w2, 17) ^ ror(w2, 19) ^ (w2 >> 10);
      word = w[t & 15] = word + s0 + w[(t + 9) & 15] + s1;
    }
    const uint32_t t1 = h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) +
                        kRoundConstants[t] + word;
    const uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // Runs from h up to a so that each word is copied before it is overwritten; e needs the old d.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

// Blocks go in order, since each starts from the state the previous one left; zero blocks change
// nothing.
void portable(uint32_t state[8], const unsigned char* data, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i) block(state, data + 64 * i);
}

}  // namespace sha256transform
