/*
 * Checks how minisign signatures and public keys are parsed and verified, which outcome and reason
 * each refusal gives, and that the verdicts agree with the minisign program itself. The
 * verification tests sign kBody with keys made for the test, then damage the signature text, its
 * parsed fields, the body or the list of trusted keys, and compare the verdict. The helpers at the
 * top do that damage, either on the raw text or by parsing, changing and formatting again. The
 * last test needs no key, since it looks only at how line ends are read and written back.
 */
#include "signing/MinisignVerifier.h"

#include <gtest/gtest.h>

#include <functional>

#include "SigningFixtures.h"
#include "signing/MinisignBase64.h"
#include "signing/MinisignSignature.h"

namespace {

using fwtest::TestKey;
using V = signing::MinisignVerification;

// "3" and "abc" each occur once in this text, so replaced() changes exactly the sequence or the
// hash when a case alters the body.
const std::string kBody = "{\"sequence\": 3, \"java\": {\"sha1\": \"abc\"}}\n";

// Goes through the .pub file, so the verifier tests depend on the same parser that PublicKeyTexts
// checks.
signing::MinisignPublicKey publicKeyOf(const TestKey& key) {
  signing::MinisignPublicKey parsed;
  std::string error;
  // An EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns one. A key that fails to parse is reported here and the test runs on.
  EXPECT_TRUE(signing::MinisignPublicKey::parse(fwtest::readFile(key.pubPath()), parsed, error))
      << error;
  return parsed;
}

// Changes the first occurrence only. A text without from fails the test, so a case cannot pass by
// leaving its input unaltered.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // std::string::replace throws std::out_of_range at npos, which would hide the failure just
  // noted.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Turns each "\n" into "\r\n", as an editor or a transfer in text mode would; "a\nb\n" becomes
// "a\r\nb\r\n".
std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Parses a signature, lets change alter it and formats it again.
std::string altered(const std::string& text,
                    const std::function<void(signing::MinisignSignature&)>& change) {
  // Working on the parsed fields lets a case swap a key id or a flag and still produce well-formed
  // text, so the refusal comes from the verification and not from the parser.
  signing::MinisignSignature signature;
  EXPECT_TRUE(signing::MinisignSignature::parse(text, signature));
  change(signature);
  return signature.format();
}

// gtest builds a new fixture for each test, so keys and files are not shared between tests. The
// stranger key is never put in a trusted list.
class MinisignVerifierTest : public ::testing::Test {
 protected:
  // Must stay the first member: the keys below are made inside this folder by their initialisers,
  // which run in order of declaration.
  fwtest::TempDir tmp;
  TestKey current = fwtest::makeKey(tmp, "current");
  TestKey previous = fwtest::makeKey(tmp, "previous");
  TestKey stranger = fwtest::makeKey(tmp, "stranger");
};

// One call of verify() and its expected result. An empty signature stands for none at all, and
// reason is empty exactly when the outcome is Verified.
struct SignatureCase {
  const char* name;
  std::string signature;
  std::vector<signing::MinisignPublicKey> trusted;
  std::string body;
  V::Outcome outcome;
  std::string reason;
};

TEST_F(MinisignVerifierTest, SignatureCases) {
  const std::string byCurrent = fwtest::signWith(current, tmp / "a.json", kBody);
  // The trusted comment is spelled out only to reach the last argument, which asks for the legacy
  // kind: a signature over the body itself instead of over its hash.
  const std::string legacy = fwtest::signWith(current, tmp / "l.json", kBody, "sequence 1", true);
  const std::string byPrevious = fwtest::signWith(previous, tmp / "p.json", kBody);
  const std::string byStranger = fwtest::signWith(stranger, tmp / "s.json", kBody);
  const signing::MinisignPublicKey currentKey = publicKeyOf(current),
                                   previousKey = publicKeyOf(previous);
  const std::vector<signing::MinisignPublicKey> justCurrent{currentKey};
  // The list during a change of keys: signatures by the new key and by the old one must both pass.
  const std::vector<signing::MinisignPublicKey> rotated{currentKey, previousKey};

  // "RU" begins the base64 of "ED", the prehashed kind; "RX" keeps the "E" but changes the second
  // letter, so the algorithm is unknown. In three_lines, rfind starts before the final newline,
  // finds the one ending line three, and so cuts off the global signature. In forged_key_id the
  // key id is found in the list, but neither signature was made with that key; expecting
  // BodyMismatch shows that the body is judged before the comment.
  const std::vector<SignatureCase> cases{
      {"prehashed", byCurrent, justCurrent, kBody, V::Verified, ""},
      {"legacy", legacy, justCurrent, kBody, V::Verified, ""},
      {"rotated_new_key", byCurrent, rotated, kBody, V::Verified, ""},
      {"rotated_old_key", byPrevious, rotated, kBody, V::Verified, ""},
      {"crlf_lines", withCrlf(byCurrent), justCurrent, kBody, V::Verified, ""},
      {"no_signature", "", justCurrent, kBody, V::NoSignature, "no signature"},
      {"garbage", "<html>Not Found</html>\n", justCurrent, kBody, V::Malformed, "malformed"},
      {"three_lines", byCurrent.substr(0, byCurrent.rfind('\n', byCurrent.size() - 2) + 1),
       justCurrent, kBody, V::Malformed, "malformed"},
      {"bad_base64", replaced(byCurrent, "\nRU", "\n!!"), justCurrent, kBody, V::Malformed,
       "malformed"},
      {"unknown_algorithm", replaced(byCurrent, "\nRU", "\nRX"), justCurrent, kBody, V::Malformed,
       "malformed"},
      {"no_key_trusted", byCurrent, {}, kBody, V::UntrustedKey, "not signed by a trusted key"},
      {"wrong_key", byStranger, justCurrent, kBody, V::UntrustedKey, "not signed by a trusted key"},
      {"retired_key", byPrevious, justCurrent, kBody, V::UntrustedKey,
       "not signed by a trusted key"},
      {"changed_byte", byCurrent, justCurrent, replaced(kBody, "3", "4"), V::BodyMismatch,
       "does not match the manifest"},
      {"appended_byte", byCurrent, justCurrent, kBody + " ", V::BodyMismatch,
       "does not match the manifest"},
      {"legacy_changed_byte", legacy, justCurrent, replaced(kBody, "abc", "abd"), V::BodyMismatch,
       "does not match the manifest"},
      {"forged_key_id",
       altered(byStranger, [&](signing::MinisignSignature& s) { s.keyId = currentKey.keyId; }),
       justCurrent, kBody, V::BodyMismatch, "does not match the manifest"},
      {"prehashed_relabelled_legacy",
       altered(byCurrent, [](signing::MinisignSignature& s) { s.prehashed = false; }), justCurrent,
       kBody, V::BodyMismatch, "does not match the manifest"},
      {"trusted_comment_changed", replaced(byCurrent, "sequence 1", "sequence 9"), justCurrent,
       kBody, V::CommentMismatch, "trusted comment does not match"},
      {"global_signature_of_another",
       altered(byCurrent,
               [&](signing::MinisignSignature& s) {
                 // The global signature covers the signature bytes and the trusted comment. Both
                 // donors have the same comment, so only the differing signature bytes can make
                 // this one fail.
                 signing::MinisignSignature other;
                 // A fatal failure leaves this lambda only; altered() would still format the
                 // signature.
                 ASSERT_TRUE(signing::MinisignSignature::parse(legacy, other));
                 s.globalSignature = other.globalSignature;
               }),
       justCurrent, kBody, V::CommentMismatch, "trusted comment does not match"},
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.name);
    V result = signing::MinisignVerifier::verify(c.body, c.signature, c.trusted);
    EXPECT_EQ(result.outcome, c.outcome);
    // ok must follow from the outcome, so callers may test either one.
    EXPECT_EQ(result.ok, c.outcome == V::Verified);
    EXPECT_EQ(result.reason, c.reason);
    if (result.ok) {
      EXPECT_EQ(result.trustedComment, "sequence 1");
      // Eight bytes of key id written as hex give 16 digits.
      EXPECT_EQ(result.keyId.size(), 16u);
    }
  }
}

