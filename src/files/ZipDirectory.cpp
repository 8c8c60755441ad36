/*
 * Turns the central directory of a ZIP archive into a list of entries. The end record is searched
 * for from the back of the input, a Zip64 record, when there is one, replaces its figures, and the
 * directory they name is loaded whole and parsed header by header. A last pass compares the local
 * offsets and sets each entry's extentLimit, which needs all headers parsed first. DirectoryPlace
 * carries the figures between the steps.
 */
#include "files/ZipDirectory.h"

#include <algorithm>
#include <vector>

#include "files/LittleEndian.h"
#include "files/ZipReader.h"
#include "files/ZipRecords.h"

namespace {

using Phase = UnpackResult::Phase;

using namespace ziprecords;

constexpr std::uint16_t kZip64ExtraTag = 0x0001;

// Where the central directory lies, from the end records.
struct DirectoryPlace {
  // The ordinary end record has narrower fields than the Zip64 one; 64 bits hold both.
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t endRecord = 0;  // offset of the record that follows it
};

UnpackResult notZip(const std::string& path) {
  return UnpackResult::failure(Phase::Format, "Not a ZIP archive", path);
}

UnpackResult broken(const std::string& cause, const std::string& path) {
  return UnpackResult::failure(Phase::Format, cause, path);
}

// A record at pos of the tail is the end record when its signature is
// there, its comment fits in the file, and the directory it names lies
// before it (or a Zip64 locator stands before it).
bool plausibleEnd(const unsigned char* p, std::uint64_t pos, std::uint64_t fileSize) {
  if (readLittleEndian(p, 4) != kEndSignature) return false;
  // Bytes after the comment are accepted, but a comment running past the file is not: in a
  // 1000-byte file, a 22-byte record at 970 may declare at most 8 comment bytes.
  if (pos + kEndRecordSize + readLittleEndian(p + 20, 2) > fileSize) return false;
  std::uint64_t size = readLittleEndian(p + 12, 4), offset = readLittleEndian(p + 16, 4);
  // A saturated field does not give the real place, so the position test below cannot apply;
  // readZip64End looks for the real values.
  if (size == 0xFFFFFFFF || offset == 0xFFFFFFFF) return true;
  return offset + size <= pos;
}

UnpackResult readZip64End(ZipReader& reader, const std::string& path, DirectoryPlace& place) {
  unsigned char locator[kLocatorSize];
  // No locator directly before the end record means an ordinary archive: success, with place
  // unchanged. The first test also keeps the subtraction from wrapping. Once a locator is found, a
  // bad record is an error and not a reason to fall back.
  if (place.endRecord < kLocatorSize ||
      !reader.readAt(place.endRecord - kLocatorSize, locator, kLocatorSize) ||
      readLittleEndian(locator, 4) != kLocatorSignature)
    return UnpackResult{};
  std::uint64_t at = readLittleEndian(locator + 8, 8);
  unsigned char record[kEnd64RecordSize];
  if (at > place.endRecord || !reader.readAt(at, record, kEnd64RecordSize) ||
      readLittleEndian(record, 4) != kEnd64Signature)
    return broken("Broken Zip64 end record", path);
  place.entries = readLittleEndian(record + 32, 8);
  place.size = readLittleEndian(record + 40, 8);
  place.offset = readLittleEndian(record + 48, 8);
  // The directory must now end before the Zip64 record, so the bound that findDirectory checks
  // moves there.
  place.endRecord = at;
  return UnpackResult{};
}

UnpackResult findDirectory(ZipReader& reader, const std::string& path, DirectoryPlace& place) {
  const std::uint64_t fileSize = reader.size();
  if (fileSize - reader.start() < kEndRecordSize) return notZip(path);
  // The comment's length varies, so the record may begin anywhere in this tail; a shorter input is
  // searched from start() on.
  const std::uint64_t tailSize =
      std::min<std::uint64_t>(fileSize - reader.start(), kEndRecordSize + kMaxCommentSize);
  std::vector<unsigned char> tail(tailSize);
  const std::uint64_t tailStart = fileSize - tailSize;
  if (!reader.readAt(tailStart, tail.data(), tail.size()))
    return UnpackResult::failure(Phase::Read, "Could not read the archive", path);
  // Runs backwards, so the last plausible record wins. The first i leaves exactly one record's
  // length: with a tail of 100 bytes and a 22-byte record it is 78. The unsigned i is tested
  // before it is decremented, so 0 is still visited and the loop ends.
  for (std::uint64_t i = tailSize - kEndRecordSize + 1; i-- > 0;) {
    const unsigned char* p = tail.data() + i;
    if (!plausibleEnd(p, tailStart + i, fileSize)) continue;
    place.entries = readLittleEndian(p + 10, 2);
    place.size = readLittleEndian(p + 12, 4);
    place.offset = readLittleEndian(p + 16, 4);
    place.endRecord = tailStart + i;
    UnpackResult zip64 = readZip64End(reader, path, place);
    if (!zip64.ok()) return zip64;
    if (place.offset + place.size > place.endRecord ||
        place.size < place.entries * kCentralHeaderSize)
      return broken("Broken central directory", path);
    return UnpackResult{};
  }
  return notZip(path);
}

// Replaces the overflowed 32-bit fields of entry by those of its Zip64
// extra field; false when a needed field is missing.
bool applyZip64(ZipEntry& entry, const unsigned char* extra, std::size_t length, bool needSize,
                bool needCompressed, bool needOffset) {
  for (std::size_t at = 0; at + 4 <= length;) {
    std::uint64_t tag = readLittleEndian(extra + at, 2), size = readLittleEndian(extra + at + 2, 2);
    if (at + 4 + size > length) return false;
    if (tag == kZip64ExtraTag) {
      const unsigned char* field = extra + at + 4;
      std::size_t left = size;
      // Takes the next eight bytes of the field, or fails when fewer are left.
      auto take = [&](std::uint64_t& value) {
        if (left < 8) return false;
        value = readLittleEndian(field, 8);
        field += 8;
        left -= 8;
        return true;
      };
      // The field holds only the values that overflowed, packed in this order. If just the offset
      // did, it is the first eight bytes, so reading a value that was not needed would shift the
      // rest.
      if (needSize && !take(entry.size)) return false;
      if (needCompressed && !take(entry.compressedSize)) return false;
      return !needOffset || take(entry.localOffset);
    }
    at += 4 + size;
  }
  // Without a Zip64 field the entry is usable only if none of its values overflowed.
  return !needSize && !needCompressed && !needOffset;
}

// Parses one central header at p (within end); answers its length, 0 when broken.
std::size_t parseEntry(const unsigned char* p, const unsigned char* end, ZipEntry& entry) {
  if (end - p < static_cast<std::ptrdiff_t>(kCentralHeaderSize) ||
      readLittleEndian(p, 4) != kCentralSignature)
    return 0;
  std::size_t nameLength = readLittleEndian(p + 28, 2), extraLength = readLittleEndian(p + 30, 2),
              commentLength = readLittleEndian(p + 32, 2);
  std::size_t total = kCentralHeaderSize + nameLength + extraLength + commentLength;
  // The three lengths come from the archive, so the whole header must fit before the name and
  // extra field behind the fixed part are read.
  if (static_cast<std::size_t>(end - p) < total) return 0;
  entry.madeBy = static_cast<std::uint16_t>(readLittleEndian(p + 4, 2));
  entry.flags = static_cast<std::uint16_t>(readLittleEndian(p + 8, 2));
  entry.method = static_cast<std::uint16_t>(readLittleEndian(p + 10, 2));
  entry.crc = static_cast<std::uint32_t>(readLittleEndian(p + 16, 4));
  entry.compressedSize = readLittleEndian(p + 20, 4);
  entry.size = readLittleEndian(p + 24, 4);
  entry.externalAttributes = static_cast<std::uint32_t>(readLittleEndian(p + 38, 4));
  entry.localOffset = readLittleEndian(p + 42, 4);
  entry.name.assign(reinterpret_cast<const char*>(p + kCentralHeaderSize), nameLength);
  if (!applyZip64(entry, p + kCentralHeaderSize + nameLength, extraLength, entry.size == 0xFFFFFFFF,
                  entry.compressedSize == 0xFFFFFFFF, entry.localOffset == 0xFFFFFFFF))
    return 0;
  return total;
}

// Sorts the entries' local headers by offset and gives each the start of
// the next one as its limit; shared offsets mean overlapping data.
bool assignExtents(std::vector<ZipEntry>& entries, std::uint64_t directoryOffset) {
  // Sorting pointers leaves the entries in directory order; the vector must not grow while they
  // are in use.
  std::vector<ZipEntry*> byOffset;
  byOffset.reserve(entries.size());
  for (ZipEntry& e : entries) byOffset.push_back(&e);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const ZipEntry* a, const ZipEntry* b) { return a->localOffset < b->localOffset; });
  for (std::size_t i = 0; i < byOffset.size(); ++i) {
    std::uint64_t limit = i + 1 < byOffset.size() ? byOffset[i + 1]->localOffset : directoryOffset;
    ZipEntry& e = *byOffset[i];
    // A header of 30 bytes, a 5-byte name and 10 data bytes at offset 0 need a limit of 45 or
    // more. Two entries at one offset fail, as the first gets its own offset as limit. The second
    // test catches a compressedSize so large that the sum wraps.
    if (e.localOffset + kLocalHeaderSize + e.name.size() + e.compressedSize > limit ||
        e.compressedSize > limit)
      return false;
    e.extentLimit = limit;
  }
  return true;
}

}  // namespace

