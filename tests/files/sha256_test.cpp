// SHA256: the standard's test vectors, whole and in pieces, and the
// background worker of the downloads giving the same digests.
#include "files/SHA256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tasks/BackgroundHash.h"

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
    BackgroundHash<SHA256> background;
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

}  // namespace
