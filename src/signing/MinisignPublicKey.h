#pragma once

#include <array>
#include <string>

namespace signing {

// A minisign public key: the algorithm "Ed", an 8-byte key id and a 32-byte
// Ed25519 public key, as the base64 line of a minisign ".pub" file carries
// them ("RW..." : base64 of "Ed" || key id || key).
//
// A plain value; copies are independent. parse() keeps no state and may run
// on any thread.
struct MinisignPublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};

  // Reads either the base64 line alone or the text of a whole ".pub" file
  // (an "untrusted comment:" line, then the base64 line). On failure answers
  // false, leaves out untouched and sets error to a short reason.
  static bool parse(const std::string& text, MinisignPublicKey& out, std::string& error);

  // The base64 line for this key ("RW...").
  std::string base64() const;
  // The key id as minisign prints it: 16 upper-case hexadecimal digits of
  // the id read as a little-endian number.
  std::string keyIdHex() const;
};

}  // namespace signing
