// LzmaUnpacker against files packed by xz (unknown size, end marker) and by
// our own encoder (known size), and against broken and unreadable input.
#include "files/LzmaUnpacker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "files/LogFile.h"

namespace {

using fwtest::logLinesOf;
using fwtest::readFile;
using fwtest::writeFile;

// The log is the main witness here: unpack returns its lines, and expectLog builds the pair a run
// should leave, the start line and one line with the outcome.
class LzmaUnpackerTest : public ::testing::Test {
 protected:
  // Unpacks in into out with a fresh log and answers the log's lines.
  std::vector<std::string> unpack(const std::string& in, const std::string& out) {
    const std::string logPath = dir / "log.txt";
    {
      // The inner block destroys the log before its file is read, so nothing it may still hold
      // back is missed.
      LogFile log(logPath, false, false);
      LzmaUnpacker::unpackFile(File(in), File(out), log);
    }
    return logLinesOf(logPath);
  }

  std::vector<std::string> expectLog(const std::string& in, const std::string& last) {
    // Two lines and no more: a run that logged a second problem, or a success after a problem,
    // would fail the comparison.
    return {"Unpack " + in, last};
  }

  // Packs data with xz's alone format: unknown size and an end marker.
  std::string packWithXz(const std::string& data, const std::string& name) {
    writeFile(dir / name, data);
    // With -k -c xz leaves the input in place and writes to standard output, so the plain file
    // stays available under its own name.
    fwtest::shell("xz --format=lzma -k -c '" + dir / name + "' > '" + dir / name + ".lzma'");
    return dir / (name + ".lzma");
  }

  // Packs data with fernwatch-publish lzma: known size, no end marker.
  std::string packWithOurEncoder(const std::string& data, const std::string& name) {
    writeFile(dir / name, data);
    fwtest::shell("'" + fwtest::publishTool() + "' lzma --level 3 '" + dir / name + "' '" +
                  dir / name + ".lzma'");
    return dir / (name + ".lzma");
  }

  fwtest::TempDir dir;
};

TEST_F(LzmaUnpackerTest, RoundTripsBothSizeLayouts) {
  // The sizes cover nothing, a single byte, exactly 64 KiB, one byte more, and 716803 bytes, which
  // take many buffers and do not end on a border.
  struct Case {
    const char* name;
    std::size_t size;
  } cases[] = {{"empty", 0},
               {"one", 1},
               {"buffer", 65536},
               {"bufferplus", 65537},
               {"large", 700 * 1024 + 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size doubles as the seed, so each case has its own data and a failing run can be
    // repeated exactly.
    const std::string data = fwtest::sampleData(c.size, static_cast<unsigned>(c.size));
    for (bool ours : {false, true}) {
      // The suffix keeps the two encoders' files apart, so neither round can find output left by
      // the other.
      std::string packed = ours ? packWithOurEncoder(data, std::string(c.name) + ".ours")
                                : packWithXz(data, std::string(c.name) + ".xz");
      std::string out = packed + ".out";
      EXPECT_EQ(unpack(packed, out), expectLog(packed, "Unpack successful"));
      EXPECT_TRUE(readFile(out) == data) << (ours ? "our encoder" : "xz");
    }
  }
}

TEST_F(LzmaUnpackerTest, OurEncoderWritesTheKnownSizeWithoutEndMarker) {
  const std::string data = fwtest::sampleData(5000);
  std::string packed = readFile(packWithOurEncoder(data, "known"));
  ASSERT_GE(packed.size(), 13u);
  unsigned long long size = 0;
  // Reads bytes 12 down to 5, highest first, because the field is stored lowest byte first: 5000
  // is 0x1388, stored as 88 13, and the last two rounds give 0x13 and then 0x1388.
  for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(packed[5 + i]);
  EXPECT_EQ(size, data.size());
  // xz accepts the file, so the layout is the standard one.
  fwtest::shell("xz --format=lzma -d -c '" + dir / "known.lzma" + "' | cmp - '" + dir / "known" +
                "'");
}

TEST_F(LzmaUnpackerTest, CorruptAndTruncatedDataIsADataError) {
  const std::string data = fwtest::sampleData(300 * 1024);
  const std::string xz = readFile(packWithXz(data, "a"));
  const std::string ours = readFile(packWithOurEncoder(data, "b"));
  // fromEnd counts from 1 for the last byte and must not exceed the length. Flipping a single bit
  // makes the smallest damage there is, so the end of the stream has to be checked exactly.
  auto damaged = [](std::string s, std::size_t fromEnd) {
    s[s.size() - fromEnd] ^= 0x01;
    return s;
  };
  std::string badFirstByte = xz;
  badFirstByte[13] = '\x55';  // the range coder's first byte is always zero
  std::string flipped = xz;
  // The range starts at a third of the file, so a good part decodes before the fault; that part
  // must not survive as output.
  for (std::size_t i = xz.size() / 3; i < xz.size() / 3 + 64; ++i) flipped[i] ^= 0x5a;
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"bad first byte", badFirstByte},
      {"flipped middle, unknown size", flipped},
      {"unknown size cut short (no end marker)", xz.substr(0, xz.size() / 2)},
      {"unknown size, end marker cut off", xz.substr(0, xz.size() - 6)},
      {"unknown size, last byte missing", xz.substr(0, xz.size() - 1)},
      {"unknown size, last byte damaged", damaged(xz, 1)},
      {"unknown size, bytes after the end marker", xz + "trailing"},
      {"known size cut short", ours.substr(0, ours.size() / 2)},
      {"known size, header only", ours.substr(0, 13)},
      {"known size, last byte missing", ours.substr(0, ours.size() - 1)},
      {"known size, last byte damaged", damaged(ours, 1)},
      {"known size, second-last byte damaged", damaged(ours, 2)},
      {"known size, fourth-last byte damaged", damaged(ours, 4)},
      {"known size, bytes after the end", ours + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "bad.lzma", c.content);
    EXPECT_EQ(unpack(dir / "bad.lzma", dir / "bad.out"),
              expectLog(dir / "bad.lzma", kDataErrorMessage));
    // A failed unpack leaves no output, not even the part that decoded.
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.out"));
    // Run a second time through the call that returns a result, because the log carries only the
    // text and neither the phase nor the path.
    UnpackResult r = LzmaUnpacker::unpack(dir / "bad.lzma", dir / "bad.out", UnpackLimits{});
    EXPECT_EQ(r.phase, UnpackResult::Phase::Format);
    // A format failure names the output's path, although the fault lies in the input.
    EXPECT_EQ(r.path, dir / "bad.out");
  }
}

