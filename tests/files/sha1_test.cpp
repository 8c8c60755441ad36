/*
 * Checks the SHA1 class, its helper functions and the block functions beneath it. Digests are
 * compared with published values or with the sha1sum program, so the code is not measured only
 * against itself. The class tests feed input whole, in pieces and from streams, because bytes
 * short of a 64-byte block must be carried over to the next update. The block function tests work
 * on raw chaining values, where the caller does the padding, and call the accelerated path only
 * where the processor supports it.
 */
#include "files/SHA1.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/SHA1Transform.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

// Bytes 0..255 in a repeating but not block-periodic pattern.
std::string patternBytes(std::size_t n) {
  std::string s(n, '\0');
  // i * 7 alone would repeat every 256 bytes, which is four blocks, and hide blocks that were
  // swapped or read twice. The i / 251 term shifts the pattern: byte 0 is 3, byte 256 is 4.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + 3) & 0xff);
  return s;
}

std::string randomBytes(std::size_t n, unsigned seed) {
  // The same seed gives the same bytes, so each caller's input is fixed between runs.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// The digest sha1sum gives for content, written to a temporary file.
std::string sha1sumOf(const std::string& content) {
  // The folder lives until the function returns, so the file is still there while sha1sum reads
  // it.
  fwtest::TempDir dir;
  fwtest::writeFile(dir / "input", content);
  fwtest::RunResult r = fwtest::run("/usr/bin/sha1sum", {"sha1sum", dir / "input"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out.substr(0, 40);
}

struct KnownAnswer {
  const char* name;
  std::string input;
  const char* digest;
};

// FIPS 180 examples and other published vectors.
std::vector<KnownAnswer> knownAnswers() {
  return {
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {"fox", "The quick brown fox jumps over the lazy dog",
       "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {"million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
}

TEST(SHA1Test, KnownAnswersThroughEveryEntryPoint) {
  for (const auto& k : knownAnswers()) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(sha1(k.input), k.digest);
    SHA1 checksum;
    std::istringstream stream(k.input);
    checksum.update(stream);
    EXPECT_EQ(checksum.final(), k.digest);
  }
}

TEST(SHA1Test, MillionAFedInPiecesOfTen) {
  SHA1 checksum;
  // Ten does not divide 64, so pieces straddle the blocks: after seven of them one block is
  // complete and 6 bytes wait for the next.
  for (int i = 0; i < 100000; ++i) checksum.update(std::string(10, 'a'));
  EXPECT_EQ(checksum.final(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths around the padding boundaries, where the length field and the
// 0x80 marker share or split the last block, checked against sha1sum.
TEST(SHA1Test, PaddingBoundariesMatchSha1sum) {
  // The marker takes 1 byte and the length 8, so 55 bytes just fill a block (55 + 9 = 64) while 56
  // need a second one. 119 and 120 are the same pair one block later.
  for (std::size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129}) {
    SCOPED_TRACE(n);
    const std::string input = patternBytes(n);
    EXPECT_EQ(sha1(input), sha1sumOf(input));
  }
}

// Whatever the cut points, the pieces give the digest of the whole; empty
// pieces change nothing. Both overloads are used.
TEST(SHA1Test, SplitUpdatesEqualOneUpdate) {
  const std::string input = randomBytes(300, 1);
  const std::string whole = sha1(input);
  for (std::size_t a = 0; a <= input.size(); a += 7) {
    // Starting b at a makes the middle piece empty in the first round, so an empty stream is
    // covered as well.
    for (std::size_t b = a; b <= input.size(); b += 13) {
      SHA1 checksum;
      checksum.update(input.substr(0, a));
      std::istringstream middle(input.substr(a, b - a));
      checksum.update(middle);
      checksum.update(std::string());
      checksum.update(input.substr(b));
      ASSERT_EQ(checksum.final(), whole) << "cuts at " << a << " and " << b;
    }
  }
}

TEST(SHA1Test, PiecesLargerThanOneReadEqualOneUpdate) {
  const std::string input = randomBytes(3 * 1024 * 1024 + 29, 2);
  SHA1 checksum;
  // The first piece leaves 61 bytes waiting, so the next ones start inside a block. The pieces
  // range from a single byte (1048576 to 1048577) to nearly 2 MB.
  std::size_t cuts[] = {0, 61, 200000, 1048576, 1048577, 3000000, input.size()};
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
    std::istringstream piece(input.substr(cuts[i], cuts[i + 1] - cuts[i]));
    checksum.update(piece);
  }
  EXPECT_EQ(checksum.final(), sha1sumOf(input));
}

TEST(SHA1Test, FinalResetsForTheNextInput) {
  SHA1 checksum;
  checksum.update("some earlier text that is longer than one block of sixty-four bytes....");
  // Called for its reset; the digest is not needed. The text is longer than a block, so both the
  // chaining state and the leftover bytes have to be cleared.
  checksum.final();
  checksum.update("abc");
  EXPECT_EQ(checksum.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Nothing was added since the last final(), so this is the digest of empty input.
  EXPECT_EQ(checksum.final(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  checksum.update("ab");
  // Without this the digest would be that of "ababc".
  checksum.reset();
  checksum.update("abc");
  EXPECT_EQ(checksum.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The way File hashes: a binary fstream, with sizes that end inside a read,
// exactly on a read, and with an odd tail.
TEST(SHA1Test, BinaryFileStreamsMatchSha1sum) {
  for (std::size_t n : {0, 64 * 1024, 128 * 1024, 128 * 1024 + 1, 1000003}) {
    SCOPED_TRACE(n);
    fwtest::TempDir dir;
    const std::string content = randomBytes(n, static_cast<unsigned>(n));
    fwtest::writeFile(dir / "f.bin", content);
    std::fstream stream(dir / "f.bin", std::ios::in | std::ios::binary);
    SHA1 checksum;
    checksum.update(stream);
    // When the size is an exact multiple of the read size, the last full read does not meet the
    // end of the file; only a further, empty read does.
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(checksum.final(), sha1sumOf(content));
  }
}

TEST(SHA1Test, FromFile) {
  fwtest::TempDir dir;
  // The tail holds bytes that a text-mode read may change or stop at on some systems, so the
  // digest matches only if the file is read as binary.
  const std::string content = patternBytes(200000) + "\r\n\x1a";
  fwtest::writeFile(dir / "data", content);
  EXPECT_EQ(SHA1::from_file(dir / "data"), sha1sumOf(content));
  fwtest::writeFile(dir / "empty", "");
  EXPECT_EQ(SHA1::from_file(dir / "empty"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // Failure is the empty string, not the digest of empty input.
  EXPECT_EQ(SHA1::from_file(dir / "missing"), "");
  EXPECT_EQ(SHA1::from_file(dir.path()), "");
}

TEST(SHA1Test, ReadTakesAtMostMaxBytes) {
  struct Case {
    std::string input;
    int max;
    std::string expected;
  } cases[] = {
      {"abcdef", 4, "abcd"}, {"abc", 64, "abc"}, {"abc", 0, ""}, {"abc", -1, ""}, {"", 5, ""},
  };
  for (const auto& c : cases) {
    std::istringstream is(c.input);
    // The old text must be gone even when nothing is read, as with a maximum of 0 or -1.
    std::string s = "old";
    SHA1::read(is, s, c.max);
    EXPECT_EQ(s, c.expected) << c.input << " max " << c.max;
  }
}

TEST(SHA1Test, BufferToBlockIsBigEndian) {
  std::string bytes = patternBytes(64);
  // Bytes of 0x80 and above are negative where char is signed. Without a cast to unsigned, their
  // sign bits would spill into the rest of the word.
  bytes[0] = '\x80';
  bytes[1] = '\x01';
  bytes[2] = '\xfe';
  bytes[3] = '\x7f';
  unsigned long block[16];
  SHA1::buffer_to_block(bytes, block);
  EXPECT_EQ(block[0], 0x8001fe7fUL);
  for (int i = 1; i < 16; ++i) {
    unsigned long expected = 0;
    for (int j = 0; j < 4; ++j)
      expected = (expected << 8) | static_cast<unsigned char>(bytes[4 * i + j]);
    EXPECT_EQ(block[i], expected) << i;
  }
}

// "abc" padded by hand into one block, so that a block function can be
// checked on its own.
std::string paddedAbc() {
  std::string block = "abc";
  block += '\x80';
  block.resize(63, '\0');
  // The message is 24 bits long, 0x18 in hex. The 8-byte length field is big-endian, so its only
  // non-zero byte is the last of the block, at index 63.
  block += '\x18';
  return block;
}

std::string hexOf(const uint32_t state[5]) {
  char text[41];
  // Each word takes 8 digits, and the size of 9 leaves room for the terminator, which the next
  // word overwrites. The last one lands at index 40, the end of the buffer.
  for (int i = 0; i < 5; ++i) snprintf(text + 8 * i, 9, "%08x", state[i]);
  return text;
}

void initial(uint32_t state[5]) {
  // The starting state that the SHA-1 standard sets. A block function only updates the state it is
  // given, so it must be filled in first.
  const uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  std::copy(h, h + 5, state);
}

struct Path {
  const char* name;
  sha1transform::BlockFunction function;
};

std::vector<Path> availablePaths() {
  std::vector<Path> paths = {{"portable", sha1transform::portable}};
  // On a processor without the instructions, calling the accelerated function could end the
  // program, so it is listed only after this check.
  if (sha1transform::acceleratedSupported()) {
    paths.push_back({"accelerated", sha1transform::accelerated});
  }
  return paths;
}

TEST(SHA1TransformTest, EachPathGivesTheKnownDigestOfAbc) {
  const std::string block = paddedAbc();
  for (const auto& path : availablePaths()) {
    uint32_t state[5];
    initial(state);
    path.function(state, reinterpret_cast<const unsigned char*>(block.data()), 1);
    EXPECT_EQ(hexOf(state), "a9993e364706816aba3e25717850c26c9cd0d89d") << path.name;
  }
}

// Many blocks in one call equal one block per call, and the accelerated
// path equals the portable one from arbitrary chaining values.
TEST(SHA1TransformTest, PathsAgreeOnManyBlocks) {
  if (!sha1transform::acceleratedSupported()) {
    GTEST_SKIP() << "this processor has no SHA instructions";
  }
  // The extra byte makes up for the one skipped below, leaving 257 whole blocks, the most that a
  // round can ask for.
  const std::string data = randomBytes(64 * 257 + 1, 3);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + 1;  // unaligned
  std::mt19937 rng(4);
  for (int round = 0; round < 20; ++round) {
    uint32_t fast[5], slow[5];
    // Both paths must start from the same state for their results to be comparable.
    for (int i = 0; i < 5; ++i) fast[i] = slow[i] = rng();
    const std::size_t blocks = 1 + rng() % 257;
    sha1transform::accelerated(fast, bytes, blocks);
    for (std::size_t b = 0; b < blocks; ++b) sha1transform::portable(slow, bytes + 64 * b, 1);
    ASSERT_EQ(hexOf(fast), hexOf(slow)) << blocks << " blocks";
  }
}

// The processor's own account of its instructions, as the kernel reports it.
bool cpuinfoListsShaInstructions() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // The first line of flags decides for the whole machine; if there is none, the answer is
    // false.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line);
    // Split into whole words, so that a longer flag which merely contains one of these names does
    // not count.
    std::set<std::string> flags{std::istream_iterator<std::string>(words), {}};
    return flags.count("sha_ni") && flags.count("ssse3") && flags.count("sse4_1");
  }
  return false;
}

TEST(SHA1TransformTest, DetectsTheShaInstructions) {
  if (!std::ifstream("/proc/cpuinfo")) GTEST_SKIP() << "no /proc/cpuinfo";
  EXPECT_EQ(sha1transform::acceleratedSupported(), cpuinfoListsShaInstructions());
}

TEST(SHA1TransformTest, ChoosesTheAcceleratedPathWhenSupported) {
  // The functions themselves are compared, since their digests are equal and could not show which
  // one was chosen.
  const auto expected =
      sha1transform::acceleratedSupported() ? sha1transform::accelerated : sha1transform::portable;
  EXPECT_EQ(sha1transform::best(), expected);
}

}  // namespace
