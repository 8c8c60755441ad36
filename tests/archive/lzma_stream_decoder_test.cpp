// LzmaStreamDecoder fed in chunks of many sizes, against liblzma's decoder
// of the same format (lzma_alone_decoder) on real files packed by xz
// (unknown size, end marker) and by our encoder (known size, no marker).
#include "files/LzmaStreamDecoder.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"

namespace {

using fwtest::readFile;
using fwtest::writeFile;

// An ISeqOutStream that appends to a string.
struct StringOut {
  // Must stay the first member: write() receives the address of s and casts it back to the whole
  // StringOut.
  ISeqOutStream s{&StringOut::write};
  std::string data;
  static size_t write(void* p, const void* buf, size_t size) {
    static_cast<StringOut*>(p)->data.append(static_cast<const char*>(buf), size);
    // Answering the full size tells the decoder that everything was taken; a smaller number would
    // count as a write error.
    return size;
  }
};

// The last answer of feed() and the answer of finish(), kept apart so that a test can tell which
// of them reported a failure.
struct Fed {
  SRes fed = SZ_OK;
  SRes finished = SZ_OK;
  std::string out;
};

// Feeds packed to a decoder chunk bytes at a time (0: all at once), then
// finishes it; answers the first failure and the output.
Fed feedInChunks(const std::string& packed, std::size_t chunk, unsigned long long maxOutput) {
  StringOut out;
  LzmaStreamDecoder decoder(&out.s, maxOutput);
  Fed result;
  // Zero becomes the whole length. The minimum of 1 keeps the step positive for empty input, which
  // is never fed and goes straight to finish().
  if (chunk == 0) chunk = std::max<std::size_t>(packed.size(), 1);
  for (std::size_t at = 0; at < packed.size() && result.fed == SZ_OK; at += chunk) {
    std::size_t n = std::min(chunk, packed.size() - at);
    result.fed = decoder.feed(reinterpret_cast<const Byte*>(packed.data() + at), n);
  }
  // Called even after a failed feed(), so that the tests can check that the failure is repeated.
  result.finished = decoder.finish();
  result.out = out.data;
  return result;
}

// liblzma's answer for the whole file: the output when it ends the stream.
bool decodeWithLiblzma(const std::string& packed, std::string& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  // The second argument is liblzma's memory limit, 256 MiB.
  if (lzma_alone_decoder(&strm, 256u << 20) != LZMA_OK) return false;
  std::vector<uint8_t> buffer(1 << 16);
  strm.next_in = reinterpret_cast<const uint8_t*>(packed.data());
  strm.avail_in = packed.size();
  lzma_ret ret = LZMA_OK;
  // Each turn offers an empty 64 KiB buffer and appends what was filled, including on the last
  // turn. LZMA_FINISH is right from the start because the whole input is already present; a cut
  // stream ends the loop with an error instead of LZMA_STREAM_END.
  while (ret == LZMA_OK) {
    strm.next_out = buffer.data();
    strm.avail_out = buffer.size();
    ret = lzma_code(&strm, LZMA_FINISH);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - strm.avail_out);
  }
  lzma_end(&strm);
  return ret == LZMA_STREAM_END;
}

// The first n bytes of this test program: a real file of code, tables and
// text that packs unevenly.
std::string realFile(std::size_t n) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The minimum makes resize only cut; a shorter file is not padded with zeros.
  bytes.resize(std::min(n, bytes.size()));
  return bytes;
}

class LzmaStreamDecoderTest : public ::testing::Test {
 protected:
  std::string pack(const std::string& data, const std::string& name, bool ours) {
    return fwtest::packLzma(dir, data, name, ours);
  }

  fwtest::TempDir dir;
};

