/*
 * Extracts an archive in two stages: it reads the central directory and adds up the declared
 * sizes, then walks the entries in directory order. One Extraction carries the open reader, the
 * inflater and a scratch buffer from entry to entry. For each file, seekData has to run before the
 * decoder, which continues from the position where the reader was left. The first result that is
 * not ok goes back unchanged to the caller of unpack.
 */
#include "files/ZipUnpacker.h"

#include <vector>

#include "files/LittleEndian.h"
#include "files/ZipDestination.h"
#include "files/ZipDirectory.h"
#include "files/ZipInflater.h"
#include "files/ZipNames.h"
#include "files/ZipOutputFile.h"
#include "files/ZipReader.h"
#include "files/ZipRecords.h"

namespace {

using Phase = UnpackResult::Phase;

using namespace ziprecords;

// One unpack's reader, destination and decoder.
struct Extraction {
  ZipReader reader;
  std::string zip;
  // Borrowed from unpack, which sets it before the first extractEntry; the functions below use it
  // without a null check.
  ZipDestination* destination = nullptr;
  ZipInflater inflater;
  std::vector<unsigned char> skip;
};

// Reads the entry's local header and leaves the reader at its data;
// answers the data's offset in dataOffset.
UnpackResult seekData(Extraction& x, const ZipEntry& entry, std::uint64_t& dataOffset) {
  unsigned char header[kLocalHeaderSize];
  if (!x.reader.readAt(entry.localOffset, header, kLocalHeaderSize) ||
      readLittleEndian(header, 4) != kLocalSignature)
    return UnpackResult::failure(Phase::Format, "Broken local header", x.zip);
  // Both lengths come from the local header, since its extra field may differ from the
  // directory's. A 9-byte name and a 28-byte extra field give 37, so the data starts 30 + 37 = 67
  // bytes after localOffset.
  std::size_t extra = readLittleEndian(header + 26, 2) + readLittleEndian(header + 28, 2);
  dataOffset = entry.localOffset + kLocalHeaderSize + extra;
  // Data may end exactly at extentLimit: 100 packed bytes at offset 67 pass with a limit of 167
  // and fail with 166.
  if (dataOffset + entry.compressedSize > entry.extentLimit)
    return UnpackResult::failure(Phase::Format, "Overlapping entries", x.zip);
  if (x.skip.size() < extra) x.skip.resize(extra);
  // Reading the name and extra field moves the reader to the first data byte; a short read means
  // the archive ends inside them.
  if (x.reader.readNext(x.skip.data(), extra) != extra)
    return UnpackResult::failure(Phase::Format, "Broken local header", x.zip);
  return UnpackResult{};
}

// Encryption, method and local header are checked before open, so an entry refused for them never
// reaches the destination. After a successful open, exactly one of abandon or commit follows.
UnpackResult extractFile(Extraction& x, const ZipEntry& entry, const std::string& rel) {
  const std::string target = x.destination->targetOf(rel);
  if (entry.isEncrypted()) return UnpackResult::failure(Phase::Format, "Encrypted entry", target);
  if (entry.method != 0 && entry.method != 8)
    return UnpackResult::failure(
        Phase::Format, "Unsupported compression method " + std::to_string(entry.method), target);
  std::uint64_t dataOffset = 0;
  UnpackResult located = seekData(x, entry, dataOffset);
  if (!located.ok()) return located;
  ZipOutputFile out;
  UnpackResult opened = x.destination->open(rel, out);
  if (!opened.ok()) return opened;
  UnpackResult written =
      out.closeAfter(x.inflater.decode(x.reader, entry, dataOffset, out, target), target);
  if (!written.ok()) {
    x.destination->abandon();
    return written;
  }
  return x.destination->commit(rel, entry.unixMode());
}

UnpackResult extractEntry(Extraction& x, const ZipEntry& entry) {
  // A skipped name counts as success so that the loop goes on; its declared size was still counted
  // by checkTotal.
  if (isUnsafeZipName(entry.name)) return UnpackResult{};
  const std::string rel = sanitizeFilePath(entry.name, true);
  if (entry.isDirectory()) return x.destination->makeDirectory(rel);
  return extractFile(x, entry, rel);
}

UnpackResult checkTotal(const std::vector<ZipEntry>& entries, const UnpackLimits& limits,
                        const std::string& zip) {
  std::uint64_t total = 0;
  for (const ZipEntry& e : entries) {
    // Comparing with the remainder avoids a sum that could wrap. With a limit of 100 and a total
    // of 60, a size of 40 passes; after it, even 1 is refused.
    if (e.size > limits.maxOutput - total)
      return UnpackResult::failure(Phase::Limit, "Archive larger than the unpack limit", zip);
    total += e.size;
  }
  return UnpackResult{};
}

}  // namespace

UnpackResult ZipUnpacker::unpack(const std::string& zip, const std::string& destDir,
                                 const UnpackLimits& limits) {
  File(destDir).mkDirs();
  if (!File(zip).exist()) return UnpackResult::failure(Phase::Open, "not found", zip);
  Extraction x;
  x.zip = zip;
  if (!x.reader.open(zip))
    return UnpackResult::failure(Phase::Open, "Could not open the archive", zip);
  std::vector<ZipEntry> entries;
  UnpackResult result = readZipDirectory(x.reader, zip, entries);
  if (result.ok()) result = checkTotal(entries, limits, zip);
  if (!result.ok()) return result;
  ZipDestination destination(sanitizeFilePath(destDir, false), entries);
  x.destination = &destination;
  for (const ZipEntry& entry : entries) {
    result = extractEntry(x, entry);
    if (!result.ok()) return result;
  }
  // An archive without entries arrives here with the success of checkTotal.
  return result;
}

std::string ZipUnpacker::logLine(const UnpackResult& result) {
  if (result.ok()) return "Unpack successful";
  // This text must match the cause unpack sets for a missing archive, or the line falls back to
  // the general form below.
  if (result.phase == Phase::Open && result.cause == "not found") return result.path + " not found";
  return result.cause + ": " + result.path;
}

void ZipUnpacker::unpackFile(const File& zip, const File& destDir, Platform* /*platform*/,
                             LogFile& log) {
  log << "Unpack " << zip.getPath() << std::endl;
  log << logLine(unpack(zip.getPath(), destDir.getPath(), UnpackLimits{})) << std::endl;
}
