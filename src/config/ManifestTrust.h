#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "signing/MinisignPublicKey.h"

class ManifestSequenceStore;

// Whether a downloaded manifest may be used, for a launcher built with
// trusted keys: its minisign signature must verify against one of them over
// the exact bytes received, its root "sequence" must not be lower than the
// installation's floor (see floor()), a sequence equal to the floor must
// come with the very manifest accepted at it when that one is known, and its
// optional root "expires" must lie in the future. With no key there is
// nothing to check (checksSignatures() false) and the manifest is used as it
// is.
//
// Each refusal is answered as the one log line that names its cause:
//   "Manifest signature: no signature" | "malformed" | "too large" |
//     "not signed by a trusted key" | "does not match the manifest" |
//     "trusted comment does not match"
//   "Manifest sequence: missing or not a positive integer"
//   "Manifest sequence: 4 is older than 7"
//   "Manifest sequence: 2 was already accepted for another manifest"
//   "Manifest expiry: not a UTC time: <text>"
//   "Manifest expired: 2027-03-01T00:00:00Z"
//
// Immutable after construction apart from the store it is handed; one thread
// at a time.
class ManifestTrust {
 public:
  // A plain stored number not backed by a verified manifest counts only
  // up to this many releases beyond the installed bundle's own sequence.
  static constexpr uint64_t kPlainNumberLeeway = 1000;

  // The lowest sequence the next manifest may carry, and what it came from.
  struct Floor {
    uint64_t sequence = 0;
    // The manifest accepted with that sequence when it is known (the floor
    // record); "" when the floor comes from elsewhere.
    std::string body;
    // One log line per stored value that was not counted, and why.
    std::vector<std::string> notes;
  };

  // What refuseOrder did besides answering.
  struct Order {
    bool storeFailed = false;        // accepted, but the floor could not be stored
    std::vector<std::string> notes;  // Floor::notes
  };

  // keyLines are minisign public key lines ("RW..."); lines that are no key
  // are left out, so a list of only such lines trusts nothing (and still
  // checks, refusing every manifest).
  explicit ManifestTrust(const std::vector<std::string>& keyLines);

  bool checksSignatures() const { return mChecks; }
  const std::vector<signing::MinisignPublicKey>& keys() const { return mKeys; }

  // "" when signatureText signs body with a trusted key; then signer (when
  // given) is set to "key <id>: <trusted comment>". The refusal line
  // otherwise.
  std::string refuseSignature(const std::string& body, const std::string& signatureText,
                              std::string* signer = nullptr) const;

  // The floor of the installation store describes: the highest of
  //  - the bundle's release sequence,
  //  - the floor record's sequence when its manifest verifies again against
  //    the trusted keys (or is byte for byte verifiedBody, a manifest the
  //    caller has just verified and read: verifiedSequence is its root
  //    "sequence" as JsonParser reads it, so that it is not parsed again;
  //    0 when the caller has not read it), and otherwise
  //  - the plain stored number, when it is at most kPlainNumberLeeway beyond
  //    the bundle's sequence.
  // A record or number that is there but not counted adds a note; the
  // bundle's sequence (0 without one) is then the floor below it.
  Floor floor(const ManifestSequenceStore& store, const std::string& verifiedBody = "",
              uint64_t verifiedSequence = 0) const;

  // For body (whose signature the caller has verified with refuseSignature)
  // with its sequence (0: absent or invalid) and expires ("" when absent), as
  // JsonParser read them from body (not parsed again here):
  // "" when the order rules above accept it at now; body and signature are
  // then kept as the floor record (result.storeFailed set when that
  // failed). The refusal line otherwise; the store is left as it was.
  std::string refuseOrder(const std::string& body, const std::string& signature, uint64_t sequence,
                          const std::string& expires, std::chrono::system_clock::time_point now,
                          const ManifestSequenceStore& store, Order& result) const;

 private:
  bool mChecks;
  std::vector<signing::MinisignPublicKey> mKeys;
};
