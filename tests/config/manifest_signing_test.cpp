/*
 * Makes key pairs, signs a small manifest with them and verifies the result, first through the
 * ManifestSigning functions and then through the fernwatch-publish program. A key pair is made in
 * a folder that must already exist, signing puts its output beside the manifest as a .minisig
 * file, and verification takes the body, the signature's text and the path of the public key.
 * Refused calls are also checked for what they leave on disk. Where the minisign tool takes part,
 * each side has to accept what the other made.
 */
#include "ManifestSigning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "SigningFixtures.h"

namespace {

namespace fs = std::filesystem;
using fwtest::TestKey;

// Written to the manifest file and also handed to verify, so both must be the same bytes, final
// newline included.
const std::string kBody = "{\"sequence\": 5}\n";

// The mask drops the file type, so a regular file's 0100600 becomes 0600. If stat fails, the
// zeroed struct makes the result 0 and the expectation reports the path.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::string publish() { return fwtest::binDir() + "/fernwatch-publish"; }

fwtest::RunResult runPublish(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {}) {
  // The first element is argv[0], the program's own name; the caller's arguments start after it.
  std::vector<std::string> argv{"fernwatch-publish"};
  argv.insert(argv.end(), args.begin(), args.end());
  fwtest::RunOptions options;
  options.env = env;
  return fwtest::run(publish(), argv, options);
}

// gtest builds a new fixture object for each test, so every test starts with its own folder and
// the same file names can be used again.
class ManifestSigningTest : public ::testing::Test {
 protected:
  fwtest::TempDir tmp;
};

TEST_F(ManifestSigningTest, KeyFilesHaveMinisignsShape) {
  TestKey key = fwtest::makeKey(tmp, "k");
  const std::string pub = fwtest::readFile(key.pubPath());
  signing::MinisignPublicKey parsed;
  std::string error;
  ASSERT_TRUE(signing::MinisignPublicKey::parse(pub, parsed, error)) << error;
  // The expected text is rebuilt from the parsed key, so the file must hold exactly these two
  // lines, each ended by a newline, and nothing more.
  EXPECT_EQ(pub, "untrusted comment: minisign public key " + parsed.keyIdHex() + "\n" +
                     parsed.base64() + "\n");
  EXPECT_EQ(parsed.base64().substr(0, 2), "RW");
  // Only the owner may read the secret key, while the public key is readable by everyone.
  EXPECT_EQ(modeOf(key.keyPath()), 0600u);
  EXPECT_EQ(modeOf(key.pubPath()), 0644u);
  // Starts as the opposite of the expected answer, so that a call which never sets it fails the
  // check below.
  bool encrypted = true;
  ASSERT_TRUE(ManifestSigning::secretKeyIsEncrypted(key.keyPath(), encrypted, error)) << error;
  EXPECT_FALSE(encrypted);
  EXPECT_FALSE(fs::exists(key.keyPath() + ".tmp"));
}

TEST_F(ManifestSigningTest, RefusesToOverwriteKeys) {
  // Either file on its own must block the whole pair. The planted file has to keep its content,
  // and the other half must not appear beside it.
  for (const char* existing : {"fernwatch.pub", "fernwatch.key"}) {
    SCOPED_TRACE(existing);
    // The slash binds tighter than the plus, so this gives a folder such as fernwatch.pub.d inside
    // tmp.
    const std::string dir = tmp / existing + std::string(".d");
    fwtest::writeFile(dir + "/" + existing, "keep me\n");
    std::string error;
    EXPECT_FALSE(ManifestSigning::generateKeyPair(dir, false, "", error));
    EXPECT_NE(error.find("refusing to overwrite"), std::string::npos) << error;
    EXPECT_EQ(fwtest::readFile(dir + "/" + existing), "keep me\n");
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), existing);
  }
  std::string error;
  // Two more refusals: a folder that does not exist, and encryption asked for with an empty
  // password.
  EXPECT_FALSE(ManifestSigning::generateKeyPair(tmp / "missing", false, "", error));
  EXPECT_FALSE(ManifestSigning::generateKeyPair(tmp.path(), true, "", error));
  EXPECT_FALSE(fs::exists(tmp / "fernwatch.key"));
}

