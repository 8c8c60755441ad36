#include "entry/DigestCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "FaultInjectingFileSystem.h"
#include "HostileRecord.h"
#include "TempDir.h"
#include "files/File.h"
#include "files/LogFile.h"

namespace {

namespace fs = std::filesystem;
using fwtest::HostileRecord;
using fwtest::TempDir;
using fwtest::writeFile;

const char* const kAbc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const char* const kXyz = "66b27417d37e024c46526c2f6d358a754fc552f3";

// The real digest, counted.
struct CountingHasher {
  int calls = 0;
  DigestCache::Hasher hasher() {
    return [this](File& file) {
      ++calls;
      return file.getSHA1();
    };
  }
};

// Waits until a file just written is older than any time-stamp resolution
// with fractions of a second, so that its digest may be kept.
void letSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

class DigestCacheTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string cache = tmp / "digestcache.txt";
  std::string jar = tmp / "launcher.jar";
};

// A digest kept by one run is used by the next only while the file is the
// very version that was hashed.
TEST_F(DigestCacheTest, KeptDigestHoldsOnlyForTheSameVersionOfTheFile) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string digest;
    int hashes;
  } cases[] = {
      {"unchanged", [](const std::string&) {}, kAbc, 0},
      {"rewritten in place, same size", [](const std::string& p) { writeFile(p, "xyz"); }, kXyz, 1},
      {"rewritten, modification time put back",
       [](const std::string& p) {
         struct stat st;
         stat(p.c_str(), &st);
         writeFile(p, "xyz");
         timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, p.c_str(), times, 0);
       },
       kXyz, 1},
      {"replaced by a rename",
       [](const std::string& p) {
         writeFile(p + ".new", "xyz");
         fs::rename(p + ".new", p);
       },
       kXyz, 1},
      {"grown", [](const std::string& p) { writeFile(p, "abcd"); },
       "81fe8bfe87576c3ecb22426f8e57847382917acf", 1},
      {"permissions changed", [](const std::string& p) { chmod(p.c_str(), 0600); }, kAbc, 1},
      {"removed", [](const std::string& p) { fs::remove(p); }, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cache);
    writeFile(jar, "abc");
    letSettle();
    {
      CountingHasher first;
      DigestCache digests(cache, first.hasher());
      File file(jar);
      EXPECT_EQ(digests.digestOf(file), kAbc);
      EXPECT_EQ(first.calls, 1);
      digests.save();
    }
    c.change(jar);
    CountingHasher next;
    DigestCache digests(cache, next.hasher());
    File file(jar);
    EXPECT_EQ(digests.digestOf(file), c.digest);
    EXPECT_EQ(next.calls, c.hashes);
  }
}

// A file changed too shortly before it was hashed for its stamps to tell a
// later change apart is hashed but not kept: with whole-second stamps (a
// coarse file system), anything within two seconds.
TEST_F(DigestCacheTest, VersionsTooFreshForTheirStampsAreNotKept) {
  writeFile(jar, "abc");
  letSettle();
  timespec times[2] = {{::time(nullptr), 0}, {::time(nullptr), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, jar.c_str(), times, 0), 0);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    CountingHasher hashes;
    DigestCache digests(cache, hashes.hasher());
    File file(jar);
    EXPECT_EQ(digests.digestOf(file), kAbc);
    EXPECT_EQ(hashes.calls, 1);
    digests.save();
  }
}

