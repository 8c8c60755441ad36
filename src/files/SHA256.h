#pragma once

#include <memory>
#include <string>

// SHA-256 (FIPS 180-4) over a byte stream fed in pieces, compressed with the
// processor's SHA instructions where it has them (files/SHA256Transform.h).
// final() answers the digest as 64 lower-case hexadecimal digits and leaves
// the object reset, so one object can hash inputs one after another.
//
// Not thread-safe: one object is used by one thread at a time. Distinct
// objects may be used on distinct threads. Nothing throws or logs (but the
// standard allocation failure of the constructor).
class SHA256 {
 public:
  SHA256();
  ~SHA256();
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;

  // Back to the initial state with no input seen.
  void reset();
  void update(const std::string& s);
  void update(const char* data, std::size_t n);
  std::string final();

 private:
  struct State;
  std::unique_ptr<State> mState;
};