UnpackResult readZipDirectory(ZipReader& reader, const std::string& path,
                              std::vector<ZipEntry>& entries) {
  entries.clear();
  DirectoryPlace place;
  UnpackResult found = findDirectory(reader, path, place);
  if (!found.ok()) return found;
  // The size is the archive's own claim, so it is bounded before memory is allocated for it.
  if (place.size > kMaxZipDirectoryBytes)
    return UnpackResult::failure(Phase::Limit, "Central directory too large", path);
  std::vector<unsigned char> directory(static_cast<std::size_t>(place.size));
  if (!reader.readAt(place.offset, directory.data(), directory.size()))
    return UnpackResult::failure(Phase::Read, "Could not read the central directory", path);
  entries.reserve(static_cast<std::size_t>(place.entries));
  const unsigned char* p = directory.data();
  const unsigned char* end = p + directory.size();
  for (std::uint64_t i = 0; i < place.entries; ++i) {
    ZipEntry entry;
    std::size_t length = parseEntry(p, end, entry);
    // A valid header is never shorter than its fixed part, so 0 is free to mean broken. Entries
    // parsed before the failure stay in the list.
    if (length == 0) return broken("Broken central directory", path);
    entries.push_back(std::move(entry));
    p += length;
  }
  if (!assignExtents(entries, place.offset)) return broken("Overlapping entries", path);
  return UnpackResult{};
}