// A caller that has just written a file itself (the updater after its
// install) may have its fresh version kept, but only when hashing saw one
// version throughout; the next run then reads nothing.
TEST_F(DigestCacheTest, TrustedFreshVersionsAreKeptWhenUnchangedWhileHashed) {
  const struct {
    const char* name;
    bool trusted;
    bool rewrittenWhileHashed;
    const char* nextDigest;
    int nextHashes;
  } cases[] = {
      {"trusted, unchanged", true, false, kAbc, 0},
      {"trusted, rewritten while hashed", true, true, kXyz, 1},
      {"not trusted", false, false, kAbc, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cache);
    writeFile(jar, "abc");
    {
      DigestCache digests(cache, [&](File& file) {
        std::string digest = file.getSHA1();
        if (c.rewrittenWhileHashed) {
          letSettle();  // a later tick of the stamps
          writeFile(jar, "xyz");
        }
        return digest;
      });
      if (c.trusted) digests.trustFreshVersions();
      File file(jar);
      EXPECT_EQ(digests.digestOf(file), kAbc);
      digests.save();
    }
    CountingHasher hashes;
    DigestCache next(cache, hashes.hasher());
    File file(jar);
    EXPECT_EQ(next.digestOf(file), c.nextDigest);
    EXPECT_EQ(hashes.calls, c.nextHashes);
  }
}

TEST_F(DigestCacheTest, DamagedOrForeignCacheFilesCountAsEmpty) {
  writeFile(jar, "abc");
  struct stat st;
  ASSERT_EQ(stat(jar.c_str(), &st), 0);
  // The fields that match the jar as it is, with another digest.
  std::string fields = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " 3 " +
                       std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) + " " +
                       std::to_string(st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec) + " " +
                       jar + "\n";
  std::string other = "0123456789012345678901234567890123456789 ";
  const struct {
    const char* name;
    std::string content;
    std::string digest;
  } cases[] = {
      {"well formed", "fernwatch digest cache 1\n" + other + fields, other.substr(0, 40)},
      {"another first line", "fernwatch digest cache 2\n" + other + fields, kAbc},
      {"no first line", other + fields, kAbc},
      {"short digest", "fernwatch digest cache 1\n0123 " + fields, kAbc},
      {"cut short", "fernwatch digest cache 1\n" + other + fields.substr(0, 12), kAbc},
      {"letters for numbers", "fernwatch digest cache 1\n" + other + "x y z " + fields, kAbc},
      {"binary", std::string("\0\xff\n\n", 4), kAbc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(cache, c.content);
    DigestCache digests(cache);
    File file(jar);
    EXPECT_EQ(digests.digestOf(file), c.digest);
  }
}

// A cache file that is not one save() writes is set aside, whole, and every
// file is hashed again; none of its entries is taken, even one that fits.
TEST_F(DigestCacheTest, ACacheFileThatIsNotOneIsSetAsideAndNothingOfItIsTaken) {
  writeFile(jar, "abc");
  struct stat st;
  ASSERT_EQ(stat(jar.c_str(), &st), 0);
  auto ns = [](const timespec& t) { return std::to_string(t.tv_sec * 1000000000LL + t.tv_nsec); };
  const std::string first = "fernwatch digest cache 1\n";
  const std::string forged = "0123456789012345678901234567890123456789";
  auto entry = [&](const std::string& digest, const std::string& device, const std::string& size,
                   const std::string& path) {
    return digest + " " + device + " " + std::to_string(st.st_ino) + " " + size + " " +
           ns(st.st_mtim) + " " + ns(st.st_ctim) + " " + path + "\n";
  };
  const std::string device = std::to_string(st.st_dev);
  const std::string fits = entry(forged, device, "3", jar);
  std::string many = first;
  for (int i = 0; i < 33; ++i) many += entry(forged, device, "3", jar + std::to_string(i));
  std::vector<HostileRecord> rows = fwtest::commonHostileRecords(first + fits);
  rows.insert(rows.end(),
              {
                  {"one fitting entry among a damaged one", HostileRecord::Bytes,
                   first + fits + entry(forged, device, "3x", jar + "2")},
                  {"a path twice", HostileRecord::Bytes, first + fits + fits},
                  {"more entries than are kept", HostileRecord::Bytes, many},
                  {"a relative path", HostileRecord::Bytes,
                   first + fits + entry(forged, device, "3", "x.jar")},
                  {"a NUL in a path", HostileRecord::Bytes,
                   first + fits + entry(forged, device, "3", jar + std::string(1, '\0') + "x")},
                  {"capital hex", HostileRecord::Bytes,
                   first + entry("ABCDEF6789012345678901234567890123456789", device, "3", jar)},
                  {"a device beyond 64 bits", HostileRecord::Bytes,
                   first + fits + entry(forged, "18446744073709551616", "3", jar + "2")},
                  {"a signed size", HostileRecord::Bytes,
                   first + fits + entry(forged, device, "+3", jar + "2")},
                  {"two spaces", HostileRecord::Bytes, first + forged + "  " + fits.substr(41)},
                  {"cut before the last line end", HostileRecord::Bytes,
                   first + fits.substr(0, fits.size() - 1)},
              });
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    fwtest::HostileRecordPlace place;
    fs::remove_all(cache);
    fs::remove_all(cache + ".rejected");
    place.plant(row, cache);
    {
      LogFile log(tmp / "log.txt", false, false);
      DigestCache digests(cache, nullptr, &log);
      File file(jar);
      EXPECT_EQ(digests.digestOf(file), kAbc);
    }
    place.expectSetAside(row, cache, tmp / "log.txt");
  }
}

