/*
 * Wraps libsodium's incremental SHA-256 in an object that starts over after each digest.
 */
#include "files/SHA256.h"

#include <sodium.h>

struct SHA256::State {
  crypto_hash_sha256_state sha;
};

SHA256::SHA256() : mState(std::make_unique<State>()) { reset(); }

// Defined here because unique_ptr can delete State only where its type is complete.
SHA256::~SHA256() = default;

void SHA256::reset() { crypto_hash_sha256_init(&mState->sha); }

void SHA256::update(const std::string& s) { update(s.data(), s.size()); }

void SHA256::update(const char* data, std::size_t n) {
  crypto_hash_sha256_update(&mState->sha, reinterpret_cast<const unsigned char*>(data),
                            static_cast<unsigned long long>(n));
}

std::string SHA256::final() {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&mState->sha, out);
  // Two digits for each of the 32 bytes plus sodium_bin2hex's terminating NUL: 65.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  reset();
  return hex;
}
