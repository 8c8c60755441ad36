// ZipStreamUnpacker fed archives in pieces, as a download delivers them:
// what it extracts, what it refuses, and what it hands to the whole-file
// unpack. Extraction and refusals are checked twice: with only large
// entries inflated on the worker (these fixtures have none), and with the
// fixtures' larger entries inflated there.
#include "files/ZipStreamUnpacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "files/ZipUnpacker.h"

namespace {

namespace fs = std::filesystem;
using fwtest::handBuiltZip;
using fwtest::readFile;
using fwtest::writeFile;
using fwtest::ZipImage;
using Phase = UnpackResult::Phase;

// Feeds bytes in pieces of the given size, then finishes; answers the first
// failure or finish()'s result.
UnpackResult stream(ZipStreamUnpacker& unpacker, const std::string& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    UnpackResult r = unpacker.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (!r.ok()) return r;
  }
  return unpacker.finish();
}

// The smallest packed size inflated on the worker: the product's, and
// 1 KiB, which sends the fixtures' larger entries there (the first of them
// while the worker is free; the next one while it is busy stays here).
const std::uint64_t kSideBySide[] = {ZipStreamUnpacker::kSideBySideBytes, 1024};

std::string sideBySideName(std::uint64_t bytes) {
  return bytes == 1024 ? "entries over 1 KiB beside" : "large entries beside";
}

class ZipStreamUnpackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "src/dir/a.txt", "alpha\n");
    writeFile(dir / "src/dir/sub/b.bin", fwtest::sampleData(700 * 1024));
    writeFile(dir / "src/dir/sub/empty", "");
    writeFile(dir / "src/dir/run", "#!/bin/sh\necho run\n");
    fs::permissions(dir / "src/dir/run", fs::perms(0755));
  }

  void expectTree(const std::string& dest) {
    for (const char* f : {"dir/a.txt", "dir/sub/b.bin", "dir/sub/empty", "dir/run"}) {
      EXPECT_TRUE(readFile(dest + "/" + f) == readFile(dir / "src/" + f)) << f;
    }
    EXPECT_EQ(fs::status(dest + "/dir/run").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
  }

  fwtest::TempDir dir;
};

TEST_F(ZipStreamUnpackerTest, ExtractsArchivesFedInAnyPieces) {
  for (const char* options : {"-0", "-9"}) {
    fwtest::shell("zip -q -r " + std::string(options) + " '" + dir / "t.zip" + "' dir",
                  dir / "src");
    const std::string bytes = readFile(dir / "t.zip");
    for (std::uint64_t sideBySide : kSideBySide) {
      for (std::size_t piece :
           {std::size_t{1}, std::size_t{29}, std::size_t{4096}, std::size_t{65536}, bytes.size()}) {
        SCOPED_TRACE(std::string(options) + ", " + sideBySideName(sideBySide) + ", pieces of " +
                     std::to_string(piece));
        const std::string dest = dir / "out";
        fs::remove_all(dest);
        ZipStreamUnpacker unpacker(dest, UnpackLimits{}, sideBySide);
        UnpackResult r = stream(unpacker, bytes, piece);
        ASSERT_TRUE(r.ok()) << r.cause << ": " << r.path;
        EXPECT_FALSE(unpacker.needsWholeFile());
        expectTree(dest);
      }
    }
    fs::remove(dir / "t.zip");
  }
}

