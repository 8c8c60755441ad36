/*
 * Checks a SHA-1 that is fed piece by piece and hands its data over in blocks, by comparing it
 * with known digests and with the plain sha1() of the same bytes. How the input is cut must not
 * change the digest, and one object can be used again after finish() or reset().
 */
#include "download/BackgroundSHA1.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "files/SHA1.h"
#include "support/TestContent.h"

namespace fwtest {
namespace {

// Feeds s in pieces of random sizes up to maxPiece.
void feedInPieces(download::BackgroundSHA1& sha, const std::string& s, size_t maxPiece,
                  unsigned seed) {
  std::mt19937 rng(seed);
  for (size_t at = 0; at < s.size();) {
    // Between 1 and maxPiece bytes, capped at what is left. The 1 keeps a piece from being empty,
    // so the loop always moves on.
    size_t n = std::min<size_t>(s.size() - at, 1 + rng() % maxPiece);
    sha.feed(s.data() + at, n);
    at += n;
  }
}

TEST(BackgroundSHA1, KnownDigests) {
  download::BackgroundSHA1 sha;
  // Nothing has been fed yet: this is the digest of empty input.
  EXPECT_EQ(sha.finish(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  sha.feed("abc", 3);
  EXPECT_EQ(sha.finish(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  std::string million(1000000, 'a');
  feedInPieces(sha, million, 70000, 1);
  EXPECT_EQ(sha.finish(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Sizes around the 1 MiB hand-over block, and far beyond the four blocks
// that may wait, fed in small and large pieces.
TEST(BackgroundSHA1, MatchesTheOneThreadDigestAtEverySize) {
  const size_t mib = 1 << 20;
  for (size_t size : {size_t(0), size_t(1), mib - 1, mib, mib + 1, 4 * mib, 9 * mib + 123}) {
    std::string data = randomBytes(size, unsigned(size));
    for (size_t piece : {size_t(1000), size_t(3 * mib)}) {
      download::BackgroundSHA1 sha;
      feedInPieces(sha, data, piece, 7);
      EXPECT_EQ(sha.finish(), sha1(data)) << size << " in pieces up to " << piece;
    }
  }
}

TEST(BackgroundSHA1, ResetAndFinishStartOver) {
  std::string first = randomBytes(3 * (1 << 20) + 5, 1);
  std::string second = randomBytes(2 * (1 << 20) + 9, 2);
  download::BackgroundSHA1 sha;
  feedInPieces(sha, first, 50000, 3);
  // Drops the unfinished first input, including blocks already handed over.
  sha.reset();
  feedInPieces(sha, second, 50000, 4);
  EXPECT_EQ(sha.finish(), sha1(second));
  feedInPieces(sha, first, 50000, 5);
  EXPECT_EQ(sha.finish(), sha1(first));
}

TEST(BackgroundSHA1, DestroyingWithBlocksWaitingDoesNotHang) {
  std::string data = randomBytes(6 * (1 << 20), 9);
  download::BackgroundSHA1 sha;
  // 6 MiB at once, more than may wait, and the object is destroyed without finish().
  sha.feed(data.data(), data.size());
}

}  // namespace
}  // namespace fwtest
