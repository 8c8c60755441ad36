// ZipStreamUnpacker fed archives in pieces, as a download delivers them:
// what it extracts, what it refuses, and what it hands to the whole-file
// unpack. Extraction and refusals are checked twice: with only large
// entries inflated on the worker (these fixtures have none), and with the
// fixtures' larger entries inflated there.
#include "files/ZipStreamUnpacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "FaultInjectingFileSystem.h"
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

// Every file below root, by its path relative to root, with its content.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) tree[fs::relative(e.path(), root).string()] = readFile(e.path());
  }
  return tree;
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

// Each file is synced while the archive still arrives; a sync that fails
// fails the unpack, naming the file, and no whole-file unpack is asked for
// (the disk, not the archive, is at fault), with the worker or without.
TEST_F(ZipStreamUnpackerTest, AFailedSyncOfAWrittenFileFailsTheUnpack) {
  fwtest::shell("zip -q -r '" + dir / "t.zip" + "' dir", dir / "src");
  const std::string bytes = readFile(dir / "t.zip");
  for (std::uint64_t sideBySide : kSideBySide) {
    for (int nth : {1, 3}) {
      SCOPED_TRACE(sideBySideName(sideBySide) + ", sync #" + std::to_string(nth));
      const std::string dest = dir / "out";
      fs::remove_all(dest);
      FaultInjectingFileSystem faults;
      faults.onlyUnder(dest);
      faults.failNth(osx::FsOp::Sync, nth, EIO);
      osx::ScopedFileSystem installed(faults);
      ZipStreamUnpacker unpacker(dest, UnpackLimits{}, sideBySide);
      UnpackResult r = stream(unpacker, bytes, 4096);
      EXPECT_EQ(r.phase, Phase::Write);
      EXPECT_EQ(r.cause, "Could not write destination file");
      EXPECT_EQ(r.path.rfind(dest + "/dir/", 0), 0u) << r.path;
      EXPECT_FALSE(unpacker.needsWholeFile());
    }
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

// The signatures of the end records inside names, comments and entry data
// are not taken for records: both unpacks extract these valid archives,
// alike, and as the system's unzip (and python's zipfile, where it reads
// them) does.
TEST_F(ZipStreamUnpackerTest, SignaturesInNamesAndCommentsAreNotRecords) {
  const std::string lastLocatorName =
      std::string("ends like a locator PK\x06\x07") + "xxxxxxxx" + "xxxxxxxx";
  const std::string inside = std::string("with PK\x06\x06 inside");
  struct Case {
    const char* kind;
    bool pythonReads;
    std::vector<std::string> names;  // sorted
  } cases[] = {
      {"locator-name", false, {lastLocatorName, inside}},
      {"zip64-names", true, {lastLocatorName, inside}},
      {"locator-comment", true, {"a.txt", "last.txt", "record.bin"}},
      {"zip64-comment", true, {"a.txt", "last.txt", "record.bin"}},
      {"end-in-comment", false, {"a.txt", "b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string zip = dir / (std::string(c.kind) + ".zip");
    fwtest::signaturesInNamesZip(zip, c.kind);
    fwtest::shell("unzip -tqq '" + zip + "'");
    if (c.pythonReads) {
      fwtest::python("import sys, zipfile\nassert zipfile.ZipFile(sys.argv[1]).testzip() is None\n",
                     {zip});
    }
    const std::string whole = dir / "whole";
    fs::remove_all(whole);
    UnpackResult r = ZipUnpacker::unpack(zip, whole, UnpackLimits{});
    ASSERT_TRUE(r.ok()) << r.cause << ": " << r.path;
    const std::map<std::string, std::string> tree = treeOf(whole);
    std::vector<std::string> names;
    for (const auto& [name, content] : tree) {
      names.push_back(name);
      if (name != "record.bin") {
        EXPECT_EQ(content, "data of " + name);
      }
    }
    EXPECT_EQ(names, c.names);
    const std::string bytes = readFile(zip);
    for (std::uint64_t sideBySide : kSideBySide) {
      for (std::size_t piece : {std::size_t{7}, bytes.size()}) {
        SCOPED_TRACE(sideBySideName(sideBySide) + ", pieces of " + std::to_string(piece));
        const std::string dest = dir / "streamed";
        fs::remove_all(dest);
        ZipStreamUnpacker unpacker(dest, UnpackLimits{}, sideBySide);
        UnpackResult s = stream(unpacker, bytes, piece);
        EXPECT_TRUE(s.ok()) << s.cause << ": " << s.path;
        EXPECT_FALSE(unpacker.needsWholeFile());
        EXPECT_EQ(treeOf(dest), tree);
      }
    }
  }
}

// Archives both unpacks refuse, the streamed one by itself or through the
// whole-file unpack it hands over to: an end record inside an entry's data
// is not the archive's when the archive is cut after it, and an entry the
// central directory marks encrypted is refused whatever its local header
// says.
TEST_F(ZipStreamUnpackerTest, BothUnpacksRefuseCutArchivesAndEncryptedEntries) {
  handBuiltZip(dir / "empty.zip", {});
  handBuiltZip(dir / "one.zip", {{"inner.txt", "inner"}});
  const std::string after = fwtest::sampleData(100 * 1024, 3);
  handBuiltZip(dir / "holds-empty.zip",
               {{"inner.zip", readFile(dir / "empty.zip")}, {"after.bin", after}});
  handBuiltZip(dir / "holds-one.zip",
               {{"inner.zip", readFile(dir / "one.zip")}, {"after.bin", after}});
  const std::string holdsEmpty = readFile(dir / "holds-empty.zip");
  const std::string holdsOne = readFile(dir / "holds-one.zip");
  handBuiltZip(dir / "two.zip", {{"dir/", ""}, {"dir/a.txt", "alpha\n"}, {"dir/c", "c"}});
  ZipImage encrypted{readFile(dir / "two.zip")};
  encrypted.put(encrypted.central("dir/a.txt") + 8, 2, 1);
  struct Case {
    const char* name;
    std::string bytes;
    std::string wholeCause;
    std::string wholePath;  // below dir
    std::string streamedCause;
  } cases[] = {
      {"an empty archive stored in a cut one", holdsEmpty.substr(0, holdsEmpty.size() / 2),
       "Not a ZIP archive", "bad.zip", "Archive cut short"},
      {"an archive stored in a cut one", holdsOne.substr(0, holdsOne.size() / 2),
       "Not a ZIP archive", "bad.zip", "Archive cut short"},
      {"the directory marks an entry encrypted", encrypted.bytes, "Encrypted entry",
       "out/dir/a.txt", "Encrypted entry"},
  };
  for (std::uint64_t sideBySide : kSideBySide) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + sideBySideName(sideBySide));
      writeFile(dir / "bad.zip", c.bytes);
      const std::string dest = dir / "out";
      fs::remove_all(dest);
      UnpackResult whole = ZipUnpacker::unpack(dir / "bad.zip", dest, UnpackLimits{});
      EXPECT_EQ(whole.phase, Phase::Format) << whole.cause;
      EXPECT_EQ(whole.cause, c.wholeCause);
      EXPECT_EQ(whole.path, dir / c.wholePath);
      fs::remove_all(dest);
      ZipStreamUnpacker unpacker(dest, UnpackLimits{}, sideBySide);
      UnpackResult streamed = stream(unpacker, c.bytes, 4096);
      EXPECT_FALSE(streamed.ok());
      if (unpacker.needsWholeFile()) {
        fs::remove_all(dest);
        streamed = ZipUnpacker::unpack(dir / "bad.zip", dest, UnpackLimits{});
      }
      EXPECT_EQ(streamed.cause, c.streamedCause);
    }
  }
}

// An archive whose first entry is large and its deflate data corrupt near
// its end, followed by padding, and whose second entry fails at once; and
// the same archive cut in the padding. The first failing entry in archive
// order is the result, whether the first entry is inflated here or on the
// worker, which is still inflating it when the second entry fails or the
// archive ends: the worker's outcome is waited for.
TEST_F(ZipStreamUnpackerTest, TheFirstFailingEntryIsTheResultWithTheWorkerToo) {
  const std::string zip = dir / "order.zip";
  fwtest::python(
      "import sys, struct, zlib\n"
      "big = b''.join(b'line %d of the first entry\\n' % i for i in range(300000))\n"
      "z = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
      "# a full flush, then a block of the reserved type: corrupt after all of big\n"
      "first = z.compress(big) + z.flush(zlib.Z_FULL_FLUSH) + b'\\x07' + b'\\x00' * 200000\n"
      "second = b'second'\n"
      "entries = [(b'big.bin', 8, first, len(big) + 1000, zlib.crc32(big)),\n"
      "           (b'second.txt', 0, second, len(second), zlib.crc32(second) ^ 1)]\n"
      "out, central = b'', b''\n"
      "for name, method, data, size, crc in entries:\n"
      "    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, method, 0, 0,\n"
      "                           crc, len(data), size, len(name), 0, 0, 0, 0, 0, len(out)) + "
      "name\n"
      "    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0, crc, len(data),\n"
      "                       size, len(name), 0) + name + data\n"
      "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(central), len(out), 0)\n"
      "open(sys.argv[1], 'wb').write(out + central + end)\n"
      "# cut in the padding, after the corrupt block\n"
      "open(sys.argv[2], 'wb').write(out[:30 + 7 + len(first) - 100000])\n",
      {zip, dir / "cut.zip"});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"a second entry failing at once", readFile(zip)},
               {"cut after the corrupt block", readFile(dir / "cut.zip")}};
  const std::string dest = dir / "out";
  for (const auto& c : cases) {
    for (std::uint64_t sideBySide : kSideBySide) {
      for (std::size_t piece : {std::size_t{65536}, c.bytes.size()}) {
        // A few runs, as a check; the order does not rest on timing.
        for (int run = 0; run < 3; ++run) {
          SCOPED_TRACE(std::string(c.name) + ", " + sideBySideName(sideBySide) + ", pieces of " +
                       std::to_string(piece) + ", run " + std::to_string(run));
          fs::remove_all(dest);
          ZipStreamUnpacker unpacker(dest, UnpackLimits{}, sideBySide);
          UnpackResult r = stream(unpacker, c.bytes, piece);
          EXPECT_EQ(r.phase, Phase::Format) << r.cause << ": " << r.path;
          EXPECT_EQ(r.cause, "Corrupt deflate data");
          EXPECT_EQ(r.path, dest + "/big.bin");
          EXPECT_FALSE(unpacker.needsWholeFile());
          EXPECT_FALSE(fs::exists(dest + "/big.bin"));
        }
      }
    }
  }
  // The whole-file unpack stops at the same entry.
  fs::remove_all(dest);
  UnpackResult whole = ZipUnpacker::unpack(zip, dest, UnpackLimits{});
  EXPECT_EQ(whole.cause, "Corrupt deflate data");
  EXPECT_EQ(whole.path, dest + "/big.bin");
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

