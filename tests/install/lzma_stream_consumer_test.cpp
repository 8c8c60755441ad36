// The jar decoded while it downloads may write no more than its staging
// place's file system has free, nor more than 50 times its packed size.
#include "install/LzmaStreamConsumer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FaultInjectingFileSystem.h"
#include "InstallFixtures.h"
#include "TestContent.h"
#include "files/DiskSpace.h"
#include "files/UnpackBound.h"
#include "install/StreamedUnpack.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

TEST(LzmaStreamConsumer, OutputPastTheBoundsIsNeverKept) {
  struct Case {
    const char* title;
    bool zeros;
    std::size_t size;  // of the jar
    std::optional<std::uint64_t> free;
    bool unpacked;
  };
  // Without a free value the real free space holds. The last row leaves 100000 bytes above the
  // margin for a jar of 300000, so the free space is what stops it: random bytes hardly compress
  // and stay far from the ratio of 50.
  const Case cases[] = {
      {"a jar within its bounds", false, 300'000, std::nullopt, true},
      {"a jar of zeros past 50 times its packed size", true, 8'000'000, std::nullopt, false},
      {"a jar larger than the free space", false, 300'000, diskspace::kMargin + 100'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string jar = c.zeros ? std::string(c.size, '\0') : randomBytes(c.size, 6);
    writeFile(dir / "new.jar", jar);
    const std::string download = dir / "launchertmp.jar.lzma";
    ASSERT_NO_FATAL_FAILURE(lzmaPublish(dir / "new.jar", download));
    const std::string body = readFile(download);
    Staging staging(dir / "launcher.jar");

    FaultInjectingFileSystem faults;
    faults.onlyUnder(dir.path());
    if (c.free) faults.fakeFreeSpace(*c.free);
    osx::ScopedFileSystem scoped(faults);
    // Built with the fake file system already in place, so that the faked free space is the one it
    // meets; body.size() is the packed size for the ratio.
    LzmaStreamConsumer consumer(download, staging, UnpackLimits{}, body.size());
    consumer.begin();
    consumer.consume(body.data(), body.size());
    std::error_code ec;
    const std::uintmax_t staged = fs::file_size(staging.stagedPath(), ec);
    // file_size returns the largest value on error, so a missing file is counted as 0 bytes. This
    // tests the ratio alone, before complete() has run.
    EXPECT_LE(ec ? 0 : staged, body.size() * unpackbound::kMaxRatio);
    consumer.complete();
    const bool adopted =
        streamedunpack::adoptFile(consumer.handOff(), download, staging.stagedPath());
    EXPECT_EQ(adopted, c.unpacked);
    if (adopted) {
      EXPECT_EQ(readFile(staging.stagedPath()), jar);
    }
    // A refusal must also leave the staging place empty: a partial jar there fails the row even
    // though adoptFile returned false.
    if (!c.unpacked) {
      EXPECT_FALSE(fs::exists(staging.stagedPath()));
    }
  }
}

}  // namespace
}  // namespace fwtest
