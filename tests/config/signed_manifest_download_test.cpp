/*
 * Downloads a launcher manifest from a loopback server and checks whether the resulting
 * configuration is used or refused, which lines the log gets and what is left in the data folder.
 * The larger tests are tables: a row resets the log and any stored state it depends on, publishes
 * a manifest with its signature, builds a LauncherConfiguration and compares the outcome.
 * Resetting has to come before the download, because the log is compared as a whole and an
 * accepted manifest writes a sequence floor that later downloads are measured against. The
 * fixture's server, keys and temporary folder are shared by the rows of a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ConfigTestSupport.h"
#include "SigningFixtures.h"
#include "config/LauncherConfiguration.h"
#include "config/ManifestSequenceStore.h"
#include "config/ManifestTrust.h"
#include "support/LoopbackServer.h"

namespace {

using Lines = std::vector<std::string>;
using fwtest::Reply;
using fwtest::TestKey;

// The extra text lands directly after the number, so it must start with a comma: manifest(9, R"(,
// "expires": "x")") begins {"sequence": 9, "expires": "x", "java": and so on. The "app1" hash is
// what accepted rows look for in appHash.
std::string manifest(int sequence, const std::string& extra = "") {
  return R"({"sequence": )" + std::to_string(sequence) + extra +
         R"(, "java": {"sha1": "jar1", "lzma": {"url": "http://h/l.lzma"}},
             "osx": {"apphash": "app1"}})";
}

// A launcher configuration downloaded from a loopback server with a list of
// trusted keys of the test's own, in a data folder of its own.
class SignedManifestDownload : public ::testing::Test {
 protected:
  // The fetch happens while the object is constructed, so publish and any replacement of f.log
  // must come first. The configuration is handed the log object current at that moment.
  std::unique_ptr<LauncherConfiguration> download(const std::vector<std::string>& keys) {
    f.settings->manifestUrl = server.url("/launcher.json");
    f.settings->javaVersion = "jre-1";  // one try
    return std::make_unique<LauncherConfiguration>(&f.platform, *f.settings, *f.log, keys);
  }
  // Serves body as the manifest and signature as its ".minisig".
  void publish(const std::string& body, const Reply& signature) {
    server.serve("/launcher.json", Reply::text(body));
    server.serve("/launcher.json.minisig", signature);
  }
  std::string fromLine() const {
    return "LauncherConfiguration from: " + server.url("/launcher.json");
  }
  // The key id is taken from the key's own line, so expected lines need no fixed ids. The default
  // comment is free text in the signature and is not compared with the manifest: a manifest of
  // sequence 3 signed with "sequence 1" is accepted.
  std::string signedLine(const TestKey& key, const std::string& comment = "sequence 1") const {
    signing::MinisignPublicKey parsed;
    std::string error;
    signing::MinisignPublicKey::parse(key.line(), parsed, error);
    return "Manifest signed by key " + parsed.keyIdHex() + ": " + comment;
  }
  // Makes a new store for each call, so a test asks about the files and not about an object kept
  // from before the download. Both arguments are the same temporary folder, which lets one test
  // place all floor files under one root.
  ManifestSequenceStore store() const { return ManifestSequenceStore(f.tmp.path(), f.tmp.path()); }

  fwtest::ConfigFixture f;
  // Must stay declared before the three TestKey members: members are initialised in declaration
  // order and makeKey uses this folder.
  fwtest::TempDir keys;
  TestKey current = fwtest::makeKey(keys, "current");
  TestKey previous = fwtest::makeKey(keys, "previous");
  // Never put in a list of keys handed to download, so its signatures are well formed but must not
  // count.
  TestKey stranger = fwtest::makeKey(keys, "stranger");
  fwtest::LoopbackServer server;
};

struct DownloadCase {
  const char* name;
  std::string body;
  Reply signature;
  std::vector<std::string> trusted;
  std::string logLine;  // the line after the "from" line
  bool valid;
};

// A refused manifest must leave no partial result: even when the body is readable and names
// "app1", the hashes and URL stay empty and the sequence stays 0.
void expectRefused(const LauncherConfiguration& config) {
  EXPECT_FALSE(config.valid);
  EXPECT_EQ(config.appHash, "");
  EXPECT_EQ(config.launcherHash, "");
  EXPECT_EQ(config.launcherUrl, "");
  EXPECT_EQ(config.sequence, 0u);
}

TEST_F(SignedManifestDownload, SignatureCases) {
  const std::string body = manifest(3);
  const std::string path = keys / "launcher.json";
  const std::string byCurrent = fwtest::signWith(current, path, body);
  const std::string legacy = fwtest::signWith(current, path, body, "sequence 1", true);
  const std::string byPrevious = fwtest::signWith(previous, path, body);
  const std::string byStranger = fwtest::signWith(stranger, path, body);
  // A good signature by the right key, but over manifest(30). Served beside manifest(3) it passes
  // the key lookup and fails on the bytes, which separates that refusal from the one for a wrong
  // key.
  const std::string ofOther = fwtest::signWith(current, path, manifest(30));
  std::string commentChanged = byCurrent;
  // Both texts are 10 characters, so only the comment differs and the signature over the manifest
  // still fits. Should the comment not be found, replace throws and the test fails instead of
  // running with an unchanged signature.
  commentChanged.replace(commentChanged.find("sequence 1"), 10, "sequence 2");
  const std::vector<std::string> justCurrent{current.line()};
  const std::vector<std::string> rotated{current.line(), previous.line()};
  const std::string signedByCurrent = signedLine(current);

  // Rows differ in as little as possible. The signature by the previous key is accepted with the
  // rotated list and refused with the current key alone, and the oversized one is a good signature
  // followed by 5000 more characters.
  std::vector<DownloadCase> cases{
      {"prehashed", body, Reply::text(byCurrent), justCurrent, signedByCurrent, true},
      {"legacy", body, Reply::text(legacy), justCurrent, signedByCurrent, true},
      {"rotated_in_key", body, Reply::text(byCurrent), rotated, signedByCurrent, true},
      {"key_before_rotation", body, Reply::text(byPrevious), rotated, signedLine(previous), true},
      {"no_signature_file", body, Reply::text("Not Found", 404), justCurrent,
       "Manifest signature: no signature", false},
      {"empty_signature", body, Reply::text(""), justCurrent, "Manifest signature: no signature",
       false},
      {"garbage", body, Reply::text("<html>hello</html>"), justCurrent,
       "Manifest signature: malformed", false},
      {"too_large", body, Reply::text(byCurrent + std::string(5000, '#')), justCurrent,
       "Manifest signature: too large", false},
      {"wrong_key", body, Reply::text(byStranger), justCurrent,
       "Manifest signature: not signed by a trusted key", false},
      {"retired_key", body, Reply::text(byPrevious), justCurrent,
       "Manifest signature: not signed by a trusted key", false},
      {"changed_bytes", body, Reply::text(ofOther), justCurrent,
       "Manifest signature: does not match the manifest", false},
      {"trusted_comment_changed", body, Reply::text(commentChanged), justCurrent,
       "Manifest signature: trusted comment does not match", false},
  };
  // Checks signatures made by the real minisign program too, in both kinds, so the fixtures' own
  // signer is not the only source of accepted signatures.
  if (fwtest::haveMinisign()) {
    TestKey theirs = fwtest::minisignKey(keys, "theirs");
    for (bool legacyKind : {false, true}) {
      cases.push_back({legacyKind ? "minisign_legacy" : "minisign_prehashed",
                       body,
                       Reply::text(fwtest::minisignSign(theirs, path, body, legacyKind)),
                       {theirs.line()},
                       signedLine(theirs),
                       true});
    }
  } else {
    // Prints a note instead of skipping, because a skip would also drop the rows already in the
    // table.
    std::cout << "minisign is not installed; its signatures are not in the table" << std::endl;
  }
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(f.logPath());
    // An accepted row leaves a number behind. Without this, the check that a refused row stored
    // nothing would find the file of an earlier row.
    std::filesystem::remove(store().path());
    f.log = std::make_unique<LogFile>(f.logPath(), false, false);
    publish(c.body, c.signature);
    server.clearRequests();
    auto config = download(c.trusted);
    EXPECT_EQ(f.logLines(), (Lines{fromLine(), c.logLine}));
    // Exactly one request is expected in refused rows as well, so a missing or bad signature is
    // not asked for again.
    EXPECT_EQ(server.requestCount("/launcher.json.minisig"), 1);
    if (c.valid) {
      EXPECT_TRUE(config->valid);
      EXPECT_EQ(config->appHash, "app1");
      EXPECT_EQ(config->sequence, 3u);
      EXPECT_EQ(store().highest(), 3u);
    } else {
      expectRefused(*config);
      EXPECT_FALSE(std::filesystem::exists(store().path()));
    }
  }
}

// A real web server's error page (nginx answers 404 with an HTML body) is
// named by its status, signed or not; where signatures are checked, the
// signature's own 404 page is no signature.
TEST_F(SignedManifestDownload, AnErrorPageNamesItsStatus) {
  const char* page = "<html><head><title>404 Not Found</title></head></html>";
  server.serve("/launcher.json", Reply::text(page, 404));
  server.serve("/launcher.json.minisig", Reply::text(page, 404));
  const std::string failed =
      "Failed to download config file: HTTP 404 Not Found (" + server.url("/launcher.json") + ")";
  struct Case {
    const char* name;
    std::vector<std::string> trusted;
    Lines lines;  // after the "from" line
  } cases[] = {
      {"unsigned", {}, {failed}},
      {"signed", {current.line()}, {failed, "Manifest signature: no signature"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(f.logPath());
    f.log = std::make_unique<LogFile>(f.logPath(), false, false);
    auto config = download(c.trusted);
    expectRefused(*config);
    Lines expected{fromLine()};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(f.logLines(), expected);
  }
}

// An empty logLine means the manifest is accepted and the usual signed line is expected. The
// storedAfter value shows whether the floor moved.
struct OrderCase {
  const char* name;
  uint64_t stored;
  std::string body;
  std::string logLine;
  uint64_t storedAfter;
};

TEST_F(SignedManifestDownload, RollbackAndExpiry) {
  // Only accepted manifests raise the floor: the expired one has sequence 9, yet 7 remains. An
  // equal sequence passes here because raiseTo is given just a number, with no recorded manifest
  // to compare against.
  const std::vector<OrderCase> cases{
      {"older", 7, manifest(4), "Manifest sequence: 4 is older than 7", 7},
      {"same_again", 7, manifest(7), "", 7},
      {"newer", 7, manifest(8), "", 8},
      {"no_sequence", 7, R"({"osx": {"apphash": "app1"}})",
       "Manifest sequence: missing or not a positive integer", 7},
      {"text_sequence", 7, R"({"sequence": "9", "osx": {"apphash": "app1"}})",
       "Manifest sequence: missing or not a positive integer", 7},
      {"expired", 7, manifest(9, R"(, "expires": "2020-01-01T00:00:00Z")"),
       "Manifest expired: 2020-01-01T00:00:00Z", 7},
      {"not_yet_expired", 7, manifest(9, R"(, "expires": "2999-01-01T00:00:00Z")"), "", 9},
      {"expiry_not_text", 7, manifest(9, R"(, "expires": 20270301)"),
       "Manifest expiry: not a UTC time: 20270301", 7},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(f.logPath());
    f.log = std::make_unique<LogFile>(f.logPath(), false, false);
    std::filesystem::remove(store().path());
    // The record counts towards the floor as well as the number. Left in place, the one written by
    // the "newer" row would hold 8 and spoil the following rows, which start from 7.
    std::filesystem::remove(store().recordPath());
    ASSERT_TRUE(store().raiseTo(c.stored));
    // Every body gets a good signature by the current key, so a refusal can only come from its
    // sequence or expiry.
    publish(c.body, Reply::text(fwtest::signWith(current, keys / "m.json", c.body)));
    auto config = download({current.line()});
    const std::string line = c.logLine.empty() ? signedLine(current) : c.logLine;
    EXPECT_EQ(f.logLines(), (Lines{fromLine(), line}));
    EXPECT_EQ(config->valid, c.logLine.empty());
    if (!c.logLine.empty()) expectRefused(*config);
    EXPECT_EQ(store().highest(), c.storedAfter);
  }
}

// What the installation keeps before a manifest is fetched: the bundle's
// release sequence, the floor record (a manifest with its signature) and
// the plain number, each present, missing or damaged.
struct FloorCase {
  const char* name;
  const char* bundle;   // Resources/releaseSequence.txt; nullptr: none
  std::string record;   // "": none; "signed": the recorded manifest, signed; else raw text
  const char* plain;    // manifestSequence.txt; nullptr: none
  int served;           // the sequence of the manifest served; 0: the recorded one itself
  std::string note;     // "" or the line between the "from" line and the verdict
  std::string refusal;  // "" when accepted
};

TEST_F(SignedManifestDownload, FloorOfTheInstallation) {
  const std::string data = f.tmp.path();
  const std::string record = data + "/acceptedManifest.txt";
  const std::string plain = data + "/manifestSequence.txt";
  const std::string bundleFile = data + "/Resources/releaseSequence.txt";
  const std::string top = "18446744073709551615";
  const std::string topLine = top + "\n";
  // The extra member makes this body differ from manifest(8) while the sequence is the same, which
  // the row with another manifest of sequence 8 depends on.
  const std::string recordedBody = manifest(8, R"(, "release": "recorded")");
  const std::string recordedSignature = fwtest::signWith(current, keys / "r.json", recordedBody);
  // Each part is preceded by its length in bytes, since a manifest may itself contain line breaks.
  // No line break is added after the body: the digits of the signature's size follow its last byte
  // directly.
  auto recordOf = [](const std::string& body, const std::string& signature) {
    return "fernwatch-accepted-manifest 1\n" + std::to_string(body.size()) + "\n" + body +
           std::to_string(signature.size()) + "\n" + signature;
  };
  // Index 13 is the digit 0 right after {"sequence": and its space. It is replaced as text because
  // manifest takes an int, which can't hold the largest 64-bit value.
  const std::string hugeBody = manifest(0).replace(13, 1, top);
  const std::string tamperedHuge = recordOf(hugeBody, recordedSignature);
  const std::string strangerHuge =
      recordOf(hugeBody, fwtest::signWith(stranger, keys / "h.json", hugeBody));
  const std::string notVerified = "Manifest sequence: the accepted manifest in " + record;
  // A plain number is believed only within 1000 of the bundle's: with 6 installed, the largest
  // 64-bit value is ignored and 7 is accepted, whereas 8 beside a bundle of 3 counts.
  const std::string hugeNumber = "Manifest sequence: " + top + " in " + plain +
                                 " is more than 1000 beyond the installed release's 6 and no "
                                 "verified manifest has it; it is not counted";
  const std::string older8 = "Manifest sequence: 7 is older than 8";
  const std::string older6 = "Manifest sequence: 5 is older than 6";
  const std::vector<FloorCase> cases{
      {"record_older_over_newer", nullptr, "signed", nullptr, 7, "", older8},
      {"same_manifest_again", nullptr, "signed", "8\n", 0, "", ""},
      {"same_sequence_other_manifest", nullptr, "signed", "8\n", 8, "",
       "Manifest sequence: 8 was already accepted for another manifest"},
      {"record_deleted_number_counts", "3\n", "", "8\n", 7, "", older8},
      {"number_deleted_record_counts", "3\n", "signed", nullptr, 7, "", older8},
      {"both_deleted_bundle_counts", "6\n", "", nullptr, 5, "", older6},
      {"both_deleted_bundle_equal_accepted", "6\n", "", nullptr, 6, "", ""},
      {"garbage_number_bundle_counts", "6\n", "", "seven\n", 5,
       "Manifest sequence: " + plain + " holds no number; it is not counted", older6},
      {"garbage_record_number_counts", "3\n", "<html>", "8\n", 7,
       "Manifest sequence: " + record + " is not an accepted-manifest record; it is not counted",
       older8},
      {"highest_number_does_not_freeze", "6\n", "", topLine.c_str(), 7, hugeNumber, ""},
      {"highest_number_still_below_bundle", "6\n", "", topLine.c_str(), 5, hugeNumber, older6},
      {"tampered_highest_record", "6\n", tamperedHuge, nullptr, 7,
       notVerified + " does not verify (does not match the manifest); it is not counted", ""},
      {"highest_record_of_another_key", "6\n", strangerHuge, nullptr, 5,
       notVerified + " does not verify (not signed by a trusted key); it is not counted", older6},
      {"damaged_bundle_number", "six", "", "4\n", 5,
       "Manifest sequence: " + bundleFile + " holds no sequence; it is not counted", ""},
  };
  for (const FloorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An accepted row rewrites the record and the number, so all floor files go before the row
    // writes its own.
    for (const std::string& path : {record, plain, bundleFile, f.logPath()})
      std::filesystem::remove(path);
    f.log = std::make_unique<LogFile>(f.logPath(), false, false);
    if (c.bundle) fwtest::writeFile(bundleFile, c.bundle);
    if (c.record == "signed")
      fwtest::writeFile(record, recordOf(recordedBody, recordedSignature));
    else if (!c.record.empty())
      fwtest::writeFile(record, c.record);
    if (c.plain) fwtest::writeFile(plain, c.plain);
    const std::string body = c.served == 0 ? recordedBody : manifest(c.served);
    // The recorded manifest is served with its original signature, so the record expected
    // afterwards is byte for byte the one written beforehand.
    const std::string signature =
        c.served == 0 ? recordedSignature : fwtest::signWith(current, keys / "m.json", body);
    publish(body, Reply::text(signature));
    auto config = download({current.line()});
    Lines expected{fromLine()};
    if (!c.note.empty()) expected.push_back(c.note);
    expected.push_back(c.refusal.empty() ? signedLine(current) : c.refusal);
    EXPECT_EQ(f.logLines(), expected);
    EXPECT_EQ(config->valid, c.refusal.empty());
    if (c.refusal.empty()) {
      // The accepted manifest is the new floor record, its number beside it.
      EXPECT_EQ(fwtest::readFile(record), recordOf(body, signature));
      const uint64_t accepted = c.served == 0 ? 8 : c.served;
      EXPECT_EQ(fwtest::readFile(plain), std::to_string(accepted) + "\n");
      // Reads the floor back through new objects, which shows that the files just written verify
      // and count at the next start.
      EXPECT_EQ(ManifestTrust({current.line()}).floor(store()).sequence, accepted);
    } else {
      expectRefused(*config);
    }
  }
}

// Without a key nothing is checked and nothing stored: an unsigned, older,
// expired manifest is used as before, and no signature is asked for.
TEST_F(SignedManifestDownload, WithoutKeysNothingIsChecked) {
  ASSERT_TRUE(store().raiseTo(7));
  // This signature would be refused as malformed if it were looked at, so a valid configuration
  // shows that it was not.
  publish(manifest(4, R"(, "expires": "2020-01-01T00:00:00Z")"), Reply::text("garbage"));
  auto config = download({});
  EXPECT_TRUE(config->valid);
  EXPECT_EQ(config->appHash, "app1");
  EXPECT_EQ(config->sequence, 4u);
  EXPECT_EQ(f.logLines(), Lines{fromLine()});
  EXPECT_EQ(server.requestCount("/launcher.json.minisig"), 0);
  // The older manifest neither lowers nor replaces the floor stored before the download.
  EXPECT_EQ(store().highest(), 7u);
}

// A manifest body beyond 1 MiB stops the transfer and counts as none, with
// or without keys; a huge body streamed without a length is cut off too.
TEST_F(SignedManifestDownload, ManifestBodyIsCapped) {
  const std::string huge = keys / "huge.json";
  { std::ofstream out(huge, std::ios::binary); }
  // Gives the file its 256 MiB without writing them out; the added bytes read as zeros.
  std::filesystem::resize_file(huge, 256u * 1024 * 1024);
  Reply endless = Reply::fromFile(huge);
  // With no length announced the client can't refuse up front and has to count bytes as they
  // arrive.
  endless.announceLength = false;
  const std::string justOver = manifest(1) + std::string(1024 * 1024, ' ');
  // Pads to exactly 1048576 bytes, the largest size accepted. Spaces after the closing brace are
  // legal JSON whitespace, so the body still parses.
  const std::string justUnder = manifest(1) + std::string(1024 * 1024 - manifest(1).size(), ' ');
  struct Case {
    const char* name;
    Reply reply;
    std::vector<std::string> trusted;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{
           {"over_unsigned", Reply::text(justOver), {}, false},
           {"over_signed", Reply::text(justOver), {current.line()}, false},
           {"streamed_without_length", endless, {}, false},
           {"exactly_the_limit", Reply::text(justUnder), {}, true},
       }) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(f.logPath());
    f.log = std::make_unique<LogFile>(f.logPath(), false, false);
    server.serve("/launcher.json", c.reply);
    server.serve("/launcher.json.minisig", Reply::text(""));
    server.clearRequests();
    auto config = download(c.trusted);
    EXPECT_EQ(config->valid, c.valid);
    if (!c.valid) {
      // The size line stands alone even with a key given, unlike the error page, where a line
      // about the missing signature follows.
      EXPECT_EQ(f.logLines(), (Lines{fromLine(), "Manifest too large: more than 1048576 bytes"}));
    }
  }
}

}  // namespace
