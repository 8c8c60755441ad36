#pragma once

// Key pairs and signatures for the tests of signed manifests: made with our
// own publisher code (ManifestSigning) or with the minisign command.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ManifestSigning.h"
#include "signing/MinisignPublicKey.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fwtest {

// Small scrypt limits for encrypted test keys (minisign reads them from the
// file like its own).
inline ManifestSigning::KdfLimits quickKdf() {
  ManifestSigning::KdfLimits limits;
  limits.opslimit = 524288;
  limits.memlimit = 16 * 1024 * 1024;
  return limits;
}

// A key pair in a folder of its own: dir/fernwatch.pub and dir/fernwatch.key.
struct TestKey {
  std::string dir;
  std::string pubPath() const { return dir + "/fernwatch.pub"; }
  std::string keyPath() const { return dir + "/fernwatch.key"; }
  // The base64 line of the public key ("RW...").
  std::string line() const {
    signing::MinisignPublicKey key;
    std::string error;
    EXPECT_TRUE(signing::MinisignPublicKey::parse(readFile(pubPath()), key, error)) << error;
    return key.base64();
  }
};

// Makes an unencrypted key pair in parent/name with our own code.
inline TestKey makeKey(const TempDir& parent, const std::string& name) {
  TestKey key{parent / name};
  std::filesystem::create_directories(key.dir);
  std::string error;
  EXPECT_TRUE(ManifestSigning::generateKeyPair(key.dir, false, "", error)) << error;
  return key;
}

// Writes body to path and signs it with key; answers the signature's text.
inline std::string signWith(const TestKey& key, const std::string& path, const std::string& body,
                            const std::string& comment = "sequence 1", bool legacy = false) {
  writeFile(path, body);
  std::string error;
  EXPECT_TRUE(ManifestSigning::signFile(path, key.keyPath(), "", comment, error, legacy)) << error;
  return readFile(path + ".minisig");
}

inline const char* minisignProgram() { return "/usr/bin/minisign"; }
inline bool haveMinisign() { return access(minisignProgram(), X_OK) == 0; }

#define FW_REQUIRE_MINISIGN()                                                        \
  if (!fwtest::haveMinisign())                                                       \
  GTEST_SKIP() << "minisign is not installed (scripts/setup installs it); skipping " \
                  "the check against minisign's own command"

// Runs minisign with args; input goes to its standard input (passwords).
inline RunResult minisign(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv{"minisign"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.input = input;
  return run(minisignProgram(), argv, options);
}

// Makes an unencrypted key pair with minisign in parent/name.
inline TestKey minisignKey(const TempDir& parent, const std::string& name) {
  TestKey key{parent / name};
  std::filesystem::create_directories(key.dir);
  RunResult made = minisign({"-G", "-W", "-p", key.pubPath(), "-s", key.keyPath()});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return key;
}

// Writes body to path and signs it with minisign (legacy: -l); answers the
// signature's text.
inline std::string minisignSign(const TestKey& key, const std::string& path,
                                const std::string& body, bool legacy = false) {
  writeFile(path, body);
  std::vector<std::string> args{"-S", "-s", key.keyPath(), "-m", path, "-t", "sequence 1"};
  if (legacy) args.push_back("-l");
  RunResult signedFile = minisign(args);
  EXPECT_EQ(signedFile.exitCode, 0) << signedFile.err;
  return readFile(path + ".minisig");
}

}  // namespace fwtest
