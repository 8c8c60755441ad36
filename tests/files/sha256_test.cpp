// SHA256: the standard's test vectors, whole and in pieces, every length
// around the block and padding boundaries against libsodium's digest, the
// two block functions against each other, and the background worker of the
// downloads giving the same digests.
#include "files/SHA256.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <random>
#include <string>
#include <vector>

#include "download/BackgroundHash.h"
#include "files/SHA256Transform.h"

namespace {

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

struct Vector {
  const char* name;
  std::string input;
  const char* digest;
};

TEST(SHA256, KnownDigestsWholeAndInPieces) {
  const Vector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  SHA256 sha;
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    sha.update(v.input);
    EXPECT_EQ(sha.final(), v.digest);
    // final() started over: the same object, fed in uneven pieces.
    for (size_t at = 0; at < v.input.size(); at += 7 + at % 61) {
      sha.update(v.input.substr(at, 7 + at % 61));
    }
    EXPECT_EQ(sha.final(), v.digest);
  }
  sha.update("something to forget");
  sha.reset();
  EXPECT_EQ(sha.final(), vectors[0].digest);
}

// Around the worker's block of 1 MiB, where the hand-over happens.
TEST(SHA256, TheBackgroundWorkerMatchesTheOneThreadDigestAtEverySize) {
  const size_t block = 1 << 20;
  for (size_t size : {size_t(0), size_t(1), block - 1, block, block + 1, 5 * block + 12345}) {
    SCOPED_TRACE(size);
    const std::string bytes = randomBytes(size, unsigned(size));
    SHA256 one;
    one.update(bytes);
    download::BackgroundHash<SHA256> background;
    std::mt19937 rng(7);
    for (size_t at = 0; at < bytes.size();) {
      size_t n = std::min<size_t>(bytes.size() - at, 1 + rng() % 300000);
      background.feed(bytes.data() + at, n);
      at += n;
    }
    EXPECT_EQ(background.finish(), one.final());
    // finish() started over.
    background.feed("abc", 3);
    EXPECT_EQ(background.finish(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
}

// Every length across the first blocks, where the padding takes one or two
// blocks and the pending bytes of one update meet the next, against
// libsodium's own SHA-256, the input fed whole and split in two.
TEST(SHA256, AgreesWithLibsodiumAtEveryLengthAcrossTheBlockBoundaries) {
  const std::string bytes = randomBytes(300, 11);
  SHA256 sha;
  for (size_t size = 0; size <= bytes.size(); ++size) {
    SCOPED_TRACE(size);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), size);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    sha.update(bytes.data(), size);
    ASSERT_EQ(sha.final(), hex);
    sha.update(bytes.data(), size / 3);
    sha.update(bytes.data() + size / 3, size - size / 3);
    ASSERT_EQ(sha.final(), hex);
  }
}

struct BlockPath {
  const char* name;
  sha256transform::BlockFunction function;
};

std::vector<BlockPath> availableBlockPaths() {
  std::vector<BlockPath> paths = {{"portable", sha256transform::portable}};
  if (sha256transform::acceleratedSupported()) {
    paths.push_back({"accelerated", sha256transform::accelerated});
  }
  return paths;
}

TEST(SHA256TransformTest, EachPathGivesTheKnownDigestOfAbc) {
  unsigned char block[64] = {'a', 'b', 'c', 0x80};
  block[63] = 24;  // the length in bits
  for (const BlockPath& path : availableBlockPaths()) {
    SCOPED_TRACE(path.name);
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    path.function(state, block, 1);
    const uint32_t expected[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                  0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(state[i], expected[i]) << "word " << i;
  }
}

// Many blocks in one call equal one block per call, and the accelerated
// path equals the portable one from arbitrary chaining values, on input
// that is not aligned.
TEST(SHA256TransformTest, PathsAgreeOnManyBlocksFromAnyState) {
  if (!sha256transform::acceleratedSupported()) {
    GTEST_SKIP() << "this processor has no SHA instructions";
  }
  const std::string data = randomBytes(64 * 129 + 1, 3);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + 1;
  std::mt19937 rng(4);
  for (int round = 0; round < 20; ++round) {
    uint32_t fast[8], slow[8];
    for (int i = 0; i < 8; ++i) fast[i] = slow[i] = rng();
    const std::size_t blocks = 1 + rng() % 129;
    SCOPED_TRACE(blocks);
    sha256transform::accelerated(fast, bytes, blocks);
    for (std::size_t b = 0; b < blocks; ++b) sha256transform::portable(slow, bytes + 64 * b, 1);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(fast[i], slow[i]) << "word " << i;
  }
}

TEST(SHA256TransformTest, ChoosesTheAcceleratedPathWhenSupported) {
  const auto expected = sha256transform::acceleratedSupported() ? sha256transform::accelerated
                                                                : sha256transform::portable;
  EXPECT_EQ(sha256transform::best(), expected);
}

}  // namespace
