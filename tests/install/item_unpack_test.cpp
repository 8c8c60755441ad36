// The unpack step's bounds: an archive that declares more than the
// destination's file system has free, or more than 50 times its own size,
// is refused before anything is written.
#include "install/ItemUnpack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FaultInjectingFileSystem.h"
#include "InstallFixtures.h"
#include "TestContent.h"
#include "files/DiskSpace.h"
#include "files/UnpackResult.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

enum class Kind { Zip, Lzma, LzmaWithoutSize };

struct Case {
  const char* title;
  Kind kind;
  bool zeros;                         // content: zeros, or hardly compressible bytes
  std::size_t size;                   // of the one file packed
  std::optional<std::uint64_t> free;  // faked free space; none: the real one
  std::string cause;                  // "" : unpacked; else the cause, or its start
};

// "<needed> MB needed, <free> MB free in " for a declared size and a free
// space, as the sentence gives them.
std::string refusal(const char* needed, const char* free) {
  return std::string("Not enough disk space: ") + needed + " MB needed, " + free + " MB free in ";
}

TEST(ItemUnpack, ArchivesThatDeclareTooMuchAreRefusedBeforeWriting) {
  const Case cases[] = {
      {"zip that fits", Kind::Zip, false, 300'000, 10'000'000, ""},
      {"zip of zeros past 50 times its size", Kind::Zip, true, 8'000'000, std::nullopt,
       "Declares 8000000 bytes, more than 50 times its own "},
      {"zip larger than the free space", Kind::Zip, false, 300'000, 1'000'000,
       refusal("4.30", "1.00")},
      {"zip that fits but for the margin", Kind::Zip, false, 300'000,
       300'000 + diskspace::kMargin - 1, refusal("4.30", "4.30")},
      {"lzma that fits", Kind::Lzma, false, 300'000, 10'000'000, ""},
      {"lzma of zeros past 50 times its size", Kind::Lzma, true, 8'000'000, std::nullopt,
       "Declares 8000000 bytes, more than 50 times its own "},
      {"lzma larger than the free space", Kind::Lzma, false, 300'000, 2'500'000,
       refusal("4.30", "2.50")},
      // Without a declared size only the bound on the bytes written holds.
      {"lzma without its size, larger than the free space", Kind::LzmaWithoutSize, false, 300'000,
       diskspace::kMargin + 100'000, "Unpacked size over the limit of 100000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string content = c.zeros ? std::string(c.size, '\0') : randomBytes(c.size, 9);
    writeFile(dir / "in/file.bin", content);
    const bool zip = c.kind == Kind::Zip;
    const std::string packed = dir / (zip ? "packed.zip" : "packed.lzma");
    if (zip) {
      zipTree(packed, {{"file.bin", content}});
    } else if (c.kind == Kind::Lzma) {
      ASSERT_NO_FATAL_FAILURE(lzmaPublish(dir / "in/file.bin", packed));
    } else {
      lzmaXz(dir / "in/file.bin", packed);
    }
    const std::string dest = dir / "out";
    fs::create_directories(dest);
    const std::string written = dest + "/file.bin";

    FaultInjectingFileSystem faults;
    faults.onlyUnder(dir.path());
    if (c.free) faults.fakeFreeSpace(*c.free);
    LogFile log(dir / "log.txt", false, false);
    InstallResult result;
    {
      osx::ScopedFileSystem scoped(faults);
      result = zip ? itemunpack::zip(packed, dest, UnpackLimits{}, log)
                   : itemunpack::lzma(packed, written, UnpackLimits{}, log);
    }
    if (c.cause.empty()) {
      EXPECT_TRUE(result.ok()) << result.describe();
      EXPECT_EQ(readFile(written), content);
      continue;
    }
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.cause.rfind("Limit: " + c.cause, 0), 0u) << result.cause;
    if (diskspace::isNotEnough(c.cause)) {
      // The folder named is the destination's, and the line stands alone.
      EXPECT_EQ(result.cause, "Limit: " + c.cause + dest);
      EXPECT_NE(readFile(dir / "log.txt").find("\n" + c.cause + dest), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(written));
    EXPECT_TRUE(fs::is_empty(dest));
  }
}

}  // namespace
}  // namespace fwtest