TEST_F(LzmaUnpackerTest, OutputNeverPassesItsBound) {
  // A bomb: 32 MiB of zeros packs into a few KiB, with and without a size.
  const std::string zeros(32 << 20, '\0');
  const std::string unknown = packWithXz(zeros, "zeros.xz");
  const std::string known = packWithOurEncoder(zeros, "zeros.ours");
  // The pairs sit right at the edge for the unknown size: 33554432 bytes pass a limit of 33554432
  // and fail one of 33554431. The bound is therefore inclusive.
  struct Case {
    const char* name;
    std::string in;
    std::uint64_t limit;
    bool ok;
  } cases[] = {
      {"unknown size over the limit", unknown, (32 << 20) - 1, false},
      {"unknown size at the limit", unknown, 32 << 20, true},
      {"known size over the limit", known, 1 << 20, false},
      {"known size at the limit", known, 32 << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir / "zeros.out";
    UnpackLimits limits;
    limits.maxOutput = c.limit;
    UnpackResult r = LzmaUnpacker::unpack(c.in, out, limits);
    EXPECT_EQ(r.ok(), c.ok) << r.cause;
    if (c.ok) {
      EXPECT_EQ(std::filesystem::file_size(out), zeros.size());
    } else {
      EXPECT_EQ(r.phase, UnpackResult::Phase::Limit);
      // The message gives the limit, not the size found, which for a stream without a declared
      // size is not known when it stops.
      EXPECT_EQ(r.cause, "Unpacked size over the limit of " + std::to_string(c.limit) + " bytes");
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    // All cases share one output name, so a successful run's file has to go before the next case
    // checks that none exists.
    std::filesystem::remove(out);
  }
}

// With an unknown size the dictionary is the header's, refused above the
// bound; with a known size the dictionary in use is at most that size, so a
// valid file naming a larger dictionary than it can use decodes (as xz
// decodes it), and so does a header of size 0 with nothing after it.
TEST_F(LzmaUnpackerTest, LargeDictionariesAreRefusedBeforeAllocating) {
  const std::string data = fwtest::sampleData(5000);
  const std::string known = readFile(packWithOurEncoder(data, "dict"));
  const std::string unknown = readFile(packWithXz(data, "dictxz"));
  auto withDictionary = [&](std::string s, std::uint32_t size) {
    for (int i = 0; i < 4; ++i) s[1 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    return s;
  };
  std::string emptyHeader = known.substr(0, 13);
  for (int i = 5; i < 13; ++i) emptyHeader[i] = '\0';
  struct Case {
    const char* name;
    std::string content;
    std::string line;
    std::string out;  // on success
    bool xzDecodes;   // and gives the same bytes
  } cases[] = {
      {"header alone asking for 4 GiB, unknown size",
       withDictionary(unknown, 0xFFFFFFFFu).substr(0, 13),
       "LZMA dictionary too large: 4294967295 bytes", "", false},
      {"64 MiB and one byte, unknown size", withDictionary(unknown, (64u << 20) + 1),
       "LZMA dictionary too large: 67108865 bytes", "", false},
      {"64 MiB, unknown size", withDictionary(unknown, 64u << 20), "Unpack successful", data, true},
      {"4 GiB for a known size of 5000 bytes", withDictionary(known, 0xFFFFFFFFu),
       "Unpack successful", data, true},
      {"1 GiB for a known size of 5000 bytes", withDictionary(known, 1u << 30), "Unpack successful",
       data, true},
      // xz takes only dictionaries of 2^n or 2^n + 2^(n-1) bytes.
      {"64 MiB and one byte, known size", withDictionary(known, (64u << 20) + 1),
       "Unpack successful", data, false},
      // An empty file, as the SDK's own tool decodes it (xz 5.4 refuses it,
      // wanting the range coder's first bytes even here).
      {"known size 0, nothing after the header, 4 GiB", withDictionary(emptyHeader, 0xFFFFFFFFu),
       "Unpack successful", "", false},
      {"known size 0, one byte after the header", emptyHeader + std::string(1, '\0'), "Data error",
       "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "d.lzma", c.content);
    EXPECT_EQ(unpack(dir / "d.lzma", dir / "d.out"), expectLog(dir / "d.lzma", c.line));
    const bool ok = c.line == "Unpack successful";
    EXPECT_EQ(std::filesystem::exists(dir / "d.out"), ok);
    if (ok) {
      EXPECT_TRUE(readFile(dir / "d.out") == c.out);
    }
    if (ok && c.xzDecodes) {
      fwtest::RunResult xz = fwtest::shell("xz --format=lzma -dc '" + dir / "d.lzma" + "'");
      EXPECT_TRUE(xz.out == c.out);
    }
    std::filesystem::remove(dir / "d.out");
  }
}

TEST_F(LzmaUnpackerTest, HeaderProblemsLogTheirCode) {
  std::string good = readFile(packWithOurEncoder("some data", "good"));
  std::string badProps = good;
  badProps[0] = static_cast<char>(225);  // lc, lp, pb out of range
  // The line is the bare LZMA SDK code: 6 is SZ_ERROR_INPUT_EOF, for a file that ends inside its
  // 13-byte header, and 4 is SZ_ERROR_UNSUPPORTED, for properties out of range.
  struct Case {
    const char* name;
    std::string content;
    const char* line;
  } cases[] = {
      {"empty file", "", "6"},
      {"12 header bytes", good.substr(0, 12), "6"},
      {"bad properties", badProps, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "h.lzma", c.content);
    EXPECT_EQ(unpack(dir / "h.lzma", dir / "h.out"), expectLog(dir / "h.lzma", c.line));
    EXPECT_FALSE(std::filesystem::exists(dir / "h.out"));
  }
}

TEST_F(LzmaUnpackerTest, MissingInputCreatesNoOutput) {
  // The name in the line is the input's; the output could have been created in this folder, so its
  // absence means something.
  EXPECT_EQ(unpack(dir / "missing.lzma", dir / "out"),
            expectLog(dir / "missing.lzma", "Unable to open: " + dir / "missing.lzma"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(LzmaUnpackerTest, OutputThatCannotBeOpenedIsNamed) {
  std::string packed = packWithXz("data", "x");
  std::string out = dir / "no-such-dir/out";
  // The input is good here, so the line has to name the output as the file that would not open.
  EXPECT_EQ(unpack(packed, out), expectLog(packed, "Unable to open: " + out));
}

TEST_F(LzmaUnpackerTest, UnreadableInputIsAReadError) {
  // A directory opens as a C stream but every read fails.
  std::filesystem::create_directory(dir / "adir");
  // Opening succeeds, so the outcome must be the read message and not "Unable to open".
  EXPECT_EQ(unpack(dir / "adir", dir / "out"), expectLog(dir / "adir", kCantReadMessage));
}

TEST_F(LzmaUnpackerTest, FullOutputIsAWriteError) {
  // Small output fails when the buffered rest is flushed at close, large
  // output at once.
  for (std::size_t size : {100u, 400u * 1024}) {
    SCOPED_TRACE(size);
    std::string packed = packWithXz(fwtest::sampleData(size), "full" + std::to_string(size));
    // Both sizes must end in the same line, so an error that appears only at close may not be lost
    // behind "Unpack successful".
    EXPECT_EQ(unpack(packed, "/dev/full"), expectLog(packed, kCantWriteMessage));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full")) << "a device was removed";
  }
}

// Streams over memory, to drive Decode directly.
struct MemoryIn {
  // Comes first because the callback receives the address of s and casts it back to the whole
  // MemoryIn; MemoryOut relies on the same layout.
  ISeqInStream s;
  std::string data;
  std::size_t pos = 0;
  std::size_t failAt = std::string::npos;  // read error once pos reaches this
};

// Hands out data up to failAt and fails on the call after that: with failAt 5 the first read gives
// at most 5 header bytes and a later one answers SZ_ERROR_READ. At the end of the data it answers
// SZ_OK with a size of 0, the SDK's sign for end of input.
SRes memoryRead(void* p, void* buf, size_t* size) {
  auto* in = static_cast<MemoryIn*>(p);
  if (in->pos >= in->failAt) return SZ_ERROR_READ;
  *size = std::min(*size, std::min(in->data.size(), in->failAt) - in->pos);
  std::memcpy(buf, in->data.data() + in->pos, *size);
  in->pos += *size;
  return SZ_OK;
}

struct MemoryOut {
  ISeqOutStream s;
  std::string data;
  std::size_t limit = std::string::npos;  // takes no more than this
};

size_t memoryWrite(void* p, const void* buf, size_t size) {
  auto* out = static_cast<MemoryOut*>(p);
  // data never grows past limit, so the subtraction cannot wrap. With a limit of 1000 a first
  // write of 4096 bytes takes 1000 and returns 1000, and the short count is what tells the decoder
  // of the failure.
  size_t n = std::min(size, out->limit - out->data.size());
  out->data.append(static_cast<const char*>(buf), n);
  return n;
}

TEST_F(LzmaUnpackerTest, DecodeReportsStreamFailures) {
  const std::string data = fwtest::sampleData(200 * 1024);
  const std::string packed = readFile(packWithXz(data, "mem"));
  // The read error is placed once inside the 13 header bytes and once in the data, since either
  // could be mistaken for input that merely ends early.
  struct Case {
    const char* name;
    std::size_t failAt, limit;
    SRes expected;
  } cases[] = {
      {"clean", std::string::npos, std::string::npos, SZ_OK},
      {"read error in header", 5, std::string::npos, SZ_ERROR_READ},
      {"read error in data", packed.size() / 2, std::string::npos, SZ_ERROR_READ},
      {"short write", std::string::npos, 1000, SZ_ERROR_WRITE},
      {"output bound", std::string::npos, std::string::npos, SZ_ERROR_OUTPUT_EOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryIn in{{memoryRead}, packed, 0, c.failAt};
    MemoryOut out{{memoryWrite}, "", c.limit};
    // Only the bound case gets one byte less than the data needs. The others get exactly enough,
    // so the clean case also shows that reaching the bound is allowed.
    const unsigned long long bound =
        c.expected == SZ_ERROR_OUTPUT_EOF ? data.size() - 1 : data.size();
    EXPECT_EQ(Decode(&out.s, &in.s, bound), c.expected);
    // After a failure the output may hold a decoded part, so its content is compared only for the
    // clean case.
    if (c.expected == SZ_OK) {
      EXPECT_TRUE(out.data == data);
    }
  }
}

}  // namespace
