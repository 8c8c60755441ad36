// The publisher's binary patches: made with libzstd against the old file,
// they give the new file with libzstd and with the public zstd tool's
// --patch-from, and fail (never give other bytes) on another old file.
#include "files/ZstdPatch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

// A program of this build as the old file, and a new one made from it as a
// rebuild changes a program: bytes changed here and there, a block moved in
// and the end grown.
struct Versions {
  std::string old, next;
};

Versions versions() {
  Versions v;
  v.old = fwtest::readFile(fwtest::binDir() + "/nativeUpdater");
  v.next = v.old;
  std::mt19937 random(7);
  for (std::size_t at = 0; at + 64 < v.next.size(); at += 100000)
    for (int i = 0; i < 64; ++i) v.next[at + static_cast<std::size_t>(i)] = char(random());
  v.next.insert(v.next.size() / 3, std::string(5000, 'x'));
  v.next += v.old.substr(0, 300000);
  return v;
}

TEST(ZstdPatch, GivesTheNewFileWithLibzstdAndWithTheZstdTool) {
  const Versions v = versions();
  ASSERT_GT(v.old.size(), 1000000u);
  std::string patch;
  ASSERT_EQ(zstd_patch::make(v.old, v.next, 19, patch), "");
  EXPECT_LT(patch.size(), v.next.size() / 10) << "a patch must be much smaller than the file";
  std::string made;
  ASSERT_EQ(zstd_patch::apply(v.old, patch, v.next.size(), made), "");
  EXPECT_TRUE(made == v.next);

  fwtest::TempDir dir;
  fwtest::writeFile(dir / "old", v.old);
  fwtest::writeFile(dir / "patch.zst", patch);
  auto result = fwtest::run("/usr/bin/zstd", {"zstd", "-q", "-d", "--patch-from=" + (dir / "old"),
                                              dir / "patch.zst", "-o", dir / "new"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fwtest::readFile(dir / "new") == v.next);
}

TEST(ZstdPatch, FailsOnAnotherOldFileOrADamagedPatch) {
  const Versions v = versions();
  std::string patch;
  ASSERT_EQ(zstd_patch::make(v.old, v.next, 3, patch), "");
  std::string other = v.old;
  other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
  other[100] = char(other[100] ^ 1);
  struct Row {
    const char* what;
    std::string source, patch;
    std::uint64_t size;
  };
  const Row rows[] = {
      {"another old file", other, patch, v.next.size()},
      {"the new file as the old", v.next, patch, v.next.size()},
      {"a patch cut short", v.old, patch.substr(0, patch.size() - 10), v.next.size()},
      {"another size expected", v.old, patch, v.next.size() - 1},
      {"no zstd frame", v.old, "not a patch", v.next.size()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string made = "left";
    EXPECT_NE(zstd_patch::apply(row.source, row.patch, row.size, made), "");
    EXPECT_EQ(made, "");
  }
}

TEST(ZstdPatch, TheWindowReachesBackOverTheOldFile) {
  EXPECT_EQ(zstd_patch::windowLog(0, 0), 10);
  EXPECT_EQ(zstd_patch::windowLog(20195547, 20195547), 26);
  EXPECT_EQ(zstd_patch::windowLog(1u << 25, 1u << 25), 26);
  EXPECT_EQ(zstd_patch::windowLog((1u << 25) + 1, 1u << 25), 27);
}

}  // namespace
