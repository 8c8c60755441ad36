#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// SHA-1 (FIPS 180-1) over a byte stream fed in pieces.
//
// Between calls the object holds the five chaining words, fewer than 64
// input bytes not yet compressed and the number of 64-byte blocks already
// compressed; nothing else is kept, whatever the input's size. final()
// answers the digest and leaves the object reset, so one object can hash
// any number of inputs one after another.
//
// The block compression uses the processor's SHA instructions when it has
// them (decided once, at the first use) and portable code otherwise; both
// give the same digests.
//
// Not thread-safe: one object is used by one thread at a time. Distinct
// objects may be used on distinct threads. Nothing throws or logs.
class SHA1 {
 public:
  SHA1();

  // Back to the initial chaining values with no input seen.
  void reset();
  // Feeds the bytes of s.
  void update(const std::string& s);
  // Feeds every byte of is until the stream ends or fails. The stream is
  // left with its fail state set (as any read that reaches the end leaves
  // it). Bytes that do not fill a block stay buffered for the next update
  // or for final.
  void update(std::istream& is);
  // Pads and finishes the input fed so far and answers its digest as 40
  // lower-case hexadecimal digits; then resets.
  std::string final();

  // Digest of the content of the file filename, read in binary; "" when
  // the file cannot be opened or a read fails part-way.
  static std::string from_file(const std::string& filename);
  // Reads up to max bytes of is; s becomes exactly the bytes read (empty
  // when max is not positive or nothing could be read).
  static void read(std::istream& is, std::string& s, int max);
  // Packs the first 64 bytes of buffer into sixteen 32-bit words, most
  // significant byte first. Missing bytes of a shorter buffer count as 0.
  static void buffer_to_block(const std::string& buffer, unsigned long block[16]);
  // One compression of block (sixteen 32-bit words, only their low 32 bits
  // used) into the chaining words; counts the block.
  void transform(unsigned long block[16]);

 private:
  unsigned long digest[5];
  std::string buffer;
  uint64_t transforms;
};

// Digest of the bytes of s as 40 lower-case hexadecimal digits.
std::string sha1(const std::string& s);
