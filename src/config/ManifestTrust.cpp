/*
 * Decides in two steps whether a manifest may be used. The signature check compares the received
 * bytes with the parsed keys; the order check then asks floor() for the lowest sequence still
 * allowed, tests the expiry and stores the manifest. Both answer "" for yes and a log line for no.
 * The order check relies on the caller having run the signature check on the same body, because it
 * passes that body to floor() as already verified.
 */
#include "config/ManifestTrust.h"

#include <algorithm>

#include "config/JsonParser.h"
#include "config/ManifestExpiry.h"
#include "config/ManifestSequenceStore.h"
#include "signing/MinisignVerifier.h"

namespace {

using Reading = ManifestSequenceStore::Reading;

}  // namespace

ManifestTrust::ManifestTrust(const std::vector<std::string>& keyLines)
    : mChecks(!keyLines.empty()) {
  // mChecks comes from the raw lines, not from mKeys, so a list whose lines all fail to parse
  // leaves checking on with no keys.
  for (const std::string& line : keyLines) {
    signing::MinisignPublicKey key;
    std::string ignored;
    if (signing::MinisignPublicKey::parse(line, key, ignored)) mKeys.push_back(key);
  }
}

std::string ManifestTrust::refuseSignature(const std::string& body,
                                           const std::string& signatureText,
                                           std::string* signer) const {
  signing::MinisignVerification result =
      signing::MinisignVerifier::verify(body, signatureText, mKeys);
  // signer is written only past this return, so after a refusal it still holds what the caller put
  // there.
  if (!result.ok) return "Manifest signature: " + result.reason;
  if (signer) *signer = "key " + result.keyId + ": " + result.trustedComment;
  return "";
}

namespace {

// The floor record's sequence when its manifest verifies (or is verifiedBody,
// which the caller verified); 0, with a note when the record is there,
// otherwise. body receives the recorded manifest. A record of verifiedBody
// is neither verified nor read again when the caller knows its sequence.
uint64_t recordedSequence(const ManifestSequenceStore& store, const std::string& verifiedBody,
                          uint64_t verifiedSequence,
                          const std::vector<signing::MinisignPublicKey>& keys, std::string& body,
                          std::vector<std::string>& notes) {
  std::string signature;
  const Reading record = store.readRecord(body, signature);
  if (record == Reading::Unreadable)
    notes.push_back("Manifest sequence: " + store.recordPath() +
                    " is not an accepted-manifest record; it is not counted");
  if (record != Reading::Read) return 0;
  std::string why;
  // The empty test keeps a record with an empty manifest from matching the default argument, which
  // means that the caller verified nothing.
  const bool verified = !verifiedBody.empty() && body == verifiedBody;
  if (!verified) {
    signing::MinisignVerification verification =
        signing::MinisignVerifier::verify(body, signature, keys);
    if (!verification.ok) why = verification.reason;
  }
  // The sequence is read even from a record that failed verification, but a filled why stops it
  // from being returned below. The signature's reason also takes precedence over a missing
  // sequence.
  const uint64_t sequence =
      verified && verifiedSequence != 0 ? verifiedSequence : JsonParser::manifestSequence(body);
  if (why.empty() && sequence == 0) why = "it has no sequence";
  if (why.empty()) return sequence;
  notes.push_back("Manifest sequence: the accepted manifest in " + store.recordPath() +
                  " does not verify (" + why + "); it is not counted");
  return 0;
}

// The plain stored number when it is one and at most the leeway beyond the
// bundle's sequence; 0, with a note when the file is there, otherwise.
uint64_t plainNumber(const ManifestSequenceStore& store, uint64_t bundle, uint64_t leeway,
                     std::vector<std::string>& notes) {
  uint64_t number = 0;
  const Reading plain = store.readNumber(number);
  if (plain == Reading::Unreadable)
    notes.push_back("Manifest sequence: " + store.path() + " holds no number; it is not counted");
  // number <= bundle has to come before the subtraction, which is unsigned: with bundle 12 and
  // number 10 the difference would wrap to a huge value. With bundle 2000 and leeway 1000, 3000
  // still counts and 3001 does not.
  if (plain != Reading::Read || number <= bundle || number - bundle <= leeway) return number;
  notes.push_back("Manifest sequence: " + std::to_string(number) + " in " + store.path() +
                  " is more than " + std::to_string(leeway) + " beyond the installed release's " +
                  std::to_string(bundle) + " and no verified manifest has it; it is not counted");
  return 0;
}

}  // namespace

ManifestTrust::Floor ManifestTrust::floor(const ManifestSequenceStore& store,
                                          const std::string& verifiedBody,
                                          uint64_t verifiedSequence) const {
  Floor floor;
  uint64_t bundle = 0;
  // An absent file adds no note and leaves bundle out of the contest; only one that is there but
  // unreadable is reported.
  if (store.readBundleSequence(bundle) == Reading::Unreadable)
    floor.notes.push_back("Manifest sequence: " + store.bundlePath() +
                          " holds no sequence; it is not counted");
  std::string body;
  const uint64_t recorded =
      recordedSequence(store, verifiedBody, verifiedSequence, mKeys, body, floor.notes);
  // The number is written beside the record; only without a record that
  // counts is it worth anything.
  const uint64_t number =
      recorded == 0 ? plainNumber(store, bundle, kPlainNumberLeeway, floor.notes) : 0;
  floor.sequence = std::max({bundle, recorded, number});
  // The body is handed on only when the record itself sets the floor. With bundle 9 and record 7
  // the floor is 9; passing on the body of 7 would make refuseOrder reject a new manifest 9 as a
  // duplicate.
  if (recorded != 0 && recorded == floor.sequence) floor.body = body;
  return floor;
}

std::string ManifestTrust::refuseOrder(const std::string& body, const std::string& signature,
                                       uint64_t sequence, const std::string& expires,
                                       std::chrono::system_clock::time_point now,
                                       const ManifestSequenceStore& store, Order& result) const {
  result = Order();
  // Must precede floor(), where a sequence of 0 means that the caller has not read it.
  if (sequence == 0) return "Manifest sequence: missing or not a positive integer";
  Floor lowest = floor(store, body, sequence);
  // Taken over before the first order refusal, so a refused manifest still reports which stored
  // values were not counted.
  result.notes = std::move(lowest.notes);
  if (sequence < lowest.sequence) {
    return "Manifest sequence: " + std::to_string(sequence) + " is older than " +
           std::to_string(lowest.sequence);
  }
  // An equal sequence passes when the body is the same, so the current manifest can be accepted
  // again at each start. Without a known body, an equal sequence passes with any verified
  // manifest.
  if (sequence == lowest.sequence && !lowest.body.empty() && lowest.body != body)
    return "Manifest sequence: " + std::to_string(sequence) +
           " was already accepted for another manifest";
  // The expiry second itself is already too late: with 12:00:00Z the last accepted second is
  // 11:59:59.
  if (!expires.empty()) {
    std::chrono::sys_seconds at;
    if (!ManifestExpiry::parse(expires, at)) return "Manifest expiry: not a UTC time: " + expires;
    // In seconds: a far expiry in nanoseconds would overflow.
    if (std::chrono::floor<std::chrono::seconds>(now) >= at) return "Manifest expired: " + expires;
  }
  // Comes last because storing raises the floor for later calls; a manifest refused above must not
  // do that. A failed write does not turn acceptance into refusal.
  result.storeFailed = !store.keep(sequence, body, signature);
  return "";
}
