// A manifest the updater accepted is handed on to the launcher it restarts:
// the restarted launcher checks it like a download and does not fetch it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ConfigTestSupport.h"
#include "SigningFixtures.h"
#include "config/LauncherConfiguration.h"
#include "config/ManifestHandover.h"
#include "files/LogFile.h"
#include "osx/ProcessMark.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/HostileRecord.h"
#include "support/LoopbackServer.h"

namespace {

namespace fs = std::filesystem;
using fwtest::Reply;

std::string manifest(int sequence, const std::string& jar) {
  return R"({"sequence": )" + std::to_string(sequence) + R"(, "java": {"sha1": ")" + jar +
         R"(", "lzma": {"url": "http://h/l.lzma"}}, "osx": {"apphash": "app1"}})";
}

class ManifestHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    osx::takeProcessMark(ManifestHandover::kMarkName);
    f.settings->manifestUrl = server.url("/launcher.json");
    f.settings->javaVersion = "jre-1";  // one try
  }
  void TearDown() override { osx::takeProcessMark(ManifestHandover::kMarkName); }

  std::unique_ptr<LauncherConfiguration> load(const std::vector<std::string>& keys = {}) {
    return std::make_unique<LauncherConfiguration>(&f.platform, *f.settings, *f.log, keys);
  }
  void publish(const std::string& body, const std::vector<const fwtest::TestKey*>& signers = {}) {
    server.serve("/launcher.json", Reply::text(body));
    if (!signers.empty()) {
      server.serve("/launcher.json.minisig",
                   Reply::text(fwtest::signWith(*signers[0], keys / "m.json", body)));
    }
  }
  std::string handedFile() const { return f.tmp / "handedManifest.txt"; }
  bool logged(const std::string& line) {
    for (const std::string& l : f.logLines()) {
      if (l == line) return true;
    }
    return false;
  }

  fwtest::ConfigFixture f;
  fwtest::TempDir keys;
  fwtest::LoopbackServer server;
};

TEST_F(ManifestHandoverTest, TheRestartedLauncherUsesTheHandedManifestInsteadOfFetching) {
  publish(manifest(1, "jar1"));
  auto updater = load();
  ASSERT_TRUE(updater->valid);
  ASSERT_TRUE(updater->handOn());
  EXPECT_TRUE(fs::exists(handedFile()));
  // The server changes its answer: the restarted launcher still sees what
  // the updater installed against, and makes no request.
  publish(manifest(2, "jar2"));
  server.clearRequests();
  auto restarted = load();
  EXPECT_TRUE(restarted->valid);
  EXPECT_EQ(restarted->launcherHash, "jar1");
  EXPECT_EQ(server.requestCount("/launcher.json"), 0);
  EXPECT_TRUE(logged("Manifest handed on by the program that started this one"));
  EXPECT_TRUE(restarted->wasHandedOn());
  EXPECT_FALSE(updater->wasHandedOn());
  EXPECT_FALSE(fs::exists(handedFile()));
  // It is used once: the next start downloads again.
  auto next = load();
  EXPECT_EQ(next->launcherHash, "jar2");
  EXPECT_EQ(server.requestCount("/launcher.json"), 1);
}

struct UnusableCase {
  const char* name;
  std::function<void(const std::string& file)> spoil;
};

TEST_F(ManifestHandoverTest, AHandedManifestThatCannotBeTrustedIsDownloadedInstead) {
  const std::string url = server.url("/launcher.json");
  std::vector<UnusableCase> cases{
      {"no_mark", [](const std::string&) { osx::takeProcessMark(ManifestHandover::kMarkName); }},
      {"mark_names_another_file",
       [](const std::string& file) {
         osx::setProcessMark(ManifestHandover::kMarkName, file + "x");
       }},
      {"stale",
       [](const std::string& file) {
         fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
       }},
      {"truncated",
       [](const std::string& file) { fs::resize_file(file, fs::file_size(file) - 3); }},
      {"trailing_bytes",
       [](const std::string& file) { std::ofstream(file, std::ios::app) << "x"; }},
      {"missing", [](const std::string& file) { fs::remove(file); }},
  };
  for (const UnusableCase& c : cases) {
    SCOPED_TRACE(c.name);
    publish(manifest(1, "jar1"));
    ASSERT_TRUE(load()->handOn());
    c.spoil(handedFile());
    publish(manifest(2, "jar2"));
    server.clearRequests();
    auto restarted = load();
    EXPECT_EQ(restarted->launcherHash, "jar2");
    EXPECT_EQ(server.requestCount("/launcher.json"), 1);
    EXPECT_FALSE(fs::exists(handedFile()));
    EXPECT_EQ(getenv(ManifestHandover::kMarkName), nullptr);
  }
  // Another manifest address: the handed one is not this manifest.
  publish(manifest(1, "jar1"));
  ASSERT_TRUE(load()->handOn());
  server.serve("/other.json", Reply::text(manifest(3, "jar3")));
  f.settings->manifestUrl = server.url("/other.json");
  EXPECT_EQ(load()->launcherHash, "jar3");
  EXPECT_EQ(server.requestCount("/other.json"), 1);
}