TEST_F(LzmaStreamDecoderTest, AnyChunkingDecodesWhatLiblzmaDecodes) {
  struct Input {
    const char* name;
    std::string data;
  } inputs[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"real file, 300 KiB", realFile(300 * 1024)},
      {"text and noise over the buffer", fwtest::sampleData(65536 * 2 + 17, 3)},
  };
  // The header is 13 bytes long, so 13 ends a chunk exactly at it and 14 adds the first byte of
  // the stream, while 1, 2 and 7 split it. 65536 and 65537 lie on and just over 64 KiB, and 0
  // feeds everything at once.
  const std::size_t chunks[] = {1, 2, 7, 13, 14, 4093, 65536, 65537, 0};
  for (const Input& input : inputs) {
    for (bool ours : {false, true}) {
      SCOPED_TRACE(std::string(input.name) + (ours ? ", our encoder" : ", xz"));
      const std::string packed = pack(input.data, "in", ours);
      std::string theirs;
      // The reference is checked against the original data first, so a mismatch further down
      // points at LzmaStreamDecoder and not at the packing.
      ASSERT_TRUE(decodeWithLiblzma(packed, theirs));
      ASSERT_TRUE(theirs == input.data);
      for (std::size_t chunk : chunks) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        Fed fed = feedInChunks(packed, chunk, UnpackLimits::kDefaultMaxOutput);
        EXPECT_EQ(fed.fed, SZ_OK);
        EXPECT_EQ(fed.finished, SZ_OK);
        EXPECT_TRUE(fed.out == theirs) << fed.out.size() << " bytes, liblzma " << theirs.size();
      }
    }
  }
}

TEST_F(LzmaStreamDecoderTest, EndsExactlyAndTakesNothingAfterTheEnd) {
  const std::string data = realFile(100 * 1024);
  const std::string xz = pack(data, "a", false);
  const std::string ours = pack(data, "b", true);
  // xz's stream with its size written into the header: the end marker then
  // follows the last byte of the known size, which is accepted.
  std::string sizedWithMarker = xz;
  // The size fills header bytes 5 to 12, lowest byte first: 102400 is 0x19000 and is written as 00
  // 90 01 followed by five zeros.
  for (int i = 0; i < 8; ++i)
    sizedWithMarker[5 + i] = static_cast<char>((data.size() >> (8 * i)) & 0xff);
  std::string sizedShort = ours;
  sizedShort[5] = static_cast<char>(sizedShort[5] - 1);  // one byte fewer declared
  struct Case {
    const char* name;
    std::string packed;
    SRes expected;
  } cases[] = {
      {"known size followed by an end marker", sizedWithMarker, SZ_OK},
      {"known size, one byte after the end", ours + "x", SZ_ERROR_DATA},
      {"end marker, one byte after it", xz + "x", SZ_ERROR_DATA},
      {"known size smaller than the stream", sizedShort, SZ_ERROR_DATA},
      {"known size cut one byte short", ours.substr(0, ours.size() - 1), SZ_ERROR_DATA},
      {"end marker cut off", xz.substr(0, xz.size() - 5), SZ_ERROR_DATA},
      {"header only", ours.substr(0, 13), SZ_ERROR_DATA},
      {"12 header bytes", ours.substr(0, 12), SZ_ERROR_INPUT_EOF},
      {"nothing", "", SZ_ERROR_INPUT_EOF},
  };
  for (const Case& c : cases) {
    // Single bytes and fives make the header and the end of the stream fall across calls; 0 puts
    // any surplus byte in the same call as the end.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{0}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      Fed fed = feedInChunks(c.packed, chunk, UnpackLimits::kDefaultMaxOutput);
      // Either call may be the first to fail. Input that merely stops early can be recognised only
      // at finish(), because feed() cannot know that nothing more will come.
      SRes first = fed.fed != SZ_OK ? fed.fed : fed.finished;
      EXPECT_EQ(first, c.expected);
      // A failure sticks: finish answers it again.
      EXPECT_EQ(fed.finished, c.expected);
      // Output is compared for accepted streams only, as a failing one may have written part of
      // its data before the error showed.
      if (c.expected == SZ_OK) {
        EXPECT_TRUE(fed.out == data);
      }
    }
  }
}

