/*
 * Computes SHA-256 incrementally. update() compresses whole blocks straight from the caller's
 * bytes and holds the remainder in State; final() feeds the padding through that same path, reads
 * the digest from the chaining words and resets for the next input.
 */
#include "files/SHA256.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "files/SHA256Transform.h"

struct SHA256::State {
  uint32_t words[8];
  unsigned char pending[64];  // the bytes of an incomplete block
  // Below 64 between calls: a block that fills up is compressed at once.
  std::size_t pendingSize;
  uint64_t total;  // bytes seen
  sha256transform::BlockFunction compress = sha256transform::best();
};

SHA256::SHA256() : mState(std::make_unique<State>()) { reset(); }

SHA256::~SHA256() = default;

void SHA256::reset() {
  static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(mState->words, kInitial, sizeof kInitial);
  mState->pendingSize = 0;
  mState->total = 0;
}

void SHA256::update(const std::string& s) { update(s.data(), s.size()); }

void SHA256::update(const char* data, std::size_t n) {
  State& s = *mState;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  s.total += n;
  if (s.pendingSize > 0) {
    std::size_t take = std::min(n, sizeof s.pending - s.pendingSize);
    std::memcpy(s.pending + s.pendingSize, bytes, take);
    s.pendingSize += take;
    bytes += take;
    n -= take;
    if (s.pendingSize < sizeof s.pending) return;
    s.compress(s.words, s.pending, 1);
    s.pendingSize = 0;
  }
  if (n >= 64) {
    s.compress(s.words, bytes, n / 64);
    bytes += n / 64 * 64;
    n %= 64;
  }
  std::memcpy(s.pending, bytes, n);
  s.pendingSize = n;
}

std::string SHA256::final() {
  State& s = *mState;
  // Taken before the padding goes through update(), which adds to total as well.
  const uint64_t bits = s.total * 8;
  unsigned char tail[128] = {0x80};
  // The padding ends the message on a block boundary with its length in
  // bits as the last eight bytes.
  std::size_t padding = (s.pendingSize < 56 ? 56 : 120) - s.pendingSize;
  // With 3 bytes pending, padding is 53 and 3 + 53 + 8 = 64; with 60 it is 60, giving 128, because
  // the length no longer fits in the first block.
  for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  update(reinterpret_cast<const char*>(tail), padding + 8);
  static const char kHex[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (int i = 0; i < 32; ++i) {
    // Each word gives its most significant byte first: i = 5 takes bits 16 to 23 of words[1].
    const unsigned byte = (s.words[i / 4] >> (24 - 8 * (i % 4))) & 0xff;
    hex[2 * i] = kHex[byte >> 4];
    hex[2 * i + 1] = kHex[byte & 15];
  }
  reset();
  return hex;
}