TEST_F(ManifestSigningTest, EncryptedKeyNeedsItsPassword) {
  const std::string dir = tmp / "enc";
  fs::create_directories(dir);
  std::string error;
  // This overload takes the key derivation limits as well; the quick ones keep the test from
  // paying the full cost of scrypt.
  ASSERT_TRUE(
      ManifestSigning::generateKeyPair(dir, true, "correct horse", fwtest::quickKdf(), error))
      << error;
  TestKey key{dir};
  bool encrypted = false;
  ASSERT_TRUE(ManifestSigning::secretKeyIsEncrypted(key.keyPath(), encrypted, error));
  EXPECT_TRUE(encrypted);
  const std::string manifest = tmp / "launcher.json";
  fwtest::writeFile(manifest, kBody);
  // The wrong password is tried first, while no signature exists yet, so the missing .minisig
  // shows that the failed call wrote nothing.
  EXPECT_FALSE(ManifestSigning::signFile(manifest, key.keyPath(), "wrong", "c", error));
  EXPECT_EQ(error, "wrong password");
  EXPECT_FALSE(fs::exists(manifest + ".minisig"));
  ASSERT_TRUE(ManifestSigning::signFile(manifest, key.keyPath(), "correct horse", "c", error))
      << error;
  signing::MinisignVerification result =
      ManifestSigning::verify(kBody, fwtest::readFile(manifest + ".minisig"), key.pubPath());
  EXPECT_TRUE(result.ok) << result.reason;
}

// minisign signs with our encrypted key (its password on standard input)
// and we sign with minisign's, whose scrypt limits are minisign's own.
TEST_F(ManifestSigningTest, EncryptedKeysWorkWithMinisign) {
  FW_REQUIRE_MINISIGN();
  const std::string ours = tmp / "ours";
  fs::create_directories(ours);
  std::string error;
  ASSERT_TRUE(ManifestSigning::generateKeyPair(ours, true, "pw1", fwtest::quickKdf(), error));
  const std::string manifest = tmp / "launcher.json";
  fwtest::writeFile(manifest, kBody);
  // minisign reads the password from its standard input, hence the newline after it.
  fwtest::RunResult signedByMinisign =
      fwtest::minisign({"-S", "-s", ours + "/fernwatch.key", "-m", manifest}, "pw1\n");
  ASSERT_EQ(signedByMinisign.exitCode, 0) << signedByMinisign.err;
  EXPECT_TRUE(ManifestSigning::verify(kBody, fwtest::readFile(manifest + ".minisig"),
                                      ours + "/fernwatch.pub")
                  .ok);

  TestKey theirs{tmp / "theirs"};
  fs::create_directories(theirs.dir);
  // The password is given twice because minisign asks for it again when it creates a key.
  fwtest::RunResult made =
      fwtest::minisign({"-G", "-p", theirs.pubPath(), "-s", theirs.keyPath()}, "pw2\npw2\n");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // This replaces the signature left from the first half, which was made with the other key and
  // would not verify against theirs.
  ASSERT_TRUE(ManifestSigning::signFile(manifest, theirs.keyPath(), "pw2", "c", error)) << error;
  fwtest::RunResult checked = fwtest::minisign({"-Vm", manifest, "-p", theirs.pubPath()});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
}

TEST_F(ManifestSigningTest, UnreadableOrDamagedKeys) {
  TestKey key = fwtest::makeKey(tmp, "k");
  const std::string manifest = tmp / "launcher.json";
  fwtest::writeFile(manifest, kBody);
  std::string secret = fwtest::readFile(key.keyPath());
  std::string flipped = secret;
  // An A becomes B and any other character becomes A, so the character is certain to change yet
  // stays within the base64 alphabet.
  flipped[flipped.size() - 10] = flipped[flipped.size() - 10] == 'A' ? 'B' : 'A';
  const std::string damaged = tmp / "damaged.key";
  fwtest::writeFile(damaged, flipped);
  struct Case {
    const char* name;
    std::string keyPath;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", tmp / "none.key", "cannot read secret key: " + (tmp / "none.key")},
           {"public_key", key.pubPath(), "not a minisign secret key: " + key.pubPath()},
           {"damaged", damaged, "damaged secret key"},
       }) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ManifestSigning::signFile(manifest, c.keyPath, "", "c", error));
    EXPECT_EQ(error, c.error);
    // All the cases share one signature path, so a file left by any of them would show up here.
    EXPECT_FALSE(fs::exists(manifest + ".minisig"));
  }
  std::string error;
  // The key is good and has no password, so the refusal is down to the comment: the signature
  // format gives it a single line.
  EXPECT_FALSE(ManifestSigning::signFile(manifest, key.keyPath(), "", "two\nlines", error));
  // The text "x" is no signature either, but the reason has to name the unreadable public key.
  signing::MinisignVerification noKey = ManifestSigning::verify(kBody, "x", tmp / "none.pub");
  EXPECT_FALSE(noKey.ok);
  EXPECT_EQ(noKey.reason, "cannot read public key: " + (tmp / "none.pub"));
}

