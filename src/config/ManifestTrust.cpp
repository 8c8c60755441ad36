/*
 * Decides whether a manifest is acceptable, answering an empty string for yes and a log line for
 * no. The signature check works on the raw text with the keys parsed at construction, while the
 * order check takes values already read from the manifest. The two do not call each other, so the
 * caller has to run both.
 */
#include "config/ManifestTrust.h"

#include "config/ManifestExpiry.h"
#include "config/ManifestSequenceStore.h"
#include "config/MinisignVerifier.h"

ManifestTrust::ManifestTrust(const std::vector<std::string>& keyLines)
    : mChecks(!keyLines.empty()) {
  for (const std::string& line : keyLines) {
    MinisignPublicKey key;
    std::string ignored;
    if (MinisignPublicKey::parse(line, key, ignored)) mKeys.push_back(key);
  }
}

std::string ManifestTrust::refuseSignature(const std::string& body,
                                           const std::string& signatureText,
                                           std::string* signer) const {
  MinisignVerification result = MinisignVerifier::verify(body, signatureText, mKeys);
  if (!result.ok) return "Manifest signature: " + result.reason;
  if (signer) *signer = "key " + result.keyId + ": " + result.trustedComment;
  return "";
}

std::string ManifestTrust::refuseOrder(uint64_t sequence, const std::string& expires,
                                       std::chrono::system_clock::time_point now,
                                       const ManifestSequenceStore& store,
                                       bool& storeFailed) const {
  storeFailed = false;
  if (sequence == 0) return "Manifest sequence: missing or not a positive integer";
  const uint64_t highest = store.highest();
  // An equal sequence passes, so the manifest accepted last stays usable: with 7 stored, 7 is
  // accepted and 6 refused.
  if (sequence < highest) {
    return "Manifest sequence: " + std::to_string(sequence) + " is older than " +
           std::to_string(highest);
  }
  if (!expires.empty()) {
    std::chrono::sys_seconds at;
    if (!ManifestExpiry::parse(expires, at)) return "Manifest expiry: not a UTC time: " + expires;
    // In seconds: a far expiry in nanoseconds would overflow.
    if (std::chrono::floor<std::chrono::seconds>(now) >= at) return "Manifest expired: " + expires;
  }
  // Comes after the last refusal, so an expired manifest cannot raise the stored number. A failed
  // write is reported through storeFailed and does not refuse the manifest.
  storeFailed = !store.raiseTo(sequence);
  return "";
}
