#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the unsigned little-endian field of `bytes` bytes (1 to 8) that
// starts at p, as ZIP and LZMA headers store their numbers. The caller
// makes sure the bytes are there; nothing is checked. Pure functions, safe
// from any thread.
inline std::uint64_t readLittleEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The same for the field at offset `at` of s.
inline std::uint64_t readLittleEndian(const std::string& s, std::size_t at, int bytes) {
  return readLittleEndian(reinterpret_cast<const unsigned char*>(s.data()) + at, bytes);
}