// Among 30,000 entries (a directory of some MiB, walked in pieces) a
// central header that says other than its local header, early, in the
// middle or last, is still found at the end, and the archive handed to the
// whole-file unpack; the same archive told truthfully unpacks whole.
TEST_F(ZipStreamUnpackerTest, ADisagreeingHeaderAmongManyEntriesIsFound) {
  const std::size_t kCount = 30000;
  struct Case {
    const char* name;
    const char* lie;  // "" for the truthful archive
    long at;          // the entry that lies, from 0 (-1: the last)
  } cases[] = {
      {"truthful", "", 0},
      {"the last entry's CRC-32", "crc", -1},
      {"an entry in the middle marked encrypted", "encrypted", 15000},
      {"the first entry's name", "name", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = dir / "many.zip";
    fwtest::manyEntriesZip(zip, kCount, "", c.lie, c.at);
    const std::string dest = dir / "out";
    fs::remove_all(dest);
    ZipStreamUnpacker unpacker(dest, UnpackLimits{});
    UnpackResult r = stream(unpacker, readFile(zip), 1 << 16);
    if (*c.lie == '\0') {
      ASSERT_TRUE(r.ok()) << r.cause << ": " << r.path;
      for (std::size_t i : {std::size_t{0}, kCount / 2, kCount - 1}) {
        char name[64];
        std::snprintf(name, sizeof name, "/many/d%04zu/entry-%06zu.txt", i / 100, i);
        EXPECT_EQ(readFile(dest + name), "entry " + std::to_string(i) + "\n") << name;
      }
      continue;
    }
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(unpacker.needsWholeFile()) << r.cause << ": " << r.path;
    EXPECT_EQ(r.cause.rfind("Cannot unpack while downloading: the central directory", 0), 0u)
        << r.cause;
  }
}
