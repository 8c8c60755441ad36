#include "files/ZipStreamUnpacker.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "files/File.h"
#include "files/LittleEndian.h"
#include "files/ZipDestination.h"
#include "files/ZipNames.h"
#include "files/ZipOutputFile.h"
#include "files/ZipReader.h"
#include "files/ZipRecords.h"
#include "osx/FileManager.h"

namespace {

using Phase = UnpackResult::Phase;

using namespace ziprecords;

constexpr std::uint64_t kMaxTail =
    kMaxZipDirectoryBytes + kMaxCommentSize + kEndRecordSize + kLocatorSize + kEnd64RecordSize;

// Takes the Zip64 sizes of a local header's extra field (both sizes, in
// that order); false when they are missing.
bool localZip64Sizes(const std::string& extra, ZipEntry& entry) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::size_t tag = readLittleEndian(extra, at, 2), size = readLittleEndian(extra, at + 2, 2);
    if (at + 4 + size > extra.size()) return false;
    if (tag == 1) {
      if (size < 16) return false;
      entry.size = readLittleEndian(extra, at + 4, 8);
      entry.compressedSize = readLittleEndian(extra, at + 12, 8);
      return true;
    }
    at += 4 + size;
  }
  return false;
}

bool sameEntry(const ZipEntry& a, const ZipEntry& b) {
  return a.name == b.name && a.localOffset == b.localOffset && a.method == b.method &&
         a.crc == b.crc && a.compressedSize == b.compressedSize && a.size == b.size;
}

}  // namespace

ZipStreamUnpacker::ZipStreamUnpacker(std::string destDir, const UnpackLimits& limits)
    : mRoot(sanitizeFilePath(destDir, false)), mLimits(limits), mOut(new ZipOutputFile) {}

ZipStreamUnpacker::~ZipStreamUnpacker() {
  if (mOut) mOut->close();
  if (mState == State::Data && !mCurrentRel.empty() && mDestination) mDestination->abandon();
}

UnpackResult ZipStreamUnpacker::fail(UnpackResult result) {
  if (mState == State::Data && !mCurrentRel.empty() && mDestination) {
    mOut->close();
    mDestination->abandon();
  }
  mState = State::Failed;
  mFailure = result;
  return result;
}

UnpackResult ZipStreamUnpacker::cannotStream(const std::string& cause) {
  mNeedsWholeFile = true;
  return fail(
      UnpackResult::failure(Phase::Format, "Cannot unpack while downloading: " + cause, mRoot));
}

UnpackResult ZipStreamUnpacker::feed(const void* data, std::size_t size) {
  if (mState == State::Failed) return mFailure;
  if (mState == State::Done)
    return fail(UnpackResult::failure(Phase::Format, "Data after the end of the archive", mRoot));
  if (!mDestination) {
    File(mRoot).mkDirs();
    mDestination = std::make_unique<ZipDestination>(mRoot, std::vector<ZipEntry>{});
  }
  mPending.append(static_cast<const char*>(data), size);
  for (bool progressed = true; progressed;) {
    progressed = false;
    UnpackResult r;
    if (mState == State::Header) {
      r = readHeader(progressed);
    } else if (mState == State::Data) {
      r = readData(progressed);
    }
    if (!r.ok()) return mState == State::Failed ? mFailure : fail(r);
  }
  if (mState == State::Tail && mPending.size() > kMaxTail)
    return fail(UnpackResult::failure(Phase::Limit, "Central directory too large", mRoot));
  return UnpackResult{};
}

UnpackResult ZipStreamUnpacker::readHeader(bool& progressed) {
  if (mPending.size() < 4) return UnpackResult{};
  const std::uint64_t signature = readLittleEndian(mPending, 0, 4);
  if (signature == kCentralSignature || signature == kEndSignature ||
      signature == kEnd64Signature) {
    mState = State::Tail;
    return UnpackResult{};
  }
  if (signature != kLocalSignature)
    return cannotStream("no local header at offset " + std::to_string(mPendingAt));
  if (mPending.size() < kLocalHeaderSize) return UnpackResult{};
  const std::size_t nameLength = readLittleEndian(mPending, 26, 2),
                    extraLength = readLittleEndian(mPending, 28, 2);
  const std::size_t headerSize = kLocalHeaderSize + nameLength + extraLength;
  if (mPending.size() < headerSize) return UnpackResult{};
  ZipEntry entry;
  entry.flags = static_cast<std::uint16_t>(readLittleEndian(mPending, 6, 2));
  entry.method = static_cast<std::uint16_t>(readLittleEndian(mPending, 8, 2));
  entry.crc = static_cast<std::uint32_t>(readLittleEndian(mPending, 14, 4));
  entry.compressedSize = readLittleEndian(mPending, 18, 4);
  entry.size = readLittleEndian(mPending, 22, 4);
  entry.name = mPending.substr(kLocalHeaderSize, nameLength);
  entry.localOffset = mPendingAt;
  if ((entry.flags & 8u) != 0) return cannotStream("data descriptor");
  if ((entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF) &&
      !localZip64Sizes(mPending.substr(kLocalHeaderSize + nameLength, extraLength), entry))
    return cannotStream("no Zip64 sizes in a local header");
  mPending.erase(0, headerSize);
  mPendingAt += headerSize;
  progressed = true;
  return startEntry(std::move(entry));
}