// With two trusted keys the result must name the one that signed, here the second in the list, and
// not simply the first.
TEST_F(MinisignVerifierTest, VerifiedSignatureNamesItsKey) {
  const std::string byPrevious = fwtest::signWith(previous, tmp / "p.json", kBody, "release 7");
  V result = signing::MinisignVerifier::verify(kBody, byPrevious,
                                               {publicKeyOf(current), publicKeyOf(previous)});
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.keyId, publicKeyOf(previous).keyIdHex());
  // The id is also looked up in the .pub file's text, so what a log shows can be compared with the
  // key file by eye.
  EXPECT_NE(fwtest::readFile(previous.pubPath()).find(result.keyId), std::string::npos);
  EXPECT_EQ(result.trustedComment, "release 7");
}

// A text offered as a public key, and whether parse() must take it.
struct KeyTextCase {
  const char* name;
  std::string text;
  bool ok;
};

// Both the whole .pub file and its bare key line are accepted. Cutting four base64 characters
// removes three bytes, so that text still decodes but is too short. "RV" in place of "RW" changes
// the second algorithm letter, and comment_missing has a first line without the expected comment
// prefix.
TEST_F(MinisignVerifierTest, PublicKeyTexts) {
  const std::string file = fwtest::readFile(current.pubPath());
  const std::string line = current.line();
  const std::vector<KeyTextCase> cases{
      {"pub_file", file, true},
      {"line", line, true},
      {"line_with_newline", line + "\n", true},
      {"empty", "", false},
      {"truncated_line", line.substr(0, line.size() - 4), false},
      {"secret_key_file", fwtest::readFile(current.keyPath()), false},
      {"other_algorithm", "RV" + line.substr(2), false},
      {"comment_missing", "comment\n" + line + "\n", false},
  };
  for (const KeyTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    signing::MinisignPublicKey key;
    std::string error;
    EXPECT_EQ(signing::MinisignPublicKey::parse(c.text, key, error), c.ok);
    if (c.ok) {
      // Whatever form was read, base64() gives back the bare line.
      EXPECT_EQ(key.base64(), line);
    } else {
      // A refusal has to explain itself; the wording is left open.
      EXPECT_FALSE(error.empty());
    }
  }
}