TEST_F(DigestCacheTest, SavingReplacesTheFileAndKeepsTheLast32) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(tmp / ("f" + std::to_string(i)));
    writeFile(files.back(), "abc");
  }
  letSettle();
  {
    DigestCache digests(cache);
    for (const std::string& path : files) {
      File file(path);
      digests.digestOf(file);
    }
    digests.save();
  }
  // Only the jar's files and the cache itself: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 41);
  CountingHasher next;
  DigestCache digests(cache, next.hasher());
  // Newest first: the 32 hashed last come from the cache, the 8 before
  // them are hashed again.
  for (int i = 39; i >= 0; --i) {
    File file(files[i]);
    EXPECT_EQ(digests.digestOf(file), kAbc) << files[i];
    EXPECT_EQ(next.calls, i >= 8 ? 0 : 8 - i) << files[i];
  }
}

// A save that fails at any step is reported, leaves the previous cache file
// as it was and no temporary file; the next save writes what was kept.
TEST_F(DigestCacheTest, AFailedSaveKeepsThePreviousFileAndIsReported) {
  const std::string other = tmp / "other.jar";
  writeFile(jar, "abc");
  writeFile(other, "xyz");
  letSettle();
  {
    DigestCache digests(cache);
    File file(jar);
    digests.digestOf(file);
    ASSERT_TRUE(digests.save());
  }
  const std::string before = fwtest::readFile(cache);
  for (const FsFault& c : atomicWriteFaults()) {
    if (c.op == osx::FsOp::Sync) continue;  // a cache is written without fsync
    SCOPED_TRACE(c.name);
    FaultInjectingFileSystem faults;
    faults.onlyUnder(tmp.path());
    osx::ScopedFileSystem installed(faults);
    DigestCache digests(cache);
    File file(other);
    EXPECT_EQ(digests.digestOf(file), kXyz);
    faults.failNth(c.op, 1, c.error);
    EXPECT_FALSE(digests.save());
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_EQ(fwtest::readFile(cache), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);
    faults.clearFaults();
    EXPECT_TRUE(digests.save());
    EXPECT_NE(fwtest::readFile(cache), before);
    fwtest::writeFile(cache, before);
  }
}

TEST_F(DigestCacheTest, NothingIsKeptWithoutAPlaceOrForRelativePaths) {
  writeFile(jar, "abc");
  letSettle();
  fs::path previous = fs::current_path();
  fs::current_path(tmp.path());
  for (const std::string& name : {jar, std::string("launcher.jar")}) {
    SCOPED_TRACE(name);
    DigestCache digests(name == jar ? "" : cache);
    File file(name);
    EXPECT_EQ(digests.digestOf(file), kAbc);
    digests.save();
  }
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(cache));
}

}  // namespace