UnpackResult ZipStreamUnpacker::startEntry(ZipEntry entry) {
  mEntries.push_back(entry);
  mCurrent = std::move(entry);
  mCurrentRel.clear();
  mDataLeft = mCurrent.compressedSize;
  mState = State::Data;
  const std::string first = firstZipNameComponent(mCurrent.name);
  if (first.rfind(ZipDestination::kStagingPrefix, 0) == 0)
    return cannotStream("an entry named like the staging folder");
  if (mCurrent.size > mLimits.maxOutput - mDeclared)
    return UnpackResult::failure(Phase::Limit, "Archive larger than the unpack limit", mRoot);
  mDeclared += mCurrent.size;
  if (isUnsafeZipName(mCurrent.name)) return UnpackResult{};
  const std::string rel = sanitizeFilePath(mCurrent.name, true);
  if (mCurrent.isDirectory()) return mDestination->makeDirectory(rel);
  const std::string target = mDestination->targetOf(rel);
  if (mCurrent.isEncrypted())
    return UnpackResult::failure(Phase::Format, "Encrypted entry", target);
  if (mCurrent.method != 0 && mCurrent.method != 8)
    return UnpackResult::failure(
        Phase::Format, "Unsupported compression method " + std::to_string(mCurrent.method), target);
  UnpackResult opened = mDestination->open(rel, *mOut);
  if (!opened.ok()) return opened;
  mCurrentRel = rel;
  return mDecoder.begin(mCurrent, mOut.get(), target);
}

UnpackResult ZipStreamUnpacker::readData(bool& progressed) {
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(mDataLeft, mPending.size()));
  if (n > 0 && !mCurrentRel.empty()) {
    UnpackResult pushed = mDecoder.push(reinterpret_cast<const unsigned char*>(mPending.data()), n);
    if (!pushed.ok()) return pushed;
  }
  mPending.erase(0, n);
  mPendingAt += n;
  mDataLeft -= n;
  if (mDataLeft > 0) return UnpackResult{};
  progressed = true;
  mState = State::Header;
  return endEntry();
}

UnpackResult ZipStreamUnpacker::endEntry() {
  if (mCurrentRel.empty()) return UnpackResult{};
  UnpackResult ended = mDecoder.end();
  const bool closed = mOut->close();
  if (ended.ok() && !closed)
    ended = UnpackResult::failure(Phase::Write, "Could not write destination file",
                                  mDestination->targetOf(mCurrentRel));
  if (!ended.ok()) {
    mDestination->abandon();
    mCurrentRel.clear();
    return ended;
  }
  UnpackResult committed = mDestination->commit(mCurrentRel, 0);
  mCurrentRel.clear();
  return committed;
}

UnpackResult ZipStreamUnpacker::compareDirectory(const std::vector<ZipEntry>& directory) {
  if (directory.size() != mEntries.size())
    return cannotStream("the central directory lists other entries");
  for (std::size_t i = 0; i < directory.size(); ++i) {
    if (!sameEntry(directory[i], mEntries[i]))
      return cannotStream("the central directory disagrees with local header " +
                          std::to_string(i + 1));
  }
  return UnpackResult{};
}

UnpackResult ZipStreamUnpacker::finish() {
  if (mState == State::Failed) return mFailure;
  if (mState != State::Tail)
    return fail(UnpackResult::failure(Phase::Format, "Archive cut short", mRoot));
  ZipReader reader;
  reader.openMemory(std::move(mPending), mPendingAt);
  std::vector<ZipEntry> directory;
  UnpackResult read = readZipDirectory(reader, mRoot, directory);
  if (!read.ok()) return fail(read);
  UnpackResult compared = compareDirectory(directory);
  if (!compared.ok()) return compared;
  osx::FileManager& files = osx::FileManager::defaultManager();
  for (const ZipEntry& e : directory) {
    if ((e.unixMode() & 0111) == 0 || e.isDirectory() || isUnsafeZipName(e.name)) continue;
    const std::string target = mDestination->targetOf(sanitizeFilePath(e.name, true));
    if (!files.setPosixPermissions(target, e.unixMode() & 0755))
      return fail(UnpackResult::failure(Phase::Write, "Could not set the mode of", target));
  }
  mDestination.reset();
  mState = State::Done;
  return UnpackResult{};
}
