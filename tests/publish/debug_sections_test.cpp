// The debug sections of real programs: the build's own, copies stripped,
// given a section, compressed both ways by binutils, each measured against
// what readelf lists; and files that are not such programs or lie in their
// headers.
#include "DebugSections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "TempDir.h"
#include "TestContent.h"
#include "files/LittleEndian.h"

namespace {

namespace fs = std::filesystem;

// The bytes of the .debug_* and .zdebug_* sections readelf lists, or -1
// when it cannot read the file.
std::int64_t readelfDebugBytes(const std::string& program) {
  auto listed = fwtest::run("/usr/bin/readelf", {"readelf", "-S", "-W", program});
  if (listed.exitCode != 0) return -1;
  // Captures name, type and hexadecimal size, skipping the address and offset between them.
  // Section 0 has no name, so its columns shift by one and "NULL" lands in the name, which the
  // prefix test below then drops.
  static const std::regex row(R"(\[\s*\d+\]\s+(\S+)\s+(\S+)\s+\S+\s+\S+\s+([0-9a-f]+))");
  std::int64_t bytes = 0;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    const std::string name = m[1];
    // A NOBITS section lists a size but takes up no bytes in the file.
    if (m[2] == "NOBITS") continue;
    if (name.rfind(".debug_", 0) == 0 || name.rfind(".zdebug_", 0) == 0)
      bytes += std::stoll(m[3], nullptr, 16);
  }
  return bytes;
}

// Returns void because ASSERT_EQ needs that. A failure leaves only this function, so the calling
// test carries on with its next line.
void objcopy(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{"objcopy"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  auto done = fwtest::run("/usr/bin/objcopy", args);
  ASSERT_EQ(done.exitCode, 0) << done.err;
}

class DebugSectionsTest : public ::testing::Test {
 protected:
  fwtest::TempDir dir;
  // Shared build output: the tests pass objcopy a separate output name, since with one name it
  // would rewrite its input in place.
  const std::string program = fwtest::binDir() + "/nativeUpdater";
};

TEST_F(DebugSectionsTest, MeasuresWhatReadelfListsInRealPrograms) {
  const std::string stripped = dir / "stripped";
  // Each file is made from an earlier one, so the order of these steps matters. Stripping first
  // means the debug bytes measured later come from the added section, whatever the build carried.
  objcopy({"--strip-debug", program, stripped});
  // Text that compresses well, so that the compressed copies differ in size.
  fwtest::writeFile(dir / "section", fwtest::patternedBody(3 << 20, 7));
  const std::string added = dir / "added";
  objcopy({"--add-section", ".debug_info=" + (dir / "section"), stripped, added});
  const std::string gabi = dir / "gabi";
  objcopy({"--compress-debug-sections=zlib-gabi", added, gabi});
  const std::string gnu = dir / "gnu";
  objcopy({"--compress-debug-sections=zlib-gnu", added, gnu});

  const struct {
    const char* name;
    std::string path;
    bool hasDebug;
  } cases[] = {
      {
          "the build's program as it is",
          program,
          readelfDebugBytes(program) > 0,
      },
      {
          "stripped of its debug information",
          stripped,
          false,
      },
      {
          "stripped, then given a 3 MiB .debug_info",
          added,
          true,
      },
      {
          "that section compressed as .debug_info (SHF_COMPRESSED)",
          gabi,
          true,
      },
      {
          "that section compressed the older way, as .zdebug_info",
          gnu,
          true,
      },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t expected = readelfDebugBytes(c.path);
    // Must come before the cast below, which would turn -1 into a huge unsigned number.
    ASSERT_GE(expected, 0);
    // Checks the input itself, so that two matching zeros cannot pass for a file meant to have
    // debug sections.
    EXPECT_EQ(expected > 0, c.hasDebug);
    EXPECT_EQ(debugSectionBytes(c.path), static_cast<std::uint64_t>(expected));
  }
  EXPECT_GE(debugSectionBytes(added), std::uint64_t{3} << 20);
  // Compressed sections count at their stored size, not at the size they expand to.
  EXPECT_LT(debugSectionBytes(gabi), debugSectionBytes(added));
  EXPECT_LT(debugSectionBytes(gnu), debugSectionBytes(added));
}

// Writes value into the little-endian field of `bytes` bytes at offset at.
void patch(std::string& file, std::size_t at, std::uint64_t value, int bytes) {
  // Lowest byte first: 0xfff0 in 2 bytes is written as f0, ff. There is no bounds check, so at +
  // bytes must lie within file.
  for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A copy of file with that field changed.
std::string patched(std::string file, std::size_t at, std::uint64_t value, int bytes) {
  // file was taken by value, so the caller's image stays intact for the other cases.
  patch(file, at, value, bytes);
  return file;
}

TEST_F(DebugSectionsTest, AnswersNothingForWhatItCannotReadAsSuchAProgram) {
  const std::string added = dir / "added";
  fwtest::writeFile(dir / "section", fwtest::patternedBody(1 << 20, 3));
  objcopy({"--strip-debug", "--add-section", ".debug_info=" + (dir / "section"), program, added});
  const std::string image = fwtest::readFile(added);
  // Without this the zeros expected below would prove nothing, as a program with no debug sections
  // also measures 0.
  ASSERT_GT(debugSectionBytes(added), 0u);
  // In a 64-bit ELF header, the 8 bytes at 0x28 hold the file offset of the section header table.
  const std::uint64_t tableOffset = readLittleEndian(image, 0x28, 8);

  // Other header fields patched below are the class at 4, the byte order at 5 and the index of the
  // names section at 0x3E. Section headers are 64 bytes each, so the cut at tableOffset + 100
  // leaves one whole header and part of the second.
  const struct {
    const char* name;
    std::string content;  // "" with missing set: no file at all
    bool missing;
  } cases[] = {
      {
          "no file",
          "",
          true,
      },
      {
          "an empty file",
          "",
          false,
      },
      {
          "a text",
          "#!/bin/sh\necho this is not a program\n",
          false,
      },
      {
          "the ELF header alone",
          image.substr(0, 64),
          false,
      },
      {
          "cut before its section headers",
          image.substr(0, tableOffset + 100),
          false,
      },
      {
          "a 32-bit class byte",
          patched(image, 4, 1, 1),
          false,
      },
      {
          "big-endian",
          patched(image, 5, 2, 1),
          false,
      },
      {
          "section headers past the end",
          patched(image, 0x28, image.size() + 4096, 8),
          false,
      },
      {
          "section names' index past the table",
          patched(image, 0x3E, 0xfff0, 2),
          false,
      },
      {
          "every section but the names' as long as 2^62 bytes",
          [&] {
            std::string s = image;
            const std::uint64_t count = readLittleEndian(s, 0x3C, 2);
            const std::uint64_t names = readLittleEndian(s, 0x3E, 2);
            // The size is the 8-byte field at offset 32 of each header. The names section keeps
            // its own, so names can still be looked up and the false sizes are reached. Four sizes
            // of 2^62 add up to 2^64, which wraps to 0 in a 64-bit sum.
            for (std::uint64_t i = 0; i < count; ++i) {
              if (i != names) patch(s, tableOffset + i * 64 + 32, std::uint64_t{1} << 62, 8);
            }
            return s;
          }(),
          false,
      },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "case";
    // All rows share this path, so the previous row's file has to go, or a row with missing set
    // could measure a leftover. Removing a file that is not there is no error.
    fs::remove(path);
    if (!c.missing) fwtest::writeFile(path, c.content);
    EXPECT_EQ(debugSectionBytes(path), 0u);
  }
}

}  // namespace
