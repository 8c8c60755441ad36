#include "config/ManifestTrust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/ManifestExpiry.h"
#include "config/ManifestSequenceStore.h"
#include "osx/FileManager.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/TempDir.h"
#include "tasks/commonMain.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// EXPECT is used because ASSERT needs a function that returns void. After a bad text the caller
// therefore goes on with whatever parse left, which is the epoch if it wrote nothing.
sys_seconds at(const std::string& text) {
  sys_seconds parsed{};
  EXPECT_TRUE(ManifestExpiry::parse(text, parsed)) << text;
  return parsed;
}

struct ExpiryCase {
  const char* text;
  bool ok;
  int64_t unixTime;
};

TEST(ManifestExpiryTest, ReadsOnlyExactUtcTimes) {
  const std::vector<ExpiryCase> cases{
      {"2027-03-01T00:00:00Z", true, 1803859200},
      {"1970-01-01T00:00:00Z", true, 0},
      {"2028-02-29T23:59:59Z", true, 1835481599},
      {"2027-02-29T00:00:00Z", false, 0},
      {"2027-13-01T00:00:00Z", false, 0},
      {"2027-03-01T24:00:00Z", false, 0},
      {"2027-03-01T00:60:00Z", false, 0},
      {"2027-03-01T00:00:00", false, 0},
      {"2027-03-01T00:00:00+01:00", false, 0},
      {"2027-03-01 00:00:00Z", false, 0},
      {"2027-3-01T00:00:00Z", false, 0},
      {"20x7-03-01T00:00:00Z", false, 0},
      {"", false, 0},
  };
  for (const ExpiryCase& c : cases) {
    SCOPED_TRACE(c.text);
    // One second before the epoch, a value no row expects from a good parse. A refused text thus
    // proves that parse left its output alone, and the 1970 row cannot pass just because the
    // variable began at 0.
    sys_seconds parsed{seconds(-1)};
    EXPECT_EQ(ManifestExpiry::parse(c.text, parsed), c.ok);
    EXPECT_EQ(parsed.time_since_epoch().count(), c.ok ? c.unixTime : -1);
  }
}

class SequenceStoreTest : public ::testing::Test {
 protected:
  fwtest::TempDir tmp;
  ManifestSequenceStore store{tmp.path()};
  std::string file() const { return tmp / "manifestSequence.txt"; }
};

TEST_F(SequenceStoreTest, KeepsTheHighestNumberInItsFile) {
  EXPECT_EQ(store.path(), file());
  EXPECT_EQ(store.highest(), 0u);
  EXPECT_TRUE(store.raiseTo(7));
  EXPECT_EQ(fwtest::readFile(file()), "7\n");
  // A lower number is a success that changes nothing, not an error: the file still says 7 after a
  // raise to 4.
  EXPECT_TRUE(store.raiseTo(4));
  EXPECT_EQ(store.highest(), 7u);
  EXPECT_TRUE(store.raiseTo(18446744073709551615u));
  // A second object on the same folder has to read the number from disk, so this also shows that
  // the largest 64-bit value survives being written and read as text.
  EXPECT_EQ(ManifestSequenceStore(tmp.path()).highest(), 18446744073709551615u);
  EXPECT_FALSE(fs::exists(file() + ".tmp"));
}

TEST_F(SequenceStoreTest, UnreadableContentCountsAsNone) {
  // The last entry has twenty nines, more than 18446744073709551615, so an overflowing number
  // counts as none instead of wrapping to some smaller value.
  for (const char* content : {"", "seven\n", "-3\n", "7 8\n", "99999999999999999999\n"}) {
    SCOPED_TRACE(content);
    fwtest::writeFile(file(), content);
    EXPECT_EQ(store.highest(), 0u);
  }
  fwtest::writeFile(file(), "12\r\n");
  EXPECT_EQ(store.highest(), 12u);
}

// A file in the way of the temporary file makes the write fail; the stored
// number stays.
TEST_F(SequenceStoreTest, FailedWriteChangesNothing) {
  ASSERT_TRUE(store.raiseTo(3));
  // A folder with something inside can neither be opened as a file nor be cleared away by a plain
  // remove.
  fs::create_directories(file() + ".tmp/in-the-way");
  EXPECT_FALSE(store.raiseTo(9));
  EXPECT_EQ(store.highest(), 3u);
  ManifestSequenceStore nowhere(tmp / "no-such-folder");
  EXPECT_FALSE(nowhere.raiseTo(9));
  EXPECT_FALSE(fs::exists(tmp / "no-such-folder"));
}

