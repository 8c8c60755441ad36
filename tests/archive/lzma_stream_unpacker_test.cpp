// LzmaStreamUnpacker fed in chunks gives what LzmaUnpacker::unpack gives for
// the same file (result, output, no output after a failure), on clean,
// damaged, bounded and unwritable cases.
#include "files/LzmaStreamUnpacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

#include "ArchiveFixtures.h"
#include "files/LzmaUnpacker.h"

namespace {

using fwtest::readFile;
using fwtest::writeFile;

// Feeds the file at in to a streamed unpack into out, chunk bytes at a
// time (0: at once), then finishes it.
UnpackResult streamFile(const std::string& in, const std::string& out, std::size_t chunk,
                        const UnpackLimits& limits) {
  const std::string bytes = readFile(in);
  // Lives only inside this function, so callers look at the output file after the unpacker has
  // been destroyed, whether the run succeeded or not.
  LzmaStreamUnpacker unpacker(in, out, limits);
  if (chunk == 0) chunk = std::max<std::size_t>(bytes.size(), 1);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    UnpackResult fed = unpacker.feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
    // The first failure is the answer and finish is not called after it, unlike in the decoder's
    // tests.
    if (!fed.ok()) return fed;
  }
  return unpacker.finish();
}

class LzmaStreamUnpackerTest : public ::testing::Test {
 protected:
  std::string pack(const std::string& data, const std::string& name, bool ours) {
    return fwtest::packLzma(dir, data, name, ours);
  }

  fwtest::TempDir dir;
};

TEST_F(LzmaStreamUnpackerTest, GivesTheWholeFileUnpacksResults) {
  const std::string data = fwtest::sampleData(200 * 1024, 7);
  const std::string xz = pack(data, "a", false);
  const std::string ours = pack(data, "b", true);
  const std::string zeros = pack(std::string(2 << 20, '\0'), "z", true);
  std::string hugeDictionary = xz;
  for (int i = 0; i < 4; ++i) hugeDictionary[1 + i] = '\xff';
  std::string hugeDictionaryKnownSize = ours;
  for (int i = 0; i < 4; ++i) hugeDictionaryKnownSize[1 + i] = '\xff';
  std::string emptyHeader = ours.substr(0, 13);
  for (int i = 5; i < 13; ++i) emptyHeader[i] = '\0';
  std::string badProps = ours;
  badProps[0] = static_cast<char>(225);
  std::string badPropsHugeSize = badProps;
  for (int i = 0; i < 8; ++i) badPropsHugeSize[5 + i] = '\x7f';
  std::string flipped = xz;
  for (std::size_t i = xz.size() / 3; i < xz.size() / 3 + 64; ++i) flipped[i] ^= 0x5a;
  std::string lastDamaged = ours;
  lastDamaged.back() ^= 0x01;
  struct Case {
    const char* name;
    std::string packed;
    std::uint64_t maxOutput;
    UnpackResult::Phase phase;
  } cases[] = {
      {"xz, end marker", xz, UnpackLimits::kDefaultMaxOutput, UnpackResult::Phase::None},
      {"our encoder, known size", ours, UnpackLimits::kDefaultMaxOutput, UnpackResult::Phase::None},
      {"flipped middle", flipped, UnpackLimits::kDefaultMaxOutput, UnpackResult::Phase::Format},
      {"last byte damaged", lastDamaged, UnpackLimits::kDefaultMaxOutput,
       UnpackResult::Phase::Format},
      {"cut short", ours.substr(0, ours.size() / 2), UnpackLimits::kDefaultMaxOutput,
       UnpackResult::Phase::Format},
      {"bytes after the end", xz + "trailing", UnpackLimits::kDefaultMaxOutput,
       UnpackResult::Phase::Format},
      {"short header", ours.substr(0, 9), UnpackLimits::kDefaultMaxOutput,
       UnpackResult::Phase::Format},
      {"bad properties", badProps, UnpackLimits::kDefaultMaxOutput, UnpackResult::Phase::Format},
      {"bad properties and a size over the bound", badPropsHugeSize,
       UnpackLimits::kDefaultMaxOutput, UnpackResult::Phase::Limit},
      {"dictionary of 4 GiB, unknown size", hugeDictionary, UnpackLimits::kDefaultMaxOutput,
       UnpackResult::Phase::Limit},
      {"dictionary of 4 GiB, known size", hugeDictionaryKnownSize, UnpackLimits::kDefaultMaxOutput,
       UnpackResult::Phase::None},
      {"known size 0, nothing after the header", emptyHeader, UnpackLimits::kDefaultMaxOutput,
       UnpackResult::Phase::None},
      {"known size over the bound", zeros, (2 << 20) - 1, UnpackResult::Phase::Limit},
      {"unknown size over the bound", xz, data.size() - 1, UnpackResult::Phase::Limit},
      {"known size at the bound", zeros, 2 << 20, UnpackResult::Phase::None},
  };
  for (const Case& c : cases) {
    writeFile(dir / "in.lzma", c.packed);
    UnpackLimits limits;
    limits.maxOutput = c.maxOutput;
    const std::string whole = dir / "whole.out";
    UnpackResult expected = LzmaUnpacker::unpack(dir / "in.lzma", whole, limits);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{13}, std::size_t{4099}, std::size_t{0}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      const std::string out = dir / "streamed.out";
      UnpackResult r = streamFile(dir / "in.lzma", out, chunk, limits);
      EXPECT_EQ(phaseName(r.phase), phaseName(c.phase)) << r.cause;
      EXPECT_EQ(phaseName(r.phase), phaseName(expected.phase));
      EXPECT_EQ(r.cause, expected.cause);
      EXPECT_EQ(r.path, expected.path == whole ? out : expected.path);
      EXPECT_EQ(std::filesystem::exists(out), r.ok());
      if (r.ok()) {
        EXPECT_TRUE(readFile(out) == readFile(whole));
      }
      std::filesystem::remove(out);
    }
    std::filesystem::remove(whole);
  }
}

