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

// What a candidate end record turned out to be.
enum class Verdict {
  Found,   // the end record: place holds the directory's place
  NotIt,   // bytes that only look like one (in a name, in data, in a cut archive)
  Broken,  // the end record, reaching the end of the file, with a broken structure
};

constexpr std::uint64_t kAll16 = 0xFFFF, kAll32 = 0xFFFFFFFF;

// A 32-bit end record field agrees with its Zip64 value when it is that
// value or all ones (the mark that the Zip64 record holds it).
bool agrees(std::uint64_t field, std::uint64_t all, std::uint64_t value) {
  return field == all || field == value;
}

// The Zip64 end record named by the locator just before the end record,
// when the locator points exactly at one whose fields are consistent: it
// ends where the locator begins, counts as many entries on its disk as in
// all, names a directory that lies before it, and the end record's fields
// agree with it. False for anything else (a locator's signature may be
// the last bytes of an entry's name or comment).
bool readZip64End(ZipReader& reader, DirectoryPlace& place) {
  if (place.endRecord < reader.start() + kLocatorSize) return false;
  const std::uint64_t locatorAt = place.endRecord - kLocatorSize;
  unsigned char locator[kLocatorSize];
  if (!reader.readAt(locatorAt, locator, kLocatorSize) ||
      readLittleEndian(locator, 4) != kLocatorSignature)
    return false;
  const std::uint64_t at = readLittleEndian(locator + 8, 8);
  unsigned char record[kEnd64RecordSize];
  if (at > locatorAt || locatorAt - at < kEnd64RecordSize ||
      !reader.readAt(at, record, kEnd64RecordSize) ||
      readLittleEndian(record, 4) != kEnd64Signature ||
      readLittleEndian(record + 4, 8) != locatorAt - at - 12)
    return false;
  const std::uint64_t onDisk = readLittleEndian(record + 24, 8),
                      entries = readLittleEndian(record + 32, 8),
                      size = readLittleEndian(record + 40, 8),
                      offset = readLittleEndian(record + 48, 8);
  if (onDisk != entries || offset > at || size > at - offset) return false;
  if (!agrees(place.entries, kAll16, entries) || !agrees(place.size, kAll32, size) ||
      !agrees(place.offset, kAll32, offset))
    return false;
  place.entries = entries;
  place.size = size;
  place.offset = offset;
  place.endRecord = at;
  return true;
}

// Checks the candidate end record p at pos. It is the end record when its
// comment ends exactly at the end of the file, or, with bytes after it,
// when the directory it names is exactly where it says (ending at the
// record, beginning with a central header): anything else after it, such
// as the rest of a cut archive, means it is not.
Verdict checkEnd(ZipReader& reader, const unsigned char* p, std::uint64_t pos,
                 const std::string& path, DirectoryPlace& place, UnpackResult& failure) {
  if (readLittleEndian(p, 4) != kEndSignature) return Verdict::NotIt;
  const std::uint64_t commentEnd = pos + kEndRecordSize + readLittleEndian(p + 20, 2);
  if (commentEnd > reader.size()) return Verdict::NotIt;
  const bool reachesEnd = commentEnd == reader.size();
  // One disk only: its number and the directory's are 0 (or all ones, the
  // Zip64 mark), and it holds every entry.
  const std::uint64_t disk = readLittleEndian(p + 4, 2), directoryDisk = readLittleEndian(p + 6, 2);
  if ((disk != 0 && disk != kAll16) || (directoryDisk != 0 && directoryDisk != kAll16) ||
      readLittleEndian(p + 8, 2) != readLittleEndian(p + 10, 2)) {
    failure = broken("Broken central directory", path);
    return reachesEnd ? Verdict::Broken : Verdict::NotIt;
  }
  place.entries = readLittleEndian(p + 10, 2);
  place.size = readLittleEndian(p + 12, 4);
  place.offset = readLittleEndian(p + 16, 4);
  place.endRecord = pos;
  const bool needsZip64 = place.entries == kAll16 || place.size == kAll32 || place.offset == kAll32;
  if (!readZip64End(reader, place) && needsZip64) {
    failure = broken("Broken Zip64 end record", path);
    return reachesEnd ? Verdict::Broken : Verdict::NotIt;
  }
  if (place.offset > place.endRecord || place.size > place.endRecord - place.offset ||
      place.size / kCentralHeaderSize < place.entries) {
    failure = broken("Broken central directory", path);
    return reachesEnd ? Verdict::Broken : Verdict::NotIt;
  }
  if (reachesEnd) return Verdict::Found;
  if (place.offset + place.size != place.endRecord) return Verdict::NotIt;
  unsigned char signature[4];
  if (place.entries > 0 && (!reader.readAt(place.offset, signature, 4) ||
                            readLittleEndian(signature, 4) != kCentralSignature))
    return Verdict::NotIt;
  return Verdict::Found;
}

// Searches the last 64 KiB + 22 bytes backwards for the end record (see
// checkEnd): the first one found is taken. With none, the failure of the
// last broken one that reached the end of the file, else "Not a ZIP archive".
UnpackResult findDirectory(ZipReader& reader, const std::string& path, DirectoryPlace& place) {
  const std::uint64_t fileSize = reader.size();
  if (fileSize - reader.start() < kEndRecordSize) return notZip(path);
  const std::uint64_t tailSize =
      std::min<std::uint64_t>(fileSize - reader.start(), kEndRecordSize + kMaxCommentSize);
  std::vector<unsigned char> tail(tailSize);
  const std::uint64_t tailStart = fileSize - tailSize;
  if (!reader.readAt(tailStart, tail.data(), tail.size()))
    return UnpackResult::failure(Phase::Read, "Could not read the archive", path);
  UnpackResult firstBroken;
  for (std::uint64_t i = tailSize - kEndRecordSize + 1; i-- > 0;) {
    UnpackResult failure;
    switch (checkEnd(reader, tail.data() + i, tailStart + i, path, place, failure)) {
      case Verdict::Found:
        return UnpackResult{};
      case Verdict::Broken:
        if (firstBroken.ok()) firstBroken = failure;
        break;
      case Verdict::NotIt:
        break;
    }
  }
  return firstBroken.ok() ? notZip(path) : firstBroken;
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
