// The SHA-256 compression with the x86 SHA instructions. The chaining words
// live in two registers, ABEF and CDGH, as sha256rnds2 wants them; each
// sha256rnds2 does two rounds and leaves the new ABEF, so the two registers
// trade places every two rounds. sha256msg1, an aligned add of the words
// seven back and sha256msg2 extend the schedule four words at a time.
#include "files/SHA256Transform.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

#define SHA256_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define SHA256_INLINE SHA256_TARGET __attribute__((always_inline)) inline

namespace sha256transform {
namespace {

struct Rounds {
  __m128i abef;
  __m128i cdgh;
  __m128i w[4];  // schedule words of group J in w[J % 4]
};

SHA256_INLINE __m128i loadWords(const unsigned char* p) {
  // Each 32-bit word from big-endian; the words keep their order.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byteSwap);
}

// Rounds 4*I .. 4*I+3.
template <int I>
SHA256_INLINE void group(Rounds& r) {
  if constexpr (I >= 4) {
    // W[t-16] + s0(W[t-15]), then + W[t-7], then + s1(W[t-2]).
    __m128i next = _mm_sha256msg1_epu32(r.w[I % 4], r.w[(I + 1) % 4]);
    next = _mm_add_epi32(next, _mm_alignr_epi8(r.w[(I + 3) % 4], r.w[(I + 2) % 4], 4));
    r.w[I % 4] = _mm_sha256msg2_epu32(next, r.w[(I + 3) % 4]);
  }
  __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * I));
  __m128i wk = _mm_add_epi32(r.w[I % 4], k);
  r.cdgh = _mm_sha256rnds2_epu32(r.cdgh, r.abef, wk);
  r.abef = _mm_sha256rnds2_epu32(r.abef, r.cdgh, _mm_shuffle_epi32(wk, 0x0e));
}

template <int... I>
SHA256_INLINE void groups(Rounds& r, std::integer_sequence<int, I...>) {
  // After each group the registers hold (new ABEF in cdgh, ...) swapped
  // twice, that is in their own places again.
  (group<I>(r), ...);
}

SHA256_INLINE void block(__m128i& abef, __m128i& cdgh, const unsigned char* data) {
  Rounds r{abef,
           cdgh,
           {loadWords(data), loadWords(data + 16), loadWords(data + 32), loadWords(data + 48)}};
  groups(r, std::make_integer_sequence<int, 16>{});
  abef = _mm_add_epi32(r.abef, abef);
  cdgh = _mm_add_epi32(r.cdgh, cdgh);
}

}  // namespace

SHA256_TARGET void accelerated(uint32_t state[8], const unsigned char* data, std::size_t blocks) {
  // state[0..3] = A B C D and state[4..7] = E F G H, lowest lane first.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);
  for (std::size_t i = 0; i < blocks; ++i) block(abef, cdgh, data + 64 * i);
  __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace sha256transform

#else

namespace sha256transform {

void accelerated(uint32_t state[8], const unsigned char* data, std::size_t blocks) {
  portable(state, data, blocks);
}

}  // namespace sha256transform

#endif
