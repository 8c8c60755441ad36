#pragma once

#include <string>
#include <vector>

#include "signing/MinisignPublicKey.h"

namespace signing {

// What a signature check found. On success ok is true, reason "", and
// keyId (as minisign prints it) and trustedComment describe the signature;
// otherwise ok is false and reason is one of the texts below.
struct MinisignVerification {
  enum Outcome { Verified, NoSignature, Malformed, UntrustedKey, BodyMismatch, CommentMismatch };
  bool ok = false;
  Outcome outcome = NoSignature;
  std::string reason;
  std::string keyId;
  std::string trustedComment;
};

// Checks a minisign signature of a body against a list of public keys with
// libsodium: the key with the signature's key id must be in the list, its
// Ed25519 signature must verify over the body's BLAKE2b-512 digest ("ED")
// or over the body itself (legacy "Ed"), and the global signature over the
// signature and the trusted comment.
//
// Reasons: "no signature" (empty text), "malformed" (not a signature file),
// "not signed by a trusted key" (no listed key has its id), "does not match
// the manifest" (the body is not what was signed), "trusted comment does not
// match" (the trusted comment was altered).
//
// Stateless: safe on any thread; libsodium is initialised on first use.
class MinisignVerifier {
 public:
  MinisignVerifier() = delete;

  static MinisignVerification verify(const std::string& body, const std::string& signatureText,
                                     const std::vector<MinisignPublicKey>& keys);
  // True when libsodium could be initialised (always, except on a broken
  // system); every check fails with "malformed" otherwise.
  static bool initialise();
};

}  // namespace signing
