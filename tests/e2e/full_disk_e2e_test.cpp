// A full disk named as such: a data folder on a nearly full file system, a
// file system that fills during the download, and packages that declare
// more than the disk holds or more than 50 times their own size.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "E2eFixture.h"
#include "SmallDisk.h"
#include "support/TestContent.h"

namespace e2e {
namespace {

const char* const kNotEnough = "Not enough disk space: ";

// What the scenarios share: the release r2 that updates the native package
// of an installed r1, the package replaced by a crafted one that an
// unsigned manifest describes consistently, and what the bundle holds.
class FullDiskScenarios : public EndToEndTest {
 protected:
  void publishNativeUpdate() {
    ReleaseRecipe next;
    next.name = "r2";
    std::string other = root + "/runtimes/17-e2e-next";
    fs::create_directories(root + "/runtimes");
    fs::create_directory_symlink(runtime(), other);
    next.runtimeDir = other;
    publishOrFail(next);
  }

  // Replaces the package of r2 with a ZIP of a stored entry of noise bytes,
  // a deflated entry of zeros bytes and tiny one-byte entries, and makes the
  // manifest name it. Without streamable its entries carry data
  // descriptors, so that it is unpacked only once downloaded.
  void craftPackage(std::uint64_t noise, std::uint64_t zeros, int tiny = 0,
                    bool streamable = true) {
    const char* code = R"(
import hashlib, json, os, sys, zipfile
package, manifest = sys.argv[1], sys.argv[2]
noise, zeros, tiny = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
out = open(package, 'wb')
with zipfile.ZipFile(out if sys.argv[6] == '1' else Unseekable(out), 'w') as z:
    for folder in ('Contents/', 'Contents/Resources/', 'Contents/Resources/tiny/'):
        z.writestr(folder, b'')
    z.writestr('Contents/Resources/noise.bin', os.urandom(noise), zipfile.ZIP_STORED)
    for i in range(tiny):
        z.writestr('Contents/Resources/tiny/%d' % i, b'x', zipfile.ZIP_STORED)
    info = zipfile.ZipInfo('Contents/Resources/zeros.bin')
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, 'w', force_zip64=zeros >= 1 << 32) as f:
        block = bytes(1 << 20)
        for left in range(zeros, 0, -len(block)):
            f.write(block[:min(left, len(block))])
out.close()
body = open(package, 'rb').read()
doc = json.load(open(manifest))
doc['osx']['downloadhash'] = hashlib.sha1(body).hexdigest()
doc['osx']['downloadsha256'] = hashlib.sha256(body).hexdigest()
doc['osx']['downloadsize'] = len(body)
json.dump(doc, open(manifest, 'w'))
)";
    auto made = fwtest::run("/usr/bin/python3",
                            {"python3", "-c", code, releaseDir() + "/" + packageFile("r2"),
                             releaseDir() + "/launcher.json", std::to_string(noise),
                             std::to_string(zeros), std::to_string(tiny), streamable ? "1" : "0"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // Every file of the bundle with its size.
  std::map<std::string, std::uintmax_t> bundleFiles() const {
    std::map<std::string, std::uintmax_t> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(bundle, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec))
        files[it->path().string()] = it->file_size(ec);
    }
    return files;
  }

  // What the installation's steps leave when they stop half-way.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const std::string& dir : {bundle, data}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(dir, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == ".fernwatch-staging" || name == "install-journal" ||
            name.rfind("tmpLauncher.tmp", 0) == 0 || name.rfind("launchertmp.jar.lzma", 0) == 0 ||
            name.find(".partial") != std::string::npos ||
            name.find(".fernwatch-unzip") != std::string::npos) {
          found.push_back(it->path().string());
        }
      }
    }
    return found;
  }

  std::string logs() const {
    return fwtest::readFile(data + "/nativelog.txt") +
           fwtest::readFile(data + "/nativeupdaterlog.txt");
  }
};

// A small file system of its own (tmpfs) holding the installation, filled
// up to a chosen free space.
class SmallDiskTest : public FullDiskScenarios {
 protected:
  void SetUp() override {
    FullDiskScenarios::SetUp();
    disk = std::make_unique<fwtest::SmallDisk>(root + "/small");
    if (!disk->mounted) GTEST_SKIP() << disk->problem;
    small = disk->path();
    makeInstallation(small);
  }
  void TearDown() override { disk.reset(); }

  void leaveFree(std::uintmax_t bytes) { ASSERT_TRUE(disk->leaveFree(bytes)); }
  void fillUp() { ASSERT_TRUE(disk->fillUp()); }

  std::unique_ptr<fwtest::SmallDisk> disk;
  std::string small;
};

