// The SHA-1 compression in plain C++: eighty rounds, unrolled at compile
// time, over a sixteen-word rolling message schedule.
#include "files/SHA1Transform.h"

#include <utility>

namespace sha1transform {
namespace {

inline uint32_t rol(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

inline uint32_t loadBigEndian(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct Working {
  uint32_t a, b, c, d, e;
  uint32_t w[16];  // the last sixteen schedule words, word t at t % 16
};

// Word T of the schedule; from 16 on computed in place in the window.
template <int T>
inline uint32_t word(uint32_t w[16]) {
  if constexpr (T < 16) {
    return w[T];
  } else {
    const uint32_t next = w[(T + 13) & 15] ^ w[(T + 8) & 15] ^ w[(T + 2) & 15] ^ w[T & 15];
    return w[T & 15] = rol(next, 1);
  }
}

// The round function of round T plus its constant.
template <int T>
inline uint32_t mix(uint32_t b, uint32_t c, uint32_t d) {
  if constexpr (T < 20) return (d ^ (b & (c ^ d))) + 0x5a827999u;
  if constexpr (T >= 20 && T < 40) return (b ^ c ^ d) + 0x6ed9eba1u;
  if constexpr (T >= 40 && T < 60) return ((b & c) | (d & (b | c))) + 0x8f1bbcdcu;
  if constexpr (T >= 60) return (b ^ c ^ d) + 0xca62c1d6u;
}

template <int T>
inline void round(Working& v) {
  const uint32_t temp = rol(v.a, 5) + mix<T>(v.b, v.c, v.d) + v.e + word<T>(v.w);
  v.e = v.d;
  v.d = v.c;
  v.c = rol(v.b, 30);
  v.b = v.a;
  v.a = temp;
}

template <int... T>
inline void rounds(Working& v, std::integer_sequence<int, T...>) {
  (round<T>(v), ...);
}

void compress(uint32_t state[5], const unsigned char* block) {
  Working v{state[0], state[1], state[2], state[3], state[4], {}};
  for (int i = 0; i < 16; ++i) v.w[i] = loadBigEndian(block + 4 * i);
  rounds(v, std::make_integer_sequence<int, 80>{});
  state[0] += v.a;
  state[1] += v.b;
  state[2] += v.c;
  state[3] += v.d;
  state[4] += v.e;
}

}  // namespace

void portable(uint32_t state[5], const unsigned char* data, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i) compress(state, data + 64 * i);
}

}  // namespace sha1transform
