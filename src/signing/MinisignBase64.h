#pragma once

#include <string>
#include <vector>

namespace signing {

// Base64 (the original alphabet, with padding) as minisign's files use it,
// through libsodium. Stateless; safe on any thread.
class MinisignBase64 {
 public:
  MinisignBase64() = delete;

  // Decodes text, which must be exactly the encoding of expectedSize bytes
  // (no white space, nothing after it). False on any other input.
  static bool decode(const std::string& text, std::size_t expectedSize,
                     std::vector<unsigned char>& out);
  static std::string encode(const unsigned char* data, std::size_t size);
};

}  // namespace signing