// Our signatures pass minisign's check and minisign's pass ours, for both
// kinds of signature and both makers of the key.
TEST_F(MinisignVerifierTest, AgreesWithMinisignBothWays) {
  FW_REQUIRE_MINISIGN();
  TestKey theirs = fwtest::minisignKey(tmp, "theirs");
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    // Two kinds of signature times two key makers gives four rounds, each checked in both
    // directions.
    for (const TestKey* key : {&current, &theirs}) {
      SCOPED_TRACE(key->dir);
      const std::string ours = tmp / (key == &current ? "ours.json" : "ours-theirs.json");
      fwtest::signWith(*key, ours, kBody, "sequence 1", legacy);
      // minisign looks for the signature in the file's name plus ".minisig", which signWith() has
      // left there. -P takes the key as its base64 line, not as a file.
      fwtest::RunResult checked = fwtest::minisign({"-Vm", ours, "-P", key->line()});
      EXPECT_EQ(checked.exitCode, 0) << checked.err;
      EXPECT_NE(checked.out.find("Trusted comment: sequence 1"), std::string::npos) << checked.out;

      const std::string byMinisign = fwtest::minisignSign(*key, tmp / "theirs.json", kBody, legacy);
      V result = signing::MinisignVerifier::verify(kBody, byMinisign, {publicKeyOf(*key)});
      EXPECT_TRUE(result.ok) << result.reason;
      EXPECT_EQ(result.trustedComment, "sequence 1");
      // The same signature must fail once the body grows by a byte, so the success above was not
      // given regardless of the body.
      EXPECT_EQ(
          signing::MinisignVerifier::verify(kBody + "x", byMinisign, {publicKeyOf(*key)}).outcome,
          V::BodyMismatch);
    }
  }
}

// minisign refuses what we refuse: a changed body and a changed comment.
TEST_F(MinisignVerifierTest, MinisignRefusesAlteredSignatures) {
  FW_REQUIRE_MINISIGN();
  const std::string path = tmp / "m.json";
  const std::string signature = fwtest::signWith(current, path, kBody);
  // The body on disk is still the signed one, so only the changed comment can cause this refusal.
  fwtest::writeFile(path + ".minisig", replaced(signature, "sequence 1", "sequence 9"));
  EXPECT_NE(fwtest::minisign({"-Vm", path, "-P", current.line()}).exitCode, 0);
  // The good signature goes back first, so that the second refusal is due to the body alone.
  fwtest::writeFile(path + ".minisig", signature);
  fwtest::writeFile(path, kBody + " ");
  EXPECT_NE(fwtest::minisign({"-Vm", path, "-P", current.line()}).exitCode, 0);
}

}  // namespace

namespace {

// Carriage returns at the ends of lines are line ends, however many there
// are: a comment read from such a file is written back by format() into a
// text that reads as the same signature (an untrusted comment that kept a
// "\r" would lose it at every round trip, and a trusted comment would then
// no longer verify).
TEST(MinisignSignatureText, CarriageReturnsBeforeLineEndsAreDropped) {
  // Algorithm, key id and signature: 2 + 8 + 64 = 74 bytes. The filler is no real signature, which
  // is enough here because parsing checks the form only.
  std::vector<unsigned char> bytes(2 + 8 + 64, 7);
  bytes[0] = 'E';
  bytes[1] = 'D';
  const std::string base64Signature = signing::MinisignBase64::encode(bytes.data(), bytes.size());
  // Skips the 2 + 8 leading bytes and reuses the 64 signature bytes; a global signature needs only
  // the right length to parse.
  const std::string base64Global = signing::MinisignBase64::encode(bytes.data() + 10, 64);
  for (const char* ends : {"\r\n", "\r\r\n", "\r\r\r\n"}) {
    // PrintToString shows the carriage returns as escapes, so a failure names its case readably.
    SCOPED_TRACE(testing::PrintToString(std::string(ends)));
    std::string text = std::string("untrusted comment: u") + ends + base64Signature + ends +
                       "trusted comment: t" + ends + base64Global + ends;
    signing::MinisignSignature read;
    ASSERT_TRUE(signing::MinisignSignature::parse(text, read));
    EXPECT_EQ(read.untrustedComment, "u");
    EXPECT_EQ(read.trustedComment, "t");
    signing::MinisignSignature again;
    ASSERT_TRUE(signing::MinisignSignature::parse(read.format(), again));
    EXPECT_EQ(again.trustedComment, read.trustedComment);
    // Formatting must settle after one round: reading the written text and writing it again
    // changes nothing.
    EXPECT_EQ(again.format(), read.format());
  }
}

}  // namespace
