#include "files/SHA1.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>

#include "files/SHA1Transform.h"

namespace {

constexpr std::size_t kBlockBytes = 64;
// Bytes read at once inside one update(istream&); released before it
// returns, so only the partial block stays between calls.
constexpr std::size_t kChunkBytes = 128 * 1024;

// The chaining words in the form the block functions take, copied in from
// the object's digest and back out once per call.
struct Chaining {
  uint32_t words[5];

  explicit Chaining(const unsigned long digest[5]) {
    for (int i = 0; i < 5; ++i) words[i] = static_cast<uint32_t>(digest[i]);
  }
  void store(unsigned long digest[5]) const { std::copy(words, words + 5, digest); }
  void compress(const char* data, std::size_t blocks) {
    sha1transform::best()(words, reinterpret_cast<const unsigned char*>(data), blocks);
  }
};

// Feeds n bytes: completes a partly filled buffer first, compresses the
// whole blocks straight from data and keeps the rest in buffer.
void absorb(Chaining& chain, std::string& buffer, uint64_t& transforms, const char* data,
            std::size_t n) {
  if (!buffer.empty()) {
    const std::size_t take = std::min(n, kBlockBytes - buffer.size());
    buffer.append(data, take);
    data += take;
    n -= take;
    if (buffer.size() < kBlockBytes) return;
    chain.compress(buffer.data(), 1);
    ++transforms;
    buffer.clear();
  }
  const std::size_t blocks = n / kBlockBytes;
  chain.compress(data, blocks);
  transforms += blocks;
  buffer.assign(data + blocks * kBlockBytes, n % kBlockBytes);
}

// Feeds the rest of is in large reads until the stream ends or fails.
void absorbStream(Chaining& chain, std::string& buffer, uint64_t& transforms, std::istream& is) {
  std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
  while (is) {
    is.read(chunk.get(), kChunkBytes);
    absorb(chain, buffer, transforms, chunk.get(), static_cast<std::size_t>(is.gcount()));
  }
}

void storeBigEndian(uint32_t word, unsigned char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(word >> (24 - 8 * i));
}

std::string toHex(const unsigned long digest[5]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < 5; ++i) {
    for (int shift = 28; shift >= 0; shift -= 4) hex += kDigits[(digest[i] >> shift) & 0xf];
  }
  return hex;
}

}  // namespace

SHA1::SHA1() : digest{}, transforms(0) { reset(); }

void SHA1::reset() {
  digest[0] = 0x67452301;
  digest[1] = 0xefcdab89;
  digest[2] = 0x98badcfe;
  digest[3] = 0x10325476;
  digest[4] = 0xc3d2e1f0;
  buffer.clear();
  transforms = 0;
}

void SHA1::update(const std::string& s) {
  std::istringstream is(s);
  update(is);
}

void SHA1::update(std::istream& is) {
  std::string head;
  read(is, head, static_cast<int>(kBlockBytes - buffer.size()));
  Chaining chain(digest);
  absorb(chain, buffer, transforms, head.data(), head.size());
  if (is) absorbStream(chain, buffer, transforms, is);
  chain.store(digest);
}

std::string SHA1::final() {
  const uint64_t bits = (transforms * kBlockBytes + buffer.size()) * 8;
  const std::size_t held = buffer.size();
  buffer += static_cast<char>(0x80);
  buffer.resize(kBlockBytes, '\0');
  unsigned long block[16];
  buffer_to_block(buffer, block);
  // From 56 bytes on, the 0x80 or data would sit where the length goes.
  if (held >= kBlockBytes - 8) {
    transform(block);
    std::fill(block, block + 14, 0);
  }
  block[14] = static_cast<unsigned long>(bits >> 32);
  block[15] = static_cast<unsigned long>(bits & 0xffffffffu);
  transform(block);
  std::string hex = toHex(digest);
  reset();
  return hex;
}

std::string SHA1::from_file(const std::string& filename) {
  std::ifstream in(filename, std::ios::in | std::ios::binary);
  if (!in.is_open()) return "";
  SHA1 checksum;
  checksum.update(in);
  if (in.bad()) return "";
  return checksum.final();
}

void SHA1::read(std::istream& is, std::string& s, int max) {
  s.clear();
  if (max <= 0) return;
  s.resize(static_cast<std::size_t>(max));
  is.read(s.data(), max);
  s.resize(static_cast<std::size_t>(is.gcount()));
}

void SHA1::buffer_to_block(const std::string& buffer, unsigned long block[16]) {
  auto byte = [&](std::size_t i) -> unsigned long {
    return i < buffer.size() ? static_cast<unsigned char>(buffer[i]) : 0;
  };
  for (std::size_t i = 0; i < 16; ++i) {
    block[i] =
        (byte(4 * i) << 24) | (byte(4 * i + 1) << 16) | (byte(4 * i + 2) << 8) | byte(4 * i + 3);
  }
}

void SHA1::transform(unsigned long block[16]) {
  unsigned char bytes[kBlockBytes];
  for (int i = 0; i < 16; ++i) storeBigEndian(static_cast<uint32_t>(block[i]), bytes + 4 * i);
  Chaining chain(digest);
  chain.compress(reinterpret_cast<const char*>(bytes), 1);
  chain.store(digest);
  ++transforms;
}

std::string sha1(const std::string& s) {
  SHA1 checksum;
  checksum.update(s);
  return checksum.final();
}