TEST_F(SmallDiskTest, ANearlyFullDiskIsNamedAndNothingIsDownloaded) {
  publishOrFail(ReleaseRecipe{});
  const auto before = bundleFiles();
  leaveFree(8'000'000);
  auto full = start();
  ASSERT_FALSE(full.timedOut) << full.output;
  // The player and the log are told, with the folder that is short.
  EXPECT_TRUE(has(full.output, kNotEnough)) << full.output;
  const std::string log = logs();
  EXPECT_TRUE(has(log, kNotEnough)) << log;
  EXPECT_TRUE(has(log, " MB free in " + data)) << log;
  EXPECT_FALSE(has(log, "size mismatch")) << log;
  EXPECT_EQ(requestsFor(packageFile("r1")), 0);
  EXPECT_EQ(server.bytesServed("/release/" + packageFile("r1")), 0u);
  EXPECT_EQ(bundleFiles(), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(SmallDiskTest, ADiskThatFillsDuringTheDownloadEndsItAtOnce) {
  publishOrFail(ReleaseRecipe{});
  const std::string package = releaseDir() + "/" + packageFile("r1");
  const std::uintmax_t size = fs::file_size(package);
  // Slow enough that the disk fills while the file is being written.
  fwtest::Reply slow = fwtest::Reply::fromFile(package);
  slow.bytesPerSecond = 20'000'000;
  server.serve("/release/" + packageFile("r1"), slow);
  const auto before = bundleFiles();
  bool filled = false;
  auto full = start(manifestUrl(), [&] {
    if (filled) return;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().filename() == "tmpLauncher.tmp.partial" && it->file_size(ec) > 0) {
        fillUp();
        filled = true;
        return;
      }
    }
  });
  ASSERT_FALSE(full.timedOut) << full.output;
  ASSERT_TRUE(filled) << "the download was never seen under way";
  EXPECT_TRUE(has(full.output, kNotEnough)) << full.output;
  const std::string log = logs();
  EXPECT_TRUE(has(log, kNotEnough)) << log;
  EXPECT_FALSE(has(log, "size mismatch")) << log;
  // One request, stopped well before its end; no attempt after it.
  EXPECT_EQ(requestsFor(packageFile("r1")), 1);
  EXPECT_LT(server.bytesServed("/release/" + packageFile("r1")), size);
  EXPECT_EQ(bundleFiles(), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // With room again the next start installs the game.
  fs::remove(small + "/filler");
  auto next = start();
  ASSERT_FALSE(next.timedOut) << next.output;
  EXPECT_TRUE(has(next.output, sampleLine("r1"))) << next.output;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A package of about 1 MB whose entries declare 41 MB, within 50 times its
// size but beyond the 20 MB the disk has: refused before anything is
// written, the installation as it was.
TEST_F(SmallDiskTest, APackageLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
  install(ReleaseRecipe{});
  publishNativeUpdate();
  ASSERT_NO_FATAL_FAILURE(craftPackage(1'000'000, 40'000'000));
  const auto before = bundleFiles();
  leaveFree(20'000'000);
  auto full = start();
  ASSERT_FALSE(full.timedOut) << full.output;
  const std::string log = logs();
  EXPECT_TRUE(has(log, kNotEnough)) << log;
  EXPECT_EQ(wholeRequestsFor(packageFile("r2")), 1);
  EXPECT_EQ(bundleFiles(), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A package of 6000 one-byte files declares 6 kB but takes a block of the
// disk for each, more than the 16 MB it has: the unpack after the download
// runs out of room and says so, the installation as it was.
TEST_F(SmallDiskTest, APackageThatFillsTheDiskAsItUnpacksIsNamed) {
  install(ReleaseRecipe{});
  publishNativeUpdate();
  ASSERT_NO_FATAL_FAILURE(craftPackage(1000, 0, 6000, false));
  const auto before = bundleFiles();
  leaveFree(16'000'000);
  auto full = start();
  ASSERT_FALSE(full.timedOut) << full.output;
  const std::string log = logs();
  EXPECT_TRUE(has(log, "Package not installed, the installation is kept: unpack: Write: " +
                           std::string(kNotEnough)))
      << log;
  EXPECT_EQ(wholeRequestsFor(packageFile("r2")), 1);
  EXPECT_EQ(bundleFiles(), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A package of about 140 kB whose zeros entry declares 200 MB, more than 50
// times its size, on a disk with room for it: refused all the same.
TEST_F(FullDiskScenarios, APackageThatDeclaresFiftyTimesItsSizeIsRefusedBeforeWriting) {
  install(ReleaseRecipe{});
  publishNativeUpdate();
  ASSERT_NO_FATAL_FAILURE(craftPackage(100'000, 200'000'000));
  const auto before = bundleFiles();
  auto bombed = start();
  ASSERT_FALSE(bombed.timedOut) << bombed.output;
  const std::string log = logs();
  EXPECT_TRUE(has(log, "bytes, more than 50 times its own")) << log;
  EXPECT_GE(requestsFor(packageFile("r2")), 1);
  EXPECT_EQ(bundleFiles(), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // The installed game still starts.
  EXPECT_TRUE(has(bombed.output, sampleLine("r1"))) << bombed.output;
}

}  // namespace
}  // namespace e2e
