#include "signing/MinisignVerifier.h"

#include <sodium.h>

#include <algorithm>

#include "signing/MinisignSignature.h"

namespace signing {

namespace {

MinisignVerification refusal(MinisignVerification::Outcome outcome, const char* reason) {
  MinisignVerification result;
  result.outcome = outcome;
  result.reason = reason;
  return result;
}

const MinisignPublicKey* keyWithId(const std::vector<MinisignPublicKey>& keys,
                                   const MinisignSignature& signature) {
  auto found = std::find_if(keys.begin(), keys.end(), [&](const MinisignPublicKey& key) {
    return key.keyId == signature.keyId;
  });
  return found == keys.end() ? nullptr : &*found;
}

bool bodyVerifies(const std::string& body, const MinisignSignature& signature,
                  const MinisignPublicKey& key) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  if (!signature.prehashed) {
    return crypto_sign_verify_detached(signature.signature.data(), bytes, body.size(),
                                       key.key.data()) == 0;
  }
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, bytes, body.size(), nullptr, 0);
  return crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest,
                                     key.key.data()) == 0;
}

bool commentVerifies(const MinisignSignature& signature, const MinisignPublicKey& key) {
  std::string signedText(signature.signature.begin(), signature.signature.end());
  signedText += signature.trustedComment;
  return crypto_sign_verify_detached(signature.globalSignature.data(),
                                     reinterpret_cast<const unsigned char*>(signedText.data()),
                                     signedText.size(), key.key.data()) == 0;
}

}  // namespace

bool MinisignVerifier::initialise() { return sodium_init() >= 0; }

MinisignVerification MinisignVerifier::verify(const std::string& body,
                                              const std::string& signatureText,
                                              const std::vector<MinisignPublicKey>& keys) {
  using V = MinisignVerification;
  if (signatureText.empty()) return refusal(V::NoSignature, "no signature");
  MinisignSignature signature;
  if (!initialise() || !MinisignSignature::parse(signatureText, signature))
    return refusal(V::Malformed, "malformed");
  const MinisignPublicKey* key = keyWithId(keys, signature);
  if (!key) return refusal(V::UntrustedKey, "not signed by a trusted key");
  if (!bodyVerifies(body, signature, *key))
    return refusal(V::BodyMismatch, "does not match the manifest");
  if (!commentVerifies(signature, *key))
    return refusal(V::CommentMismatch, "trusted comment does not match");
  MinisignVerification result;
  result.ok = true;
  result.outcome = V::Verified;
  result.keyId = key->keyIdHex();
  result.trustedComment = signature.trustedComment;
  return result;
}

}  // namespace signing
