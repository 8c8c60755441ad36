// The SHA-256 and the kept part of a download in DigestingStreamBuf.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

#include "download/DigestingStreamBuf.h"
#include "files/SHA1.h"
#include "support/TempDir.h"
#include "support/TestContent.h"

namespace fwtest {
namespace {

TEST(DownloadDigest, Sha256BesideTheSha1) {
  std::string data = randomBytes(3 * (1 << 20) + 5, 3);
  std::stringbuf target;
  download::DigestingStreamBuf digesting(&target);
  digesting.enableSha256();
  std::ostream out(&digesting);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  EXPECT_EQ(digesting.sha256(), sha256Hex(data));
  EXPECT_EQ(digesting.digest(), sha1(data));
  EXPECT_EQ(digesting.size(), data.size());
  EXPECT_EQ(digesting.sha256(), "");  // once only
}

TEST(DownloadDigest, Sha256OnlyWhenEnabled) {
  std::stringbuf target;
  download::DigestingStreamBuf digesting(&target);
  std::ostream out(&digesting);
  out << "content";
  EXPECT_EQ(digesting.sha256(), "");
  EXPECT_EQ(digesting.digest(), sha1("content"));
}

// A file that already holds a kept part, opened for appending: the digests
// cover the kept part and the rest, and the rewind to where the writing
// stands (which the transport makes before every attempt) changes nothing.
TEST(DownloadDigest, APrimedPartCountsIntoTheDigests) {
  TempDir dir;
  std::string kept = randomBytes(1500000, 4), rest = randomBytes(700001, 5);
  {
    std::ofstream file(dir / "f", std::ios::binary);
    file << kept;
  }
  std::filebuf file;
  ASSERT_TRUE(file.open(dir / "f", std::ios::out | std::ios::binary | std::ios::app));
  download::DigestingStreamBuf digesting(&file);
  digesting.enableSha256();
  digesting.prime(kept.data(), kept.size());
  std::ostream out(&digesting);
  std::streampos at = out.tellp();
  out.seekp(at);
  out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
  EXPECT_EQ(digesting.size(), kept.size() + rest.size());
  EXPECT_EQ(digesting.sha256(), sha256Hex(kept + rest));
  EXPECT_EQ(digesting.digest(), sha1(kept + rest));
  file.close();
  EXPECT_EQ(readFile(dir / "f"), kept + rest);
}

TEST(DownloadDigest, MovingBackIntoAPrimedPartGivesUpTheDigests) {
  std::stringbuf target;
  target.sputn("kept", 4);
  download::DigestingStreamBuf digesting(&target);
  digesting.enableSha256();
  digesting.prime("kept", 4);
  std::ostream out(&digesting);
  out.seekp(0);
  out << "new!";
  EXPECT_EQ(digesting.sha256(), "");
  EXPECT_EQ(digesting.digest(), "");
}

}  // namespace
}  // namespace fwtest
