#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/MinisignPublicKey.h"

class ManifestSequenceStore;

// Whether a downloaded manifest may be used, for a launcher built with
// trusted keys: its minisign signature must verify against one of them over
// the exact bytes received, its root "sequence" must not be lower than the
// highest one accepted before, and its optional root "expires" must lie in
// the future. With no key there is nothing to check (checksSignatures()
// false) and the manifest is used as it is.
//
// Each refusal is answered as the one log line that names its cause:
//   "Manifest signature: no signature" | "malformed" | "too large" |
//     "not signed by a trusted key" | "does not match the manifest" |
//     "trusted comment does not match"
//   "Manifest sequence: missing or not a positive integer"
//   "Manifest sequence: 4 is older than 7"
//   "Manifest expiry: not a UTC time: <text>"
//   "Manifest expired: 2027-03-01T00:00:00Z"
//
// Immutable after construction apart from the store it is handed; one thread
// at a time.
class ManifestTrust {
 public:
  // keyLines are minisign public key lines ("RW..."); lines that are no key
  // are left out, so a list of only such lines trusts nothing (and still
  // checks, refusing every manifest).
  explicit ManifestTrust(const std::vector<std::string>& keyLines);

  bool checksSignatures() const { return mChecks; }
  const std::vector<MinisignPublicKey>& keys() const { return mKeys; }

  // "" when signatureText signs body with a trusted key; then signer (when
  // given) is set to "key <id>: <trusted comment>". The refusal line
  // otherwise.
  std::string refuseSignature(const std::string& body, const std::string& signatureText,
                              std::string* signer = nullptr) const;
  // "" when sequence (0: absent or invalid) is at least the stored highest
  // and expires ("" when absent) is later than now; the accepted sequence is
  // then stored (storeFailed set when that failed). The refusal line
  // otherwise; the store is left as it was.
  std::string refuseOrder(uint64_t sequence, const std::string& expires,
                          std::chrono::system_clock::time_point now,
                          const ManifestSequenceStore& store, bool& storeFailed) const;

 private:
  bool mChecks;
  std::vector<MinisignPublicKey> mKeys;
};