TEST_F(LzmaStreamDecoderTest, BoundsAreCheckedBeforeDecoding) {
  // 4 MiB of zeros pack into very little, so a small input can run far past an output bound.
  const std::string zeros(4 << 20, '\0');
  const std::string known = pack(zeros, "zk", true);
  const std::string unknown = pack(zeros, "zu", false);
  std::string hugeDictionary = unknown;
  // Bytes 1 to 4 hold the dictionary size; all ones declare 4 GiB less one byte.
  for (int i = 0; i < 4; ++i) hugeDictionary[1 + i] = '\xff';
  std::string hugeDictionaryKnownSize = known;
  for (int i = 0; i < 4; ++i) hugeDictionaryKnownSize[1 + i] = '\xff';
  std::string emptyHeader = known.substr(0, 13);
  // With the size field zeroed, the 13 header bytes alone form a complete, empty stream.
  for (int i = 5; i < 13; ++i) emptyHeader[i] = '\0';
  std::string badProperties = known;
  // The first byte encodes three parameters as lc + 9 * (lp + 5 * pb), at most 8 + 9 * (4 + 5 * 4)
  // = 224, so 225 is the lowest invalid value.
  badProperties[0] = static_cast<char>(225);
  struct Case {
    const char* name;
    std::string packed;
    unsigned long long maxOutput;
    SRes expected;
    // A declared size above the bound must be refused with no output at all. An undeclared one
    // shows only while decoding, so output may stop up to 64 KiB short of the bound but must not
    // pass it: for 1048581 that allows 983045 to 1048581 bytes.
    std::size_t atLeast, atMost;  // bytes out before the end or the stop
  } cases[] = {
      {"known size above the bound", known, zeros.size() - 1, SZ_ERROR_OUTPUT_EOF, 0, 0},
      {"known size at the bound", known, zeros.size(), SZ_OK, zeros.size(), zeros.size()},
      {"unknown size above the bound", unknown, (1 << 20) + 5, SZ_ERROR_OUTPUT_EOF,
       (1 << 20) + 5 - 65536, (1 << 20) + 5},
      {"unknown size at the bound", unknown, zeros.size(), SZ_OK, zeros.size(), zeros.size()},
      {"dictionary of 4 GiB, unknown size", hugeDictionary, zeros.size(), SZ_ERROR_MEM, 0, 0},
      // A known size bounds the dictionary in use.
      {"dictionary of 4 GiB, known size", hugeDictionaryKnownSize, zeros.size(), SZ_OK,
       zeros.size(), zeros.size()},
      {"known size 0, nothing after the header", emptyHeader, zeros.size(), SZ_OK, 0, 0},
      {"known size 0, one byte after the header", emptyHeader + std::string(1, '\0'), zeros.size(),
       SZ_ERROR_DATA, 0, 0},
      // Decode's order: the properties before the size bound.
      {"bad properties, size above the bound", badProperties, zeros.size() - 1,
       SZ_ERROR_UNSUPPORTED, 0, 0},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{3}, std::size_t{0}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      Fed fed = feedInChunks(c.packed, chunk, c.maxOutput);
      // Checking finish() alone is enough, since it repeats a failure that feed() met earlier.
      EXPECT_EQ(fed.finished, c.expected);
      EXPECT_GE(fed.out.size(), c.atLeast);
      EXPECT_LE(fed.out.size(), c.atMost);
    }
  }
}

TEST_F(LzmaStreamDecoderTest, HeaderHookRunsOnceBeforeAnyOutput) {
  const std::string packed = pack(realFile(20000), "h", true);
  StringOut out;
  int calls = 0;
  // Starts at 1 so that the 0 expected later can come only from the hook having run.
  std::size_t outAtHook = 1;
  LzmaStreamDecoder decoder(&out.s, UnpackLimits::kDefaultMaxOutput, [&] {
    ++calls;
    outAtHook = out.data.size();
    return true;
  });
  // One byte per call spreads the header over 13 calls and leaves many after it, any of which
  // could wrongly run the hook again.
  for (char byte : packed) ASSERT_EQ(decoder.feed(reinterpret_cast<const Byte*>(&byte), 1), SZ_OK);
  EXPECT_EQ(decoder.finish(), SZ_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(outAtHook, 0u);
  EXPECT_EQ(out.data.size(), 20000u);

  StringOut refused;
  // A hook that answers false stops the decoder with SZ_ERROR_WRITE, and nothing is written even
  // though the whole stream arrives in the same call.
  LzmaStreamDecoder stopped(&refused.s, UnpackLimits::kDefaultMaxOutput, [] { return false; });
  EXPECT_EQ(stopped.feed(reinterpret_cast<const Byte*>(packed.data()), packed.size()),
            SZ_ERROR_WRITE);
  EXPECT_TRUE(refused.data.empty());
}

}  // namespace
