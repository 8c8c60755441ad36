// The SHA-1 compression with the x86 SHA instructions. Each sha1rnds4 does
// four rounds; sha1msg1, sha1msg2 and a xor extend the message schedule
// four words at a time; sha1nexte derives the next group's E from the A of
// four rounds earlier. The chaining words are kept in two registers across
// all blocks of one call.
#include "files/SHA1Transform.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

#define SHA1_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define SHA1_INLINE SHA1_TARGET __attribute__((always_inline)) inline

namespace sha1transform {
namespace {

// w holds schedule words I-4..I-1 in four registers, in rotation: group J's
// four words live in w[J % 4].
struct Rounds {
  __m128i abcd;  // A in the highest lane, then B, C and D in the lowest
  __m128i prev;  // abcd as it was before the last group of four rounds
  __m128i w[4];
};

SHA1_INLINE __m128i loadWords(const unsigned char* p) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byteSwap);
}

// Rounds 4*I .. 4*I+3, I >= 1.
template <int I>
SHA1_INLINE void group(Rounds& r) {
  if constexpr (I >= 4) {
    __m128i partial = _mm_sha1msg1_epu32(r.w[I % 4], r.w[(I + 1) % 4]);
    partial = _mm_xor_si128(partial, r.w[(I + 2) % 4]);
    r.w[I % 4] = _mm_sha1msg2_epu32(partial, r.w[(I + 3) % 4]);
  }
  __m128i e = _mm_sha1nexte_epu32(r.prev, r.w[I % 4]);
  r.prev = r.abcd;
  r.abcd = _mm_sha1rnds4_epu32(r.abcd, e, I / 5);
}

template <int... I>
SHA1_INLINE void groups(Rounds& r, std::integer_sequence<int, I...>) {
  (group<I + 1>(r), ...);
}

// One block; e0 carries E in its highest lane.
SHA1_INLINE void block(__m128i& abcd, __m128i& e0, const unsigned char* data) {
  Rounds r{abcd,
           abcd,
           {loadWords(data), loadWords(data + 16), loadWords(data + 32), loadWords(data + 48)}};
  r.abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, r.w[0]), 0);
  groups(r, std::make_integer_sequence<int, 19>{});
  e0 = _mm_sha1nexte_epu32(r.prev, e0);
  abcd = _mm_add_epi32(r.abcd, abcd);
}

}  // namespace

SHA1_TARGET void accelerated(uint32_t state[5], const unsigned char* data, std::size_t blocks) {
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  abcd = _mm_shuffle_epi32(abcd, 0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (std::size_t i = 0; i < blocks; ++i) block(abcd, e0, data + 64 * i);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace sha1transform

#else

namespace sha1transform {

void accelerated(uint32_t state[5], const unsigned char* data, std::size_t blocks) {
  portable(state, data, blocks);
}

}  // namespace sha1transform

#endif