// The commands as a publisher runs them: keygen, then sign, with the
// password from the environment or a file for an encrypted key.
TEST_F(ManifestSigningTest, KeygenAndSignCommands) {
  const std::string ci = tmp / "ci";
  fs::create_directories(ci);
  fwtest::RunResult made = runPublish({"keygen", ci, "--unencrypted"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The same command on the same folder now finds the keys of the first run and must fail.
  fwtest::RunResult again = runPublish({"keygen", ci, "--unencrypted"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("refusing to overwrite"), std::string::npos) << again.err;

  const std::string manifest = tmp / "launcher.json";
  fwtest::writeFile(manifest, kBody);
  fwtest::RunResult signedManifest =
      runPublish({"sign", manifest, "--key", ci + "/fernwatch.key", "--trusted-comment", "r 5"});
  ASSERT_EQ(signedManifest.exitCode, 0) << signedManifest.err;
  signing::MinisignVerification result = ManifestSigning::verify(
      kBody, fwtest::readFile(manifest + ".minisig"), ci + "/fernwatch.pub");
  EXPECT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.trustedComment, "r 5");

  // keygen with a password writes minisign's (slow) scrypt limits: made
  // once here; the signing runs on a key with small limits.
  const std::string secure = tmp / "secure";
  fs::create_directories(secure);
  // The file ends with a newline, but the quick key below is made with plain "s3cret". Signing
  // from this file therefore works only if the line end is not taken as part of the password.
  fwtest::writeFile(tmp / "password", "s3cret\n");
  fwtest::RunResult encrypted = runPublish({"keygen", secure, "--password-file", tmp / "password"});
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  bool isEncrypted = false;
  std::string error;
  ASSERT_TRUE(ManifestSigning::secretKeyIsEncrypted(secure + "/fernwatch.key", isEncrypted, error));
  EXPECT_TRUE(isEncrypted);

  const std::string quick = tmp / "quick";
  fs::create_directories(quick);
  ASSERT_TRUE(ManifestSigning::generateKeyPair(quick, true, "s3cret", fwtest::quickKdf(), error));
  // Removes the signature of the unencrypted key, or the check after the wrong password would find
  // that one.
  fs::remove(manifest + ".minisig");
  fwtest::RunResult wrong = runPublish({"sign", manifest, "--key", quick + "/fernwatch.key"},
                                       {{"FERNWATCH_KEY_PASSWORD", "nope"}});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
  EXPECT_FALSE(fs::exists(manifest + ".minisig"));
  fwtest::RunResult fromEnvironment =
      runPublish({"sign", manifest, "--key", quick + "/fernwatch.key"},
                 {{"FERNWATCH_KEY_PASSWORD", "s3cret"}});
  EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
  // Removed again, so that the signature verified below can only come from the run with the
  // password file.
  fs::remove(manifest + ".minisig");
  fwtest::RunResult fromFile = runPublish(
      {"sign", manifest, "--key", quick + "/fernwatch.key", "--password-file", tmp / "password"});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_TRUE(ManifestSigning::verify(kBody, fwtest::readFile(manifest + ".minisig"),
                                      quick + "/fernwatch.pub")
                  .ok);
  // An extra check for machines that have minisign; without it the verification above still
  // stands.
  if (fwtest::haveMinisign()) {
    fwtest::RunResult checked = fwtest::minisign({"-Vm", manifest, "-p", quick + "/fernwatch.pub"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
  }
}

}  // namespace
