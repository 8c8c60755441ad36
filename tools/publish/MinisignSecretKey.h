#pragma once

#include <array>
#include <cstdint>
#include <string>

// A minisign secret key file's content, decrypted (see ManifestSigning.h for
// the layout). A plain value holding the secret key in memory: callers keep
// it no longer than needed. Functions keep no state; any thread.
struct MinisignSecretKey {
  bool encrypted = false;
  uint64_t opslimit = 0;
  uint64_t memlimit = 0;
  std::array<unsigned char, 32> salt{};
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 64> secretKey{};  // libsodium's layout: seed || public key

  // Reads the file's text without decrypting: fills encrypted, the limits
  // and the salt. False when it is not a minisign Ed25519 secret key.
  static bool parse(const std::string& text, MinisignSecretKey& out, std::string& sealed);
  // Decrypts sealed (from parse) with password into keyId and secretKey and
  // checks the checksum. False with "wrong password" (or a checksum failure
  // of an unencrypted key: "damaged secret key").
  bool open(const std::string& sealed, const std::string& password, std::string& error);
  // The file's text for this key, encrypted with password when encrypted.
  // False when the key derivation fails (not enough memory).
  bool format(const std::string& password, std::string& text) const;
};