// A raise that fails while the new number is opened, written, synced or renamed
// into place is reported and keeps the stored number and no temporary file.
TEST_F(SequenceStoreTest, AFailedStepKeepsTheStoredNumber) {
  ASSERT_TRUE(store.raiseTo(3));
  for (const FsFault& c : atomicWriteFaults()) {
    SCOPED_TRACE(c.name);
    FaultInjectingFileSystem faults;
    faults.onlyUnder(tmp.path());
    osx::ScopedFileSystem installed(faults);
    // The raise first reads the stored number back: the fault is the
    // write's first call of its kind, after those of the read.
    store.highest();
    faults.failNth(c.op, faults.calls(c.op) + 1, c.error);
    EXPECT_FALSE(store.raiseTo(9));
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_EQ(fwtest::readFile(file()), "3\n");
    EXPECT_FALSE(fs::exists(file() + ".tmp"));
  }
  EXPECT_TRUE(store.raiseTo(9));
  EXPECT_EQ(store.highest(), 9u);
}

TEST_F(SequenceStoreTest, ReplacesAFileItCannotRewriteInPlace) {
  ASSERT_TRUE(store.raiseTo(3));
  // The read-only file cannot be opened for writing, but renaming a new file over it needs rights
  // on the folder only.
  fs::permissions(file(), fs::perms::owner_read);
  EXPECT_TRUE(store.raiseTo(5));
  EXPECT_EQ(store.highest(), 5u);
}

// The floor record reads back only in its own format, whole and with
// nothing after it; keep() writes it and the number beside it.
TEST_F(SequenceStoreTest, RecordReadsBackOnlyInItsOwnFormat) {
  ASSERT_TRUE(store.keep(5, "{\"sequence\": 5}", "sig\n"));
  const std::string recordFile = tmp / "acceptedManifest.txt";
  const std::string good = fwtest::readFile(recordFile);
  EXPECT_EQ(good, "fernwatch-accepted-manifest 1\n15\n{\"sequence\": 5}4\nsig\n");
  EXPECT_EQ(fwtest::readFile(file()), "5\n");
  struct Case {
    const char* name;
    std::string content;
    ManifestSequenceStore::Reading reading;
  };
  using R = ManifestSequenceStore::Reading;
  for (const Case& c : std::vector<Case>{
           {"whole", good, R::Read},
           {"trailing_byte", good + "x", R::Unreadable},
           {"cut", good.substr(0, good.size() - 2), R::Unreadable},
           {"other_version", "fernwatch-accepted-manifest 2" + good.substr(29), R::Unreadable},
           {"length_not_a_number", "fernwatch-accepted-manifest 1\n1x\n", R::Unreadable},
           {"length_too_long", "fernwatch-accepted-manifest 1\n1234567890\n", R::Unreadable},
           {"length_with_leading_zero",
            "fernwatch-accepted-manifest 1\n015\n{\"sequence\": 5}4\nsig\n", R::Unreadable},
           {"length_plus_sign", "fernwatch-accepted-manifest 1\n+15\n{\"sequence\": 5}4\nsig\n",
            R::Unreadable},
           {"plain_number", "7\n", R::Unreadable},
           {"empty", "", R::Unreadable},
       }) {
    SCOPED_TRACE(c.name);
    fwtest::writeFile(recordFile, c.content);
    std::string body = "before", signature = "before";
    EXPECT_EQ(store.readRecord(body, signature), c.reading);
    EXPECT_EQ(body, c.reading == R::Read ? "{\"sequence\": 5}" : "before");
    EXPECT_EQ(signature, c.reading == R::Read ? "sig\n" : "before");
  }
  fs::remove(recordFile);
  std::string body, signature;
  EXPECT_EQ(store.readRecord(body, signature), R::Absent);
}

