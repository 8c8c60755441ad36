// The signature file reader (".minisig") and the signature check over it.
//
// The input is a signature file's text, checked against one manifest body
// and the public key that signed it (a test key made for these seeds; the
// seeds are its two real signatures of the body, prehashed and legacy).
//
// Properties:
// - a text the reader accepts is written back by format() into a text that
//   reads as the same signature and formats to itself;
// - a check that passes was given one of the two real signatures: same
//   algorithm, key id, signature, trusted comment and global signature
//   (only the untrusted comment and line ends may differ, as they are not
//   signed), and the same text does not pass for a different body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "signing/MinisignPublicKey.h"
#include "signing/MinisignSignature.h"
#include "signing/MinisignVerifier.h"

namespace {

const char* const kBody = "{\"java\": {\"sha1\": \"jar1\"}}\n";
const char* const kPublicKey = "RWR9rTdxAWAVpv796ebCeYrXGjMH/FJyj1ekI/Uc5VCZR1UtILyz5opp";
const char* const kSignatures[] = {
    "untrusted comment: signature from fernwatch test key\n"
    "RUR9rTdxAWAVpgckMKMG7j0ssc7ecMX8kbGZTPiGorJTiGo+"
    "5L4RUb1XSwsBoGjhH9hihN5hcHb8qeLPRg8mica9Sgbc3RN"
    "OVw8=\n"
    "trusted comment: timestamp:1700000000 file:launcher.json\n"
    "if0a5fxPGdT/9Ckhkr5iOAag6ouN+wItseUvXxceloSh4Np77UCugpqW3KQXQpDiG18p6KoVx6nyvX6yKlWrAg==\n",
    "untrusted comment: legacy\n"
    "RWR9rTdxAWAVpn50LOpDtQPs5h+jfcBO0x9fhwONYW6lIgMskWcA8qFMp8KbreLPtT3QXkfT0eKBml6cnUAc5E/P0w6"
    "0QszQkQs=\n"
    "trusted comment: legacy trusted\n"
    "3WLo7z5TrmaxXb1phv9em0U53ypFrsuW28QBiD9aslMJvOPjmhO4DighVM9A0Z2YzTYSyBsIDCVVD4gzzsBsDg==\n",
};

bool sameSigned(const signing::MinisignSignature& a, const signing::MinisignSignature& b) {
  return a.prehashed == b.prehashed && a.keyId == b.keyId && a.signature == b.signature &&
         a.trustedComment == b.trustedComment && a.globalSignature == b.globalSignature;
}

struct Known {
  Known() {
    std::string error;
    if (!signing::MinisignPublicKey::parse(kPublicKey, key, error))
      fwfuzz::fail("test key: " + error);
    for (const char* text : kSignatures) {
      signing::MinisignSignature s;
      if (!signing::MinisignSignature::parse(text, s))
        fwfuzz::fail("a real signature does not read");
      signatures.push_back(s);
      if (!signing::MinisignVerifier::verify(kBody, text, {key}).ok)
        fwfuzz::fail("a real signature fails");
    }
  }
  signing::MinisignPublicKey key;
  std::vector<signing::MinisignSignature> signatures;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return -1;
  static Known known;
  std::string text(reinterpret_cast<const char*>(data), size);

  signing::MinisignSignature read;
  bool parsed = signing::MinisignSignature::parse(text, read);
  if (parsed) {
    std::string written = read.format();
    signing::MinisignSignature again;
    fwfuzz::check(signing::MinisignSignature::parse(written, again),
                  "format() wrote an unreadable text");
    fwfuzz::check(sameSigned(again, read) && again.untrustedComment == read.untrustedComment,
                  "format() changed the signature");
    fwfuzz::check(again.format() == written, "format() is not stable");
  }

  signing::MinisignVerification result =
      signing::MinisignVerifier::verify(kBody, text, {known.key});
  if (!result.ok) return 0;
  fwfuzz::check(parsed, "a text the reader refuses passed the check");
  bool real = false;
  for (const signing::MinisignSignature& s : known.signatures) real = real || sameSigned(read, s);
  fwfuzz::check(real, "a signature that was never made passed the check");
  fwfuzz::check(!signing::MinisignVerifier::verify(std::string(kBody) + " ", text, {known.key}).ok,
                "the signature passed for another body");
  return 0;
}
