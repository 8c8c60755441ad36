#pragma once

#include <cstdint>
#include <string>

#include "signing/MinisignVerifier.h"

// The publisher's side of signed manifests, in minisign's file formats, so
// that the minisign command and this tool can sign and check each other's
// files. All cryptography is libsodium's.
//
// Key files: DIR/fernwatch.pub (an "untrusted comment:" line, then the
// base64 of "Ed" || key id || Ed25519 public key) and DIR/fernwatch.key (a
// comment line, then the base64 of "Ed", the key derivation "Sc" (scrypt) or
// two zero bytes (unencrypted), "B2", a 32-byte salt, the scrypt opslimit and
// memlimit (little-endian 64-bit), then key id || secret key || BLAKE2b-256
// of "Ed" || key id || secret key, that last part XORed with the scrypt
// stream of the password when encrypted).
//
// Every function is stateless and reports failure by its answer with a
// reason in error; nothing throws. Files are read and written by the calling
// thread; the functions may run on several threads at once.
class ManifestSigning {
 public:
  ManifestSigning() = delete;

  // scrypt limits written into a new encrypted key. The defaults are
  // minisign's (1 GiB of memory; a few seconds per use); tests pass smaller
  // ones, which minisign reads from the file like any other.
  struct KdfLimits {
    uint64_t opslimit = 33554432;
    uint64_t memlimit = 1073741824;
  };

  // Writes a new key pair to dir/fernwatch.pub and dir/fernwatch.key (the
  // secret key readable by its owner only). Refuses when either file
  // exists, and when encrypted with an empty password. dir must exist.
  static bool generateKeyPair(const std::string& dir, bool encrypted, const std::string& password,
                              std::string& error);
  static bool generateKeyPair(const std::string& dir, bool encrypted, const std::string& password,
                              const KdfLimits& limits, std::string& error);

  // Whether the secret key file at path needs a password. False with error
  // when it is no minisign secret key.
  static bool secretKeyIsEncrypted(const std::string& path, bool& encrypted, std::string& error);

  // Signs the file at path with the secret key file (password ignored when
  // the key is not encrypted) and writes path + ".minisig", replacing an
  // older one. Prehashed ("ED", minisign's default) unless legacy is set
  // ("Ed", over the raw bytes). trustedComment must hold no line break.
  // A wrong password fails with "wrong password" and writes nothing.
  static bool signFile(const std::string& path, const std::string& secretKeyPath,
                       const std::string& password, const std::string& trustedComment,
                       std::string& error, bool legacy = false);

  // Checks signatureText as a signature of body by the public key in the file
  // at publicKeyPath (a minisign ".pub" file or its base64 line). An
  // unreadable key file fails with reason "cannot read public key: ...".
  static signing::MinisignVerification verify(const std::string& body,
                                              const std::string& signatureText,
                                              const std::string& publicKeyPath);

  // The default trusted comment for a file: "timestamp:<unix time>\tfile:<name>",
  // as minisign writes it.
  static std::string defaultTrustedComment(const std::string& path);
};
