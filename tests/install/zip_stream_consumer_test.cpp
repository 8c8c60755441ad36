// The package unpacked while it downloads may write no more than its
// staging place's file system has free, nor more than 50 times the
// package's size: an entry that declares more is never opened.
#include "install/ZipStreamConsumer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FaultInjectingFileSystem.h"
#include "InstallFixtures.h"
#include "TestContent.h"
#include "files/DiskSpace.h"
#include "install/StreamedUnpack.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

TEST(ZipStreamConsumer, EntriesPastTheBoundsAreNeverWritten) {
  struct Case {
    const char* title;
    bool zeros;
    std::size_t size;  // of the large entry
    std::optional<std::uint64_t> free;
    bool unpacked;
  };
  const Case cases[] = {
      {"a package within its bounds", false, 400'000, std::nullopt, true},
      {"an entry of zeros past 50 times the package", true, 8'000'000, std::nullopt, false},
      {"an entry larger than the free space", false, 400'000, diskspace::kMargin + 300'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string large = c.zeros ? std::string(c.size, '\0') : randomBytes(c.size, 4);
    const std::string download = dir / "tmpLauncher.tmp";
    zipTree(download, {{"a.txt", "first"}, {"large.bin", large}});
    const std::string body = readFile(download);
    Staging staging(dir / "Fernwatch.app");

    FaultInjectingFileSystem faults;
    faults.onlyUnder(dir.path());
    if (c.free) faults.fakeFreeSpace(*c.free);
    osx::ScopedFileSystem scoped(faults);
    ZipStreamConsumer consumer(download, staging, body.size());
    consumer.begin();
    consumer.consume(body.data(), body.size());
    const std::string staged = staging.stagedPath() + "/large.bin";
    EXPECT_EQ(fs::exists(staged), c.unpacked);
    consumer.complete();
    const bool adopted = streamedunpack::adopt(consumer.handOff(), download, staging.stagedPath());
    EXPECT_EQ(adopted, c.unpacked);
    if (adopted) {
      EXPECT_EQ(readFile(staged), large);
    }
    if (!c.unpacked) {
      EXPECT_FALSE(fs::exists(staging.stagedPath()));
    }
  }
}

}  // namespace
}  // namespace fwtest
