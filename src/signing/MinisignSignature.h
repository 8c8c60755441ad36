#pragma once

#include <array>
#include <string>

namespace signing {

// The content of a minisign signature file (".minisig"):
//
//   untrusted comment: <text>
//   <base64 of algorithm (2) || key id (8) || Ed25519 signature (64)>
//   trusted comment: <text>
//   <base64 of the global signature (64)>
//
// The algorithm is "ED" (the signature covers the BLAKE2b-512 digest of the
// file) or "Ed" (legacy: it covers the file's bytes). The global signature
// covers the signature's 64 bytes followed by the trusted comment's text.
//
// A plain value; parse() and format() keep no state and may run on any
// thread.
struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 64> signature{};
  std::string untrustedComment;
  std::string trustedComment;
  std::array<unsigned char, 64> globalSignature{};

  // Reads a signature file's text. False (out untouched) when the text has
  // not exactly that shape, an unknown algorithm or undecodable lines.
  static bool parse(const std::string& text, MinisignSignature& out);
  // The file's text, each line ended by "\n".
  std::string format() const;
};

}  // namespace signing