TEST_F(ManifestHandoverTest, ASignedHandedManifestIsCheckedAgain) {
  fwtest::TestKey key = fwtest::makeKey(keys, "current");
  const std::vector<std::string> trusted{key.line()};
  publish(manifest(4, "jar1"), {&key});
  auto updater = load(trusted);
  ASSERT_TRUE(updater->valid);
  ASSERT_TRUE(updater->handOn());
  // Bytes changed on disk (same length): the signature no longer matches,
  // and the manifest counts as not downloaded, as a download would.
  std::string text = fwtest::readFile(handedFile());
  text.replace(text.find("jar1"), 4, "jar9");
  fwtest::writeFile(handedFile(), text);
  server.clearRequests();
  auto restarted = load(trusted);
  EXPECT_FALSE(restarted->valid);
  EXPECT_EQ(restarted->launcherHash, "");
  EXPECT_TRUE(logged("Manifest signature: does not match the manifest"));
  EXPECT_EQ(server.requestCount("/launcher.json"), 0);
  // Untouched, it is accepted again (an equal sequence is the same release).
  ASSERT_TRUE(load(trusted)->handOn());
  server.clearRequests();
  auto again = load(trusted);
  EXPECT_TRUE(again->valid);
  EXPECT_EQ(again->launcherHash, "jar1");
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ManifestHandoverTest, NothingIsHandedOnWithoutAnAcceptedManifest) {
  server.serve("/launcher.json", Reply::text("<html>portal</html>"));
  auto config = load();
  EXPECT_FALSE(config->valid);
  EXPECT_FALSE(config->handOn());
  EXPECT_FALSE(fs::exists(handedFile()));
  EXPECT_EQ(getenv(ManifestHandover::kMarkName), nullptr);
}

// An offer whose file cannot be written or renamed into place answers false,
// leaves no mark and keeps the file that was there; the next one hands on.
TEST_F(ManifestHandoverTest, AnOfferThatCannotBeWrittenLeavesNoMarkAndTheOldFile) {
  fwtest::TempDir data;
  const std::string handed = data / "handedManifest.txt";
  for (const FsFault& c : atomicWriteFaults()) {
    if (c.op == osx::FsOp::Sync) continue;  // the handed-on file is written without fsync
    SCOPED_TRACE(c.name);
    fwtest::writeFile(handed, "left by an earlier run");
    FaultInjectingFileSystem faults;
    faults.onlyUnder(data.path());
    osx::ScopedFileSystem installed(faults);
    faults.failNth(c.op, 1, c.error);
    EXPECT_FALSE(ManifestHandover::offer(data.path(), "http://h/m.json", "{}", "sig"));
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_EQ(getenv(ManifestHandover::kMarkName), nullptr);
    EXPECT_EQ(fwtest::readFile(handed), "left by an earlier run");
    EXPECT_FALSE(fs::exists(handed + ".tmp"));
  }
  ASSERT_TRUE(ManifestHandover::offer(data.path(), "http://h/m.json", "{}", "sig"));
  std::string body, signature;
  EXPECT_TRUE(ManifestHandover::take(data.path(), "http://h/m.json", body, signature));
  EXPECT_EQ(body, "{}");
  EXPECT_EQ(signature, "sig");
}

// The file as offer() writes it.
std::string handedRecord(const std::string& url, const std::string& body,
                         const std::string& signature) {
  return "fernwatch-handed-manifest 1\n" + url + "\n" + std::to_string(body.size()) + "\n" + body +
         std::to_string(signature.size()) + "\n" + signature;
}