// Each of the floor's files is read only when it is a plain file: a link
// (to a number outside that would raise the floor), a folder or a pipe
// (whose read would never end the start) counts as unreadable, and the
// floor stays the bundle's.
TEST(ManifestSequenceStoreFiles, OnlyPlainFilesAreRead) {
  using R = ManifestSequenceStore::Reading;
  struct Case {
    const char* name;
    const char* kind;  // "link", "folder" or "pipe"
  } cases[] = {{"link", "link"}, {"folder", "folder"}, {"pipe", "pipe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TempDir tmp;
    const std::string data = tmp / "data";
    const std::string contents = tmp / "Fernwatch.app/Contents";
    fs::create_directories(data);
    fs::create_directories(contents + "/Resources");
    ManifestSequenceStore plain(data, contents);
    ASSERT_TRUE(plain.keep(40, "{\"sequence\": 40}", "sig\n"));
    const std::string outside = tmp / "outside";
    fs::create_directories(outside);
    for (const char* name : {"manifestSequence.txt", "acceptedManifest.txt"})
      fs::rename(data + "/" + name, outside + "/" + name);
    fwtest::writeFile(outside + "/releaseSequence.txt", "30\n");
    for (const std::string& path : {data + "/manifestSequence.txt", data + "/acceptedManifest.txt",
                                    contents + "/Resources/releaseSequence.txt"}) {
      const std::string name = fs::path(path).filename();
      const std::string kind = c.kind;
      if (kind == "link") {
        fs::create_symlink(outside + "/" + name, path);
      } else if (kind == "folder") {
        fs::create_directory(path);
      } else {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      }
    }
    ManifestSequenceStore store(data, contents);
    uint64_t number = 1;
    EXPECT_EQ(store.readNumber(number), R::Unreadable);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(store.readBundleSequence(number), R::Unreadable);
    EXPECT_EQ(number, 0u);
    std::string body = "before", signature = "before";
    EXPECT_EQ(store.readRecord(body, signature), R::Unreadable);
    EXPECT_EQ(body, "before");
  }
}

// keep() leaves a file that already holds what it would write as it is (no
// new file renamed over it, no sync), so that a start with the manifest it
// accepted before writes nothing; a file whose content changes is replaced.
TEST_F(SequenceStoreTest, KeepRewritesOnlyTheFilesThatChange) {
  const std::string recordFile = tmp / "acceptedManifest.txt";
  const std::string large =
      "{\"sequence\": 5, \"notes\": \"" + std::string(900 * 1024, 'n') + "\"}";
  struct Case {
    const char* name;
    uint64_t sequence;
    std::string body;
    std::string signature;
    bool recordWritten;
    bool numberWritten;
  };
  for (const Case& c : std::vector<Case>{
           {"same_manifest", 5, large, "sig\n", false, false},
           {"other_signature", 5, large, "sig2\n", true, false},
           {"other_body", 5, large + " ", "sig2\n", true, false},
           {"higher_sequence", 6, large + " ", "sig2\n", false, true},
           {"same_again", 6, large + " ", "sig2\n", false, false},
       }) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "same_manifest") {
      ASSERT_TRUE(store.keep(5, large, "sig\n"));
    }
    struct stat recordBefore {
    }, numberBefore{};
    ASSERT_EQ(stat(recordFile.c_str(), &recordBefore), 0);
    ASSERT_EQ(stat(file().c_str(), &numberBefore), 0);
    FaultInjectingFileSystem counted;
    counted.onlyUnder(tmp.path());
    {
      osx::ScopedFileSystem installed(counted);
      EXPECT_TRUE(store.keep(c.sequence, c.body, c.signature));
    }
    struct stat recordAfter {
    }, numberAfter{};
    ASSERT_EQ(stat(recordFile.c_str(), &recordAfter), 0);
    ASSERT_EQ(stat(file().c_str(), &numberAfter), 0);
    EXPECT_EQ(recordAfter.st_ino != recordBefore.st_ino, c.recordWritten);
    EXPECT_EQ(numberAfter.st_ino != numberBefore.st_ino, c.numberWritten);
    const int written = (c.recordWritten ? 1 : 0) + (c.numberWritten ? 1 : 0);
    EXPECT_EQ(counted.calls(osx::FsOp::Rename), written);
    EXPECT_EQ(counted.calls(osx::FsOp::Sync) > 0, written > 0);
    std::string body, signature;
    ASSERT_EQ(store.readRecord(body, signature), ManifestSequenceStore::Reading::Read);
    EXPECT_TRUE(body == c.body);
    EXPECT_EQ(signature, c.signature);
    EXPECT_EQ(store.highest(), c.sequence);
  }
}

struct OrderCase {
  const char* name;
  uint64_t stored;
  uint64_t sequence;
  std::string expires;
  std::string refusal;
  uint64_t storedAfter;
};

