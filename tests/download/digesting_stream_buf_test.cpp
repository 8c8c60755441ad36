/*
 * Checks a stream buffer that passes writes on to another buffer and computes the SHA-1 of what it
 * passed. The digest is given only while it is sure to describe the target's content; after a move
 * into the middle, a shorter rewrite or a refused write it is empty.
 */
#include "download/DigestingStreamBuf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

#include "files/SHA1.h"
#include "support/TempDir.h"
#include "support/TestContent.h"

namespace fwtest {
namespace {

TEST(DigestingStreamBuf, PassesEveryByteOnAndDigestsThem) {
  TempDir dir;
  std::string data = randomBytes(5 * (1 << 20) + 77, 1);
  std::filebuf file;
  ASSERT_TRUE(file.open(dir / "out.bin", std::ios::out | std::ios::binary | std::ios::trunc));
  download::DigestingStreamBuf digesting(&file);
  std::ostream out(&digesting);
  EXPECT_EQ(out.tellp(), std::streampos(0));
  for (size_t at = 0; at < data.size(); at += 16384)
    out.write(data.data() + at, std::min<size_t>(16384, data.size() - at));
  // put() hands over a single character and write() a block; these are different entry points of a
  // stream buffer, and both have to reach the digest.
  out.put('!');
  out << "tail";
  EXPECT_TRUE(out.good());
  std::string expected = data + "!tail";
  EXPECT_EQ(out.tellp(), std::streampos(expected.size()));
  std::string digest = digesting.digest();
  // Closed before reading back, because the filebuf may still hold bytes that are not in the file.
  file.close();
  EXPECT_EQ(readFile(dir / "out.bin"), expected);
  EXPECT_EQ(digest, sha1(expected));
}

struct RewriteCase {
  const char* title;
  size_t firstSize, secondSize;
  bool exact;
};

// A transport that rewinds to the start before retrying: the digest holds
// only when the second write covers all of the first.
TEST(DigestingStreamBuf, MovingBackToTheStartBeginsAnew) {
  // With 3000 bytes and then 1000, the target still ends in 2000 bytes of the first write, so the
  // digest of the second would not describe it.
  const RewriteCase cases[] = {{"longer rewrite", 1000, 3000, true},
                               {"same length", 2000, 2000, true},
                               {"shorter rewrite leaves old bytes", 3000, 1000, false}};
  for (const RewriteCase& c : cases) {
    std::stringbuf target;
    download::DigestingStreamBuf digesting(&target);
    std::ostream out(&digesting);
    std::string first = randomBytes(c.firstSize, 1), second = randomBytes(c.secondSize, 2);
    out.write(first.data(), first.size());
    out.seekp(0);
    out.write(second.data(), second.size());
    std::string digest = digesting.digest();
    if (c.exact) {
      EXPECT_EQ(target.str(), second) << c.title;
      EXPECT_EQ(digest, sha1(second)) << c.title;
    } else {
      EXPECT_EQ(digest, "") << c.title;
    }
  }
}

TEST(DigestingStreamBuf, MovingElsewhereGivesUpTheDigest) {
  std::stringbuf target;
  download::DigestingStreamBuf digesting(&target);
  std::ostream out(&digesting);
  out << "0123456789";
  // Overwrites positions 4 and 5 only. Bytes already digested have changed, and a running SHA-1
  // cannot take them back.
  out.seekp(4);
  out << "xx";
  EXPECT_EQ(target.str(), "0123xx6789");
  EXPECT_EQ(digesting.digest(), "");
}

TEST(DigestingStreamBuf, ATargetThatRefusesBytesGivesNoDigest) {
  std::filebuf closed;  // never opened: takes nothing
  download::DigestingStreamBuf digesting(&closed);
  std::ostream out(&digesting);
  out << "data";
  EXPECT_FALSE(out.good());
  EXPECT_EQ(digesting.digest(), "");
}

}  // namespace
}  // namespace fwtest