// A handed-on file that is not one offer() writes is set aside and nothing
// of it is taken: the manifest is downloaded as without a mark.
TEST_F(ManifestHandoverTest, AHandedFileThatIsNotOneIsSetAsideAndNothingIsTaken) {
  const std::string url = "http://h/m.json";
  const std::string valid = handedRecord(url, "{}", "sig");
  using fwtest::HostileRecord;
  std::vector<HostileRecord> rows = fwtest::commonHostileRecords(valid);
  rows.insert(rows.end(),
              {
                  {"another first line", HostileRecord::Bytes,
                   "fernwatch-handed-manifest 2" + valid.substr(27)},
                  {"bytes after the signature", HostileRecord::Bytes, valid + "x"},
                  {"a length longer than what follows", HostileRecord::Bytes,
                   "fernwatch-handed-manifest 1\n" + url + "\n2\n{}9\nsig"},
                  {"a length with a sign", HostileRecord::Bytes,
                   "fernwatch-handed-manifest 1\n" + url + "\n+2\n{}3\nsig"},
                  {"a length beyond any manifest", HostileRecord::Bytes,
                   "fernwatch-handed-manifest 1\n" + url + "\n999999999\n{}3\nsig"},
                  {"a length beyond 64 bits", HostileRecord::Bytes,
                   "fernwatch-handed-manifest 1\n" + url + "\n99999999999999999999999\n{}3\nsig"},
                  {"a control character in the address", HostileRecord::Bytes,
                   handedRecord(url + "\x1b", "{}", "sig")},
                  {"cut in the signature", HostileRecord::Bytes, valid.substr(0, valid.size() - 1)},
              });
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    fwtest::TempDir data;
    fwtest::HostileRecordPlace place;
    const std::string handed = data / "handedManifest.txt";
    place.plant(row, handed);
    osx::setProcessMark(ManifestHandover::kMarkName, handed);
    std::string body, signature;
    {
      LogFile log(data / "log.txt", false, false);
      EXPECT_FALSE(ManifestHandover::take(data.path(), url, body, signature, &log));
    }
    EXPECT_EQ(body, "");
    EXPECT_EQ(signature, "");
    place.expectSetAside(row, handed, data / "log.txt");
  }
}

// The mark is only compared with the data folder's file: one naming any
// other file makes take() read and remove nothing there, and what an earlier
// run left in the data folder goes (a folder there is set aside, never
// removed with what is in it).
TEST_F(ManifestHandoverTest, AMarkNamingAnotherFileReadsAndRemovesNothingThere) {
  fwtest::TempDir data;
  fwtest::HostileRecordPlace place;
  const std::string url = "http://h/m.json";
  const std::string outsideFile = place.outside() + "/handedManifest.txt";
  fwtest::writeFile(outsideFile, handedRecord(url, "{}", "sig"));
  const std::string handed = data / "handedManifest.txt";
  // Both folders are made in the same temporary folder.
  const std::string parent = fs::path(data.path()).parent_path().string();
  const struct {
    const char* name;
    std::string mark;
    bool leftover;
  } cases[] = {
      {"a file outside", outsideFile, true},
      {"the outside folder", place.outside(), true},
      {"a path climbing out of the data folder",
       data.path() + "/.." + outsideFile.substr(parent.size()), false},
      {"the root", "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(handed);
    if (c.leftover) fwtest::writeFile(handed, handedRecord(url, "{}", "sig"));
    osx::setProcessMark(ManifestHandover::kMarkName, c.mark);
    std::string body, signature;
    EXPECT_FALSE(ManifestHandover::take(data.path(), url, body, signature));
    EXPECT_EQ(fwtest::readFile(outsideFile), handedRecord(url, "{}", "sig"));
    EXPECT_EQ(fwtest::readFile(place.outside() + "/precious"), "keep me");
    EXPECT_FALSE(fs::exists(handed));
  }
  fwtest::writeFile(handed + "/mine", "a user's file");
  osx::setProcessMark(ManifestHandover::kMarkName, outsideFile);
  std::string body, signature;
  EXPECT_FALSE(ManifestHandover::take(data.path(), url, body, signature));
  EXPECT_EQ(fwtest::readFile(handed + ".rejected/mine"), "a user's file");
}

}  // namespace