TEST(ManifestTrustTest, SequenceAndExpiry) {
  const auto now = system_clock::time_point(at("2027-02-28T12:00:00Z"));
  const std::vector<OrderCase> cases{
      {"first_release", 0, 1, "", "", 1},
      {"newer", 7, 8, "", "", 8},
      {"same_again", 7, 7, "", "", 7},
      {"older", 7, 4, "", "Manifest sequence: 4 is older than 7", 7},
      {"missing", 7, 0, "", "Manifest sequence: missing or not a positive integer", 7},
      {"not_expired", 7, 9, "2027-03-01T00:00:00Z", "", 9},
      {"far_future", 7, 9, "9999-12-31T23:59:59Z", "", 9},
      {"expired", 7, 9, "2027-02-28T11:59:59Z", "Manifest expired: 2027-02-28T11:59:59Z", 7},
      {"expires_now", 7, 9, "2027-02-28T12:00:00Z", "Manifest expired: 2027-02-28T12:00:00Z", 7},
      {"unreadable_expiry", 7, 9, "next week", "Manifest expiry: not a UTC time: next week", 7},
      {"older_and_expired", 7, 4, "2020-01-01T00:00:00Z", "Manifest sequence: 4 is older than 7",
       7},
  };
  ManifestTrust trust({"RWQUp7P1lFOijNAyx2I7n39hHzQbY1HeKqy48zlCVnri0m3UU5pdivJ7"});
  ASSERT_TRUE(trust.checksSignatures());
  ASSERT_EQ(trust.keys().size(), 1u);
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TempDir tmp;
    ManifestSequenceStore store(tmp.path());
    if (c.stored) {
      ASSERT_TRUE(store.raiseTo(c.stored));
    }
    ManifestTrust::Order order;
    order.storeFailed = true;
    const std::string body = "{\"sequence\": " + std::to_string(c.sequence) + "}";
    EXPECT_EQ(trust.refuseOrder(body, "", c.sequence, c.expires, now, store, order), c.refusal);
    EXPECT_EQ(store.highest(), c.storedAfter);
    EXPECT_FALSE(order.storeFailed);
    EXPECT_TRUE(order.notes.empty());
  }
}

// The floor record counts without another signature check only when it is
// the very manifest the caller has just verified; then the sequence the
// caller read from it is its sequence. Any other record (here one whose
// signature no key verifies) is checked on its own and not counted.
TEST(ManifestTrustTest, OnlyTheVerifiedManifestsRecordCountsUnchecked) {
  struct Case {
    const char* name;
    std::string verifiedBody;
    uint64_t verifiedSequence;
    uint64_t floor;
    bool noted;
  };
  const std::string recorded = "{\"sequence\": 5}";
  ManifestTrust trust({"RWQUp7P1lFOijNAyx2I7n39hHzQbY1HeKqy48zlCVnri0m3UU5pdivJ7"});
  for (const Case& c : std::vector<Case>{
           {"the_record", recorded, 5, 5, false},
           {"the_record_unread", recorded, 0, 5, false},
           {"another_manifest", "{\"sequence\": 9}", 9, 0, true},
           {"another_manifest_unread", "{\"sequence\": 9}", 0, 0, true},
           {"nothing_verified", "", 0, 0, true},
           {"nothing_verified_but_a_number", "", 9, 0, true},
       }) {
    SCOPED_TRACE(c.name);
    fwtest::TempDir tmp;
    ManifestSequenceStore store(tmp.path());
    ASSERT_TRUE(store.keep(5, recorded, "not a signature\n"));
    fs::remove(store.path());  // only the record can give the floor
    ManifestTrust::Floor floor = trust.floor(store, c.verifiedBody, c.verifiedSequence);
    EXPECT_EQ(floor.sequence, c.floor);
    EXPECT_EQ(floor.body, c.floor ? recorded : "");
    EXPECT_EQ(floor.notes.size(), c.noted ? 1u : 0u);
  }
}

TEST(ManifestTrustTest, KeyListDecidesWhetherToCheck) {
  EXPECT_FALSE(ManifestTrust({}).checksSignatures());
  // A list of lines that are no keys still checks, and trusts nothing.
  ManifestTrust broken({"RWnotakey"});
  EXPECT_TRUE(broken.checksSignatures());
  EXPECT_TRUE(broken.keys().empty());
  EXPECT_EQ(broken.refuseSignature("{}", ""), "Manifest signature: no signature");
}

}  // namespace

namespace {

// The updater's --clean removes the installed data but keeps the accepted
// manifest and its sequence, so cleaning up never reopens the way to an
// older signed release.
TEST(ManifestSequenceCleanTest, CleanKeepsTheStoredSequence) {
  fwtest::TempDir tmp;
  ASSERT_TRUE(ManifestSequenceStore(tmp.path()).keep(8, "{\"sequence\": 8}", "signature"));
  const std::string record = fwtest::readFile(tmp / "acceptedManifest.txt");
  fwtest::writeFile(tmp / "game/launcher.jar", "jar");
  fwtest::writeFile(tmp / "nativelog.txt", "log");
  auto& files = osx::FileManager::defaultManager();
  const std::string before = files.currentDirectoryPath();
  ASSERT_TRUE(files.changeCurrentDirectoryPath(tmp.path()));
  clean(nullptr);
  files.changeCurrentDirectoryPath(before);
  EXPECT_FALSE(fs::exists(tmp / "game"));
  EXPECT_FALSE(fs::exists(tmp / "nativelog.txt"));
  EXPECT_EQ(ManifestSequenceStore(tmp.path()).highest(), 8u);
  EXPECT_EQ(fwtest::readFile(tmp / "acceptedManifest.txt"), record);
}

}  // namespace
