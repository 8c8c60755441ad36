// ZipWriter's archives read back by our own unpacker, up to Zip64 sizes
// and offsets.
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "files/ZipDirectory.h"
#include "files/ZipReader.h"
#include "files/ZipStreamUnpacker.h"
#include "files/ZipUnpacker.h"
#include "osx/FileSystem.h"
#include "osx/FileSystemWrapper.h"
#include "sync/Mutex.h"

namespace {

namespace fs = std::filesystem;
using fwtest::readFile;
using fwtest::writeFile;

constexpr std::uint64_t kBig = (4ull << 30) + 4096 + 7;  // past every 32-bit field

// Bytes that mark places of the big file, which is zeros elsewhere.
const std::vector<std::pair<std::uint64_t, char>> kMarks = {
    {0, 'A'}, {0xFFFFFFFEull, 'B'}, {0xFFFFFFFFull, 'C'}, {1ull << 32, 'D'}, {kBig - 1, 'E'}};

void writeSparseSource(const std::string& path) {
  { std::ofstream out(path, std::ios::binary); }
  fs::resize_file(path, kBig);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [at, c] : kMarks) {
    f.seekp(static_cast<std::streamoff>(at));
    f.put(c);
  }
}

// A file system that checks, instead of storing, what is written to files
// of one name: it counts their bytes and notes the bytes at the marks.
class CheckingFileSystem : public osx::FileSystemWrapper {
 public:
  explicit CheckingFileSystem(std::string name)
      : FileSystemWrapper(osx::FileSystem::posix()), mName(std::move(name)) {}

  osx::FsHandle open(const std::string& path, unsigned flags, unsigned mode) override {
    osx::FsHandle h = target().open(path, flags, mode);
    if (h.ok() && path.size() >= mName.size() &&
        path.compare(path.size() - mName.size(), mName.size(), mName) == 0) {
      fw::MutexLock lock(mMutex);
      mChecked = h.fd;
      mWritten = 0;
      mSeen.clear();
    }
    return h;
  }
  osx::FsSize write(int fd, const char* data, std::size_t n) override {
    {
      fw::MutexLock lock(mMutex);
      if (fd == mChecked) {
        for (const auto& [at, c] : kMarks) {
          if (at >= mWritten && at < mWritten + n) mSeen.emplace_back(at, data[at - mWritten]);
        }
        mWritten += n;
        return osx::FsSize{n, 0};
      }
    }
    return target().write(fd, data, n);
  }
  osx::FsStatus close(int fd) override {
    {
      fw::MutexLock lock(mMutex);
      if (fd == mChecked) mChecked = -1;  // the number may be handed out again
    }
    return target().close(fd);
  }
  std::uint64_t written() {
    fw::MutexLock lock(mMutex);
    return mWritten;
  }
  std::vector<std::pair<std::uint64_t, char>> seen() {
    fw::MutexLock lock(mMutex);
    return mSeen;
  }

 private:
  const std::string mName;
  fw::Mutex mMutex;
  int mChecked GUARDED_BY(mMutex) = -1;
  std::uint64_t mWritten GUARDED_BY(mMutex) = 0;
  std::vector<std::pair<std::uint64_t, char>> mSeen GUARDED_BY(mMutex);
};

