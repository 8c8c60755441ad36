#pragma once

// Contents for download and digest tests, and their digests computed the
// way the product sees a finished download (SHA-1 of a file on disk) or
// independently of it (libsodium's SHA-256). Header-only; every function
// is pure apart from the temporary file of sha1OfContent.

#include <sodium.h>

#include <cstddef>
#include <random>
#include <string>

#include "files/File.h"
#include "support/TempDir.h"

namespace fwtest {

// Bytes i * 7 + seed: binary from the first byte on, repeating every 256.
inline std::string patternedBody(std::size_t size, unsigned seed) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = char(i * 7 + seed);
  return body;
}

// Bytes that do not repeat every 256 (so that a resume at a wrong offset
// cannot give the right content).
inline std::string unrepeatingBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = char((i * 131) ^ (i >> 9));
  return body;
}

// n pseudo-random bytes, the same for the same seed.
inline std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// The SHA-1 (40 lower-case hex digits) of content, read back from a file.
inline std::string sha1OfContent(const std::string& content) {
  TempDir dir;
  std::string path = dir / "reference.bin";
  writeFile(path, content);
  return File(path).getSHA1();
}

// The SHA-256 of content in lower-case hex.
inline std::string sha256Hex(const std::string& content) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  char hex[sizeof out * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

}  // namespace fwtest
