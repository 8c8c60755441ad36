/*
 * Unpacks the ZIP entries of one package range while its bytes are being written to the stream.
 * Writes reach step, which alternates between gathering a local header and pushing entry data to
 * the decoder; headerDone opens each output file, and entryDone closes and checks it and moves on.
 * The first fault stays in mProblem and stops further input until a seek to the start discards the
 * attempt. finish has to follow the last write, because a range that ended early shows only there.
 */
#include "install/RangeConsumer.h"

#include <algorithm>
#include <utility>

#include "files/LittleEndian.h"
#include "files/ZipDirectory.h"
#include "files/ZipEntryStream.h"
#include "files/ZipOutputFile.h"
#include "install/PackageDelta.h"
#include "osx/FileSystem.h"

namespace perfile {

namespace {

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;

}  // namespace

RangeConsumer::RangeConsumer(const package_index::Index& index, const packagedelta::Range& range,
                             std::string staged)
    : mIndex(index),
      mRange(range),
      mStaged(std::move(staged)),
      mStream(std::make_unique<ZipEntryStream>()) {}

RangeConsumer::~RangeConsumer() {
  // A body that stops in the middle of an entry leaves mOut open without any fault.
  if (mOut) mOut->close();
}

void RangeConsumer::fail(std::string problem) {
  // The first fault is kept, since later ones may only follow from it. The partial file stays on
  // disk until restart or the removal of the staging folder.
  if (mProblem.empty()) mProblem = std::move(problem);
  if (mOut) mOut->close();
  mOut.reset();
}

std::streamsize RangeConsumer::xsputn(const char* data, std::streamsize n) {
  std::size_t left = static_cast<std::size_t>(n);
  while (left > 0 && mProblem.empty()) {
    // step takes at least one byte unless it records a fault, so the loop ends. One write may span
    // several headers and entries.
    const std::size_t took = step(data, left);
    data += took;
    left -= took;
    mPosition += took;
  }
  // A short count makes the ostream set its bad bit, which is how the writer learns of the fault.
  return mProblem.empty() ? n : 0;
}

RangeConsumer::int_type RangeConsumer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::size_t RangeConsumer::step(const char* data, std::size_t n) {
  if (mCurrent >= mRange.entries.size()) {
    fail("a range of the package came longer than asked");
    return 0;
  }
  if (!mInData) {
    // The fixed part first, then the name and extra field it announces.
    std::size_t want = kLocalHeaderSize;
    // With a name of 8 bytes and an extra field of 4, want is 30 on the first pass and 42 once the
    // fixed part is in.
    if (mHeader.size() >= kLocalHeaderSize)
      want += readLittleEndian(mHeader, 26, 2) + readLittleEndian(mHeader, 28, 2);
    const std::size_t took = std::min(n, want - mHeader.size());
    mHeader.append(data, took);
    // 0 stands for a length not yet known; it cannot equal mHeader.size(), as at least one byte
    // was just appended.
    const std::size_t whole = mHeader.size() < kLocalHeaderSize
                                  ? 0
                                  : kLocalHeaderSize + readLittleEndian(mHeader, 26, 2) +
                                        readLittleEndian(mHeader, 28, 2);
    if (mHeader.size() == whole && !headerDone()) return 0;
    return took;
  }
  // Bytes beyond mDataLeft belong to the next local header, so they are left for the next call.
  const std::size_t took = static_cast<std::size_t>(std::min<std::uint64_t>(n, mDataLeft));
  UnpackResult pushed = mStream->push(reinterpret_cast<const unsigned char*>(data), took);
  if (!pushed.ok()) {
    fail(mIndex.entries[mRange.entries[mCurrent]].path + ": " + pushed.cause);
    return 0;
  }
  mDataLeft -= took;
  if (mDataLeft == 0) entryDone();
  return took;
}

// The whole local header is in mHeader: holds it to the index and starts
// the entry's data (or ends an entry without data). False on a fault.
bool RangeConsumer::headerDone() {
  const package_index::Entry& entry = mIndex.entries[mRange.entries[mCurrent]];
  if (readLittleEndian(mHeader, 0, 4) != kLocalHeaderSignature) {
    fail(entry.path + " has no local header at its offset");
    return false;
  }
  ZipEntry zip;
  zip.name = entry.path;
  zip.flags = static_cast<std::uint16_t>(readLittleEndian(mHeader, 6, 2));
  zip.method = static_cast<std::uint16_t>(readLittleEndian(mHeader, 8, 2));
  zip.crc = static_cast<std::uint32_t>(readLittleEndian(mHeader, 14, 4));
  zip.compressedSize = entry.compressed;
  zip.size = entry.size;
  zip.localOffset = entry.offset;
  zip.extentLimit = entry.offset + entry.length;
  const std::uint64_t nameLength = readLittleEndian(mHeader, 26, 2);
  // Header and compressed data must fill the entry's length exactly, for example 42 + 100 = 142,
  // because step reads the next header from the very next byte.
  if (zip.method != entry.method || zip.isEncrypted() ||
      mHeader.size() + entry.compressed != entry.length ||
      mHeader.compare(kLocalHeaderSize, nameLength, entry.path) != 0 ||
      nameLength != entry.path.size()) {
    fail(entry.path + "'s local header does not match the index");
    return false;
  }
  const std::string path = mStaged + "/" + entry.path;
  mOut = std::make_unique<ZipOutputFile>();
  if (!mOut->create(path)) {
    mOut.reset();
    fail(path + " could not be created");
    return false;
  }
  UnpackResult begun = mStream->begin(zip, mOut.get(), path);
  if (!begun.ok()) {
    fail(entry.path + ": " + begun.cause);
    return false;
  }
  mInData = true;
  mDataLeft = entry.compressed;
  // Without data step would never reach entryDone, so it is called here; it can fail, hence the
  // return value below.
  if (mDataLeft == 0) entryDone();
  return mProblem.empty();
}

// The entry's data is all in: its end, size and CRC, its SHA-256, its mode.
void RangeConsumer::entryDone() {
  const package_index::Entry& entry = mIndex.entries[mRange.entries[mCurrent]];
  const std::string path = mStaged + "/" + entry.path;
  // The file is closed before its digest is read back through the path. mCurrent advances only
  // after every check has passed, so a failed entry still counts as the current one in restart.
  UnpackResult ended = mOut->closeAfter(mStream->end(), path);
  mOut.reset();
  if (!ended.ok()) return fail(entry.path + ": " + ended.cause);
  if (packagedelta::fileSha256(path) != entry.sha256)
    return fail(entry.path + " does not have its SHA-256");
  if (!osx::FileSystem::current().setPermissions(path, packagedelta::unpackedMode(entry)).ok())
    return fail(path + ": mode not set");
  mInData = false;
  mHeader.clear();
  ++mCurrent;
}

void RangeConsumer::restart() {
  if (mOut) mOut->close();
  mOut.reset();
  // Includes the entry in progress: with mCurrent 2 of 5, files 0 to 2 are removed; with all 5
  // done, the count is capped at 5. The current entry may have no file yet, so the result of
  // unlink is ignored.
  const std::size_t made = std::min(mCurrent + 1, mRange.entries.size());
  for (std::size_t k = 0; k < made; ++k)
    osx::FileSystem::current().unlink(mStaged + "/" + mIndex.entries[mRange.entries[k]].path);
  mPosition = 0;
  mCurrent = 0;
  mInData = false;
  mDataLeft = 0;
  mHeader.clear();
  mProblem.clear();
}

RangeConsumer::pos_type RangeConsumer::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
  // A plain position query must not restart anything; only a seek to 0 does.
  if (dir == std::ios_base::cur && off == 0) return pos_type(off_type(mPosition));
  if (dir == std::ios_base::beg) return seekpos(pos_type(off), which);
  return pos_type(off_type(-1));
}

RangeConsumer::pos_type RangeConsumer::seekpos(pos_type pos, std::ios_base::openmode) {
  if (pos != pos_type(off_type(0))) return pos_type(off_type(-1));
  restart();
  return pos;
}

std::string RangeConsumer::finish() {
  if (!mProblem.empty()) return mProblem;
  // Covers a range cut off inside a header or inside data as well, since mCurrent moves only when
  // an entry is complete.
  if (mCurrent < mRange.entries.size()) {
    fail("a range of the package came short");
    return mProblem;
  }
  return "";
}

}  // namespace perfile