TEST(ZipWriterTest, SmallArchivesRoundTrip) {
  fwtest::TempDir dir;
  writeFile(dir / "src/a.txt", "alpha");
  writeFile(dir / "src/b.bin", fwtest::sampleData(300 * 1024));
  fs::permissions(dir / "src/b.bin", fs::perms(0755));
  for (int level : {0, 9}) {
    SCOPED_TRACE(level);
    ZipWriter writer;
    ASSERT_EQ(writer.open(dir / "out.zip", level), "");
    ASSERT_EQ(writer.addDirectory("d/"), "");
    ASSERT_EQ(writer.addFile("d/a.txt", dir / "src/a.txt"), "");
    ASSERT_EQ(writer.addFile("d/b.bin", dir / "src/b.bin"), "");
    ASSERT_EQ(writer.close(), "");
    const std::string dest = dir / ("out" + std::to_string(level));
    UnpackResult r = ZipUnpacker::unpack(dir / "out.zip", dest, UnpackLimits{});
    ASSERT_TRUE(r.ok()) << r.cause << ": " << r.path;
    EXPECT_EQ(readFile(dest + "/d/a.txt"), "alpha");
    EXPECT_TRUE(readFile(dest + "/d/b.bin") == readFile(dir / "src/b.bin"));
    EXPECT_EQ(fs::status(dest + "/d/b.bin").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    // Our archives carry sizes and CRC in every local header: they can be
    // unpacked while they download.
    const std::string streamed = dir / ("streamed" + std::to_string(level));
    ZipStreamUnpacker unpacker(streamed, UnpackLimits{});
    const std::string bytes = readFile(dir / "out.zip");
    UnpackResult fed = unpacker.feed(bytes.data(), bytes.size());
    ASSERT_TRUE(fed.ok()) << fed.cause;
    UnpackResult finished = unpacker.finish();
    ASSERT_TRUE(finished.ok()) << finished.cause;
    EXPECT_TRUE(readFile(streamed + "/d/b.bin") == readFile(dir / "src/b.bin"));
    EXPECT_EQ(fs::status(streamed + "/d/b.bin").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
  }
}

// An entry over 4 GiB, stored (so the entry after it lies beyond 4 GiB
// too) and deflated (streamed through zlib). The source is a sparse file;
// the stored archive takes 4 GiB of disk, removed after its round. What the
// unpacker writes for the big entry is checked on the way instead of stored.
TEST(ZipWriterTest, Zip64EntriesAndOffsetsRoundTrip) {
  fwtest::TempDir dir;
  const std::uint64_t needed = kBig + (1ull << 30);
  std::error_code ec;
  const fs::space_info space = fs::space(dir.path(), ec);
  if (ec || space.available < needed)
    GTEST_SKIP() << "needs " << (needed >> 20) << " MiB free in " << dir.path() << ", has "
                 << (space.available >> 20) << " MiB";
  writeSparseSource(dir / "big.src");
  writeFile(dir / "small.src", "small after the big one");
  for (int level : {0, 1}) {
    SCOPED_TRACE(level == 0 ? "stored" : "deflated");
    const std::string zip = dir / "big.zip";
    {
      ZipWriter writer;
      ASSERT_EQ(writer.open(zip, level), "");
      ASSERT_EQ(writer.addFile("first", dir / "small.src"), "");
      ASSERT_EQ(writer.addFile("big.bin", dir / "big.src"), "");
      ASSERT_EQ(writer.addFile("after", dir / "small.src"), "");
      ASSERT_EQ(writer.close(), "");
    }
    if (level == 0) {
      EXPECT_GT(fs::file_size(zip), kBig);
    }
    const std::string dest = dir / "out";
    CheckingFileSystem checking("/big.bin");
    {
      osx::ScopedFileSystem scope(checking);
      UnpackResult r = ZipUnpacker::unpack(zip, dest, UnpackLimits{});
      ASSERT_TRUE(r.ok()) << r.cause << ": " << r.path;
    }
    EXPECT_EQ(checking.written(), kBig);
    EXPECT_EQ(checking.seen(), kMarks);
    EXPECT_EQ(readFile(dest + "/after"), "small after the big one");
    EXPECT_EQ(readFile(dest + "/first"), "small after the big one");
    fs::remove_all(dest);
    fs::remove(zip);
  }
}

// Archives of 65,535 entries or more, which the end record cannot count,
// are read by the unpacker's directory reader, python's zipfile and unzip
// alike, with every entry; one entry fewer needs no Zip64 record.
TEST(ZipWriterTest, ArchivesOfManyEntriesKeepTheirCount) {
  fwtest::TempDir dir;
  writeFile(dir / "last.src", "the last entry");
  for (std::size_t folders : {std::size_t{65534}, std::size_t{65535}, std::size_t{70000}}) {
    SCOPED_TRACE(std::to_string(folders + 1) + " entries");
    const std::string zip = dir / "many.zip";
    {
      ZipWriter writer;
      ASSERT_EQ(writer.open(zip, 6), "");
      for (std::size_t i = 0; i < folders; ++i)
        ASSERT_EQ(writer.addDirectory("d" + std::to_string(i) + "/"), "");
      ASSERT_EQ(writer.addFile("last.txt", dir / "last.src"), "");
      ASSERT_EQ(writer.close(), "");
    }
    ZipReader reader;
    ASSERT_TRUE(reader.open(zip));
    std::vector<ZipEntry> entries;
    UnpackResult read = readZipDirectory(reader, zip, entries);
    ASSERT_TRUE(read.ok()) << read.cause << ": " << read.path;
    ASSERT_EQ(entries.size(), folders + 1);
    EXPECT_EQ(entries.front().name, "d0/");
    EXPECT_EQ(entries.back().name, "last.txt");
    fwtest::python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert len(z.infolist()) == int(sys.argv[2]), len(z.infolist())\n"
        "assert z.read('last.txt') == b'the last entry'\n",
        {zip, std::to_string(folders + 1)});
    fwtest::shell("unzip -tqq '" + zip + "'");
  }
}

}  // namespace