TEST_F(LzmaStreamUnpackerTest, AnUnfinishedUnpackLeavesNoOutput) {
  const std::string packed = pack(fwtest::sampleData(100000), "u", true);
  const std::string out = dir / "u.out";
  {
    // The inner block ends the unpacker's life without finish being called, which is the case
    // under test: its destructor has to remove what was written so far.
    LzmaStreamUnpacker unpacker(dir / "u.lzma", out, UnpackLimits{});
    ASSERT_TRUE(unpacker.feed(packed.data(), packed.size() / 2).ok());
    EXPECT_TRUE(std::filesystem::exists(out));  // written while it arrives
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(LzmaStreamUnpackerTest, OutputProblemsAreNamed) {
  const std::string packed = pack(fwtest::sampleData(400 * 1024), "o", false);
  {
    // With no folder to hold it the output cannot be created, and the cause must name the output's
    // path, not the input's.
    SCOPED_TRACE("folder missing");
    const std::string out = dir / "no-such-dir/out";
    UnpackResult r = streamFile(dir / "o.lzma", out, 4096, UnpackLimits{});
    EXPECT_EQ(phaseName(r.phase), phaseName(UnpackResult::Phase::Open));
    EXPECT_EQ(r.cause, "Unable to open: " + out);
  }
  {
    SCOPED_TRACE("full device");
    // On Linux /dev/full opens normally but fails each write for lack of space.
    UnpackResult r = streamFile(dir / "o.lzma", "/dev/full", 4096, UnpackLimits{});
    EXPECT_EQ(phaseName(r.phase), phaseName(UnpackResult::Phase::Write));
    EXPECT_EQ(r.cause, kCantWriteMessage);
    // Cleaning up after a failure removes the output file, and that must not extend to a device
    // node given as the output.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full")) << "a device was removed";
  }
  {
    SCOPED_TRACE("a link in the output's place is not written through");
    // The target holds known text before the run, so both a truncation and a write through the
    // link would change it.
    writeFile(dir / "target", "kept");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    UnpackResult r = streamFile(dir / "o.lzma", dir / "link", 4096, UnpackLimits{});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(readFile(dir / "target"), "kept");
  }
}

}  // namespace