// Archives that cannot be streamed say so, and the whole-file unpack then
// extracts them.
TEST_F(ZipStreamUnpackerTest, HandsOverWhatItCannotStream) {
  const std::string descriptors = dir / "descriptors.zip";
  fwtest::python(
      "import sys, zipfile, io\n"
      "buf = io.BytesIO()\n"
      "class Unseekable(io.RawIOBase):\n"
      "    def writable(self): return True\n"
      "    def write(self, b): return buf.write(b)\n"
      "with zipfile.ZipFile(Unseekable(), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('dir/', b'')\n"
      "    z.writestr('dir/a.txt', b'alpha\\n')\n"
      "open(sys.argv[1], 'wb').write(buf.getvalue())\n",
      {descriptors});
  handBuiltZip(dir / "two.zip", {{"dir/", ""}, {"dir/a.txt", "alpha\n"}, {"dir/c", "c"}});
  ZipImage swapped{readFile(dir / "two.zip")};
  {
    // The central directory lists the entries in another order.
    const std::size_t a = swapped.central("dir/a.txt"), c = swapped.central("dir/c");
    const std::string first = swapped.bytes.substr(a, c - a);
    const std::size_t cEnd = swapped.endRecord();
    const std::string second = swapped.bytes.substr(c, cEnd - c);
    swapped.bytes.replace(a, cEnd - a, second + first);
  }
  ZipImage crcInDirectory{readFile(dir / "two.zip")};
  crcInDirectory.put(crcInDirectory.central("dir/c") + 16, 4, 12345);
  struct Case {
    const char* name;
    std::string bytes;
    bool wholeFileOk;
  } cases[] = {
      {"data descriptors", readFile(descriptors), true},
      {"directory in another order", swapped.bytes, true},
      {"bytes before the first entry", "MZ self-extractor stub" + readFile(dir / "two.zip"), false},
      {"directory disagrees with a local header", crcInDirectory.bytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dest = dir / "out";
    fs::remove_all(dest);
    ZipStreamUnpacker unpacker(dest, UnpackLimits{});
    UnpackResult r = stream(unpacker, c.bytes, 1000);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(unpacker.needsWholeFile()) << r.cause << ": " << r.path;
    EXPECT_EQ(r.cause.rfind("Cannot unpack while downloading: ", 0), 0u) << r.cause;
    // The fallback gives the definitive answer.
    fs::remove_all(dest);
    writeFile(dir / "whole.zip", c.bytes);
    UnpackResult whole = ZipUnpacker::unpack(dir / "whole.zip", dest, UnpackLimits{});
    EXPECT_EQ(whole.ok(), c.wholeFileOk) << whole.cause << ": " << whole.path;
    if (c.wholeFileOk) {
      EXPECT_EQ(readFile(dest + "/dir/a.txt"), "alpha\n");
    }
  }
}

// Lies in the local headers and cut archives are final failures.
TEST_F(ZipStreamUnpackerTest, LiesAndCutsAreFailures) {
  // An entry after the victim, so that a failure found beside is found
  // while the unpack has gone on.
  handBuiltZip(dir / "base.zip",
               {{"first.txt", "first"},
                {"victim.bin", fwtest::sampleData(200 * 1024)},
                {"after.bin", fwtest::sampleData(100 * 1024)}},
               true);
  const ZipImage base{readFile(dir / "base.zip")};
  auto lie = [&](std::size_t localField, int n, std::int64_t delta) {
    ZipImage z = base;
    const std::size_t at = z.local("victim.bin") + localField;
    z.put(at, n, z.get(at, n) + static_cast<std::uint64_t>(delta));
    return z.bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t limit;
    Phase phase;
    std::string cause;
  } cases[] = {
      {"checksum changed", lie(14, 4, 1), UnpackLimits::kDefaultMaxOutput, Phase::Verify,
       "CRC-32 mismatch"},
      {"declared size smaller", lie(22, 4, -1), UnpackLimits::kDefaultMaxOutput, Phase::Limit,
       "Entry larger than its declared size"},
      {"declared size larger", lie(22, 4, 1), UnpackLimits::kDefaultMaxOutput, Phase::Verify,
       "Entry shorter than its declared size"},
      {"method 12", lie(8, 2, 4), UnpackLimits::kDefaultMaxOutput, Phase::Format,
       "Unsupported compression method 12"},
      {"cut in the middle", base.bytes.substr(0, base.bytes.size() / 2),
       UnpackLimits::kDefaultMaxOutput, Phase::Format, "Archive cut short"},
      {"declared total over the limit", base.bytes, 100 * 1024, Phase::Limit,
       "Archive larger than the unpack limit"},
  };
  for (std::uint64_t sideBySide : kSideBySide) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + sideBySideName(sideBySide));
      const std::string dest = dir / "out";
      fs::remove_all(dest);
      UnpackLimits limits;
      limits.maxOutput = c.limit;
      ZipStreamUnpacker unpacker(dest, limits, sideBySide);
      UnpackResult r = stream(unpacker, c.bytes, 8192);
      EXPECT_EQ(r.phase, c.phase) << r.cause;
      EXPECT_EQ(r.cause, c.cause);
      EXPECT_FALSE(unpacker.needsWholeFile());
      EXPECT_FALSE(fs::exists(dest + "/victim.bin"));
      // A failed unpacker keeps answering its failure.
      EXPECT_EQ(unpacker.feed("x", 1).cause, r.cause);
    }
  }
}

}  // namespace
