/*
 * Adds up the file sizes of a program's DWARF sections by walking its ELF section headers.
 * debugSectionBytes() checks the file header, finds the section table and the name table, then
 * matches each section's name. Its reads go through readAt(), which checks each range against the
 * file size before allocating, so damaged offsets end in the answer 0.
 */
#include "DebugSections.h"

#include <cstdint>
#include <fstream>
#include <string>

#include "files/LittleEndian.h"

namespace {

// The closing zero makes this a C string, as the comparison with the header needs.
constexpr char kMagic[] = {'\x7f', 'E', 'L', 'F', '\0'};
constexpr char k64Bit = 2;                      // ELFCLASS64
constexpr char kLittleEndian = 1;               // ELFDATA2LSB
constexpr std::size_t kHeaderSize = 64;         // Elf64_Ehdr
constexpr std::size_t kSectionHeaderSize = 64;  // Elf64_Shdr
constexpr std::uint32_t kNoBits = 8;            // SHT_NOBITS: no bytes in the file
// With at most 1 << 20 sections and a 16-bit entry size, the table size stays far below the 64-bit
// limit.
constexpr std::uint64_t kMostSections = 1 << 20;
constexpr std::uint64_t kLongestNames = 16 << 20;

// size bytes at offset of the file, or "" when they are not all there.
std::string readAt(std::ifstream& in, std::uint64_t fileSize, std::uint64_t offset,
                   std::uint64_t size) {
  // Subtracting avoids an overflow in offset + size. In a 100-byte file, offset 90 with size 20
  // fails because only 10 bytes remain.
  if (offset > fileSize || size > fileSize - offset) return "";
  std::string bytes(size, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return "";
  return bytes;
}

bool isDebugSection(const std::string& names, std::uint64_t at) {
  // compare() throws when its start lies beyond the string, so a name offset outside the table is
  // turned away first.
  if (at >= names.size()) return false;
  for (const char* prefix : {".debug_", ".zdebug_"}) {
    if (names.compare(at, std::char_traits<char>::length(prefix), prefix) == 0) return true;
  }
  return false;
}

}  // namespace

std::uint64_t debugSectionBytes(const std::string& program) {
  std::ifstream in(program, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  const auto end = in.tellg();
  if (end < 0) return 0;
  const auto fileSize = static_cast<std::uint64_t>(end);
  const std::string header = readAt(in, fileSize, 0, kHeaderSize);
  if (header.size() != kHeaderSize || header.compare(0, 4, kMagic) != 0) return 0;
  if (header[4] != k64Bit || header[5] != kLittleEndian) return 0;
  const std::uint64_t tableOffset = readLittleEndian(header, 0x28, 8);
  const std::uint64_t entrySize = readLittleEndian(header, 0x3A, 2);
  std::uint64_t count = readLittleEndian(header, 0x3C, 2);
  std::uint64_t namesIndex = readLittleEndian(header, 0x3E, 2);
  // Entries may be larger than 64 bytes: the loop steps by entrySize but reads fields from the
  // first 64.
  if (tableOffset == 0 || entrySize < kSectionHeaderSize) return 0;
  // Many sections: the counts stand in the first section header instead.
  const std::string first = readAt(in, fileSize, tableOffset, kSectionHeaderSize);
  if (first.empty()) return 0;
  // In a section header, offset 32 is the size field and offset 40 the link field; ELF puts the
  // real count and name table index there when they do not fit the file header.
  if (count == 0) count = readLittleEndian(first, 32, 8);
  if (namesIndex == 0xffff) namesIndex = readLittleEndian(first, 40, 4);
  if (count == 0 || count > kMostSections || namesIndex >= count) return 0;
  const std::string table = readAt(in, fileSize, tableOffset, count * entrySize);
  if (table.empty()) return 0;
  const std::size_t namesAt = namesIndex * entrySize;
  const std::uint64_t namesOffset = readLittleEndian(table, namesAt + 24, 8);
  const std::uint64_t namesSize = readLittleEndian(table, namesAt + 32, 8);
  if (namesSize > kLongestNames) return 0;
  const std::string names = readAt(in, fileSize, namesOffset, namesSize);
  if (names.empty()) return 0;
  std::uint64_t bytes = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = i * entrySize;
    // Such a section states a size but takes no room in the file.
    if (readLittleEndian(table, at + 4, 4) == kNoBits) continue;
    if (!isDebugSection(names, readLittleEndian(table, at, 4))) continue;
    const std::uint64_t size = readLittleEndian(table, at + 32, 8);
    if (size > fileSize) return 0;  // a header that lies about the file
    bytes += size;
  }
  // Sections that overlap can add up to more than the file holds; such a total is answered as 0.
  return bytes <= fileSize ? bytes : 0;
}
