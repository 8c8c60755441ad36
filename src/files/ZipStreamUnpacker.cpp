#include "files/ZipStreamUnpacker.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "files/File.h"
#include "files/LittleEndian.h"
#include "files/SHA256.h"
#include "files/SyncAhead.h"
#include "files/ZipDestination.h"
#include "files/ZipNames.h"
#include "files/ZipOutputFile.h"
#include "files/ZipReader.h"
#include "files/ZipRecords.h"
#include "osx/FileManager.h"

namespace {

using Phase = UnpackResult::Phase;

using namespace ziprecords;

// The most that may follow the last entry: the largest directory, both end records, the Zip64
// locator and the longest comment.
constexpr std::uint64_t kMaxTail =
    kMaxZipDirectoryBytes + kMaxCommentSize + kEndRecordSize + kLocatorSize + kEnd64RecordSize;

// Takes the Zip64 sizes of a local header's extra field (both sizes, in
// that order); false when they are missing.
bool localZip64Sizes(const std::string& extra, ZipEntry& entry) {
  // Each field is a 2-byte tag, a 2-byte size and its data, so a field at 0 with 5 data bytes puts
  // the next tag at 9.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::size_t tag = readLittleEndian(extra, at, 2), size = readLittleEndian(extra, at + 2, 2);
    if (at + 4 + size > extra.size()) return false;
    if (tag == 1) {
      // Two 8-byte values are needed, the unpacked size first.
      if (size < 16) return false;
      entry.size = readLittleEndian(extra, at + 4, 8);
      entry.compressedSize = readLittleEndian(extra, at + 12, 8);
      return true;
    }
    at += 4 + size;
  }
  return false;
}

// Folds into digest what the central directory must repeat of an entry's
// local header: its name, its encryption flag (an entry the directory marks
// encrypted is refused by the whole-file unpack whatever its local header
// says), offset, method, CRC-32 and sizes. The fixed fields come first, the
// name's length among them, so that no two entries fold alike.
void foldEntry(SHA256& digest, const ZipEntry& e) {
  unsigned char fixed[8 + 1 + 8 + 2 + 4 + 8 + 8];
  std::size_t at = 0;
  auto put = [&](std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
      fixed[at++] = static_cast<unsigned char>(value >> (8 * i));
  };
  put(e.name.size(), 8);
  put(e.isEncrypted() ? 1 : 0, 1);
  put(e.localOffset, 8);
  put(e.method, 2);
  put(e.crc, 4);
  put(e.compressedSize, 8);
  put(e.size, 8);
  digest.update(reinterpret_cast<const char*>(fixed), at);
  digest.update(e.name);
}

}  // namespace

ZipStreamUnpacker::ZipStreamUnpacker(std::string destDir, const UnpackLimits& limits,
                                     std::uint64_t sideBySideBytes)
    : mRoot(sanitizeFilePath(destDir, false)),
      mLimits(limits),
      mStreamed(std::make_unique<SHA256>()),
      mSyncAhead(std::make_unique<SyncAhead>()),
      mOut(newOutput()),
      mSideBySideBytes(sideBySideBytes) {}

ZipStreamUnpacker::~ZipStreamUnpacker() {
  if (mState != State::Done) stopSideBySide();
  if (mOut) mOut->close();
  if (mState == State::Data && !mCurrentRel.empty() && !mCurrentSideBySide && mDestination)
    mDestination->abandon();
}

// An entry on the worker comes before whatever failed here, so its own
// failure, once its bytes so far are decoded, is the unpack's: the result
// is then the first failing entry's in archive order, as when every entry
// is inflated here, however far the worker had got.
UnpackResult ZipStreamUnpacker::fail(UnpackResult result) {
  UnpackResult earlier = earlierFailure();
  if (!earlier.ok()) {
    result = earlier;
    mNeedsWholeFile = false;
  }
  if (mState == State::Data && !mCurrentRel.empty() && !mCurrentSideBySide && mDestination) {
    mOut->close();
    mDestination->abandon();
  }
  stopSideBySide();
  mState = State::Failed;
  mFailure = result;
  return result;
}

// Stops the worker; a file it had not finished is removed, as an entry
// inflated here is after a failure.
void ZipStreamUnpacker::stopSideBySide() {
  if (!mWorker) return;
  const bool unfinished = mWorker->busy();
  // A copy, since target() refers into the worker that is about to go.
  const std::string target = mWorker->target();
  // Destroying the worker joins its thread and closes the file, so nothing writes to the path any
  // more when it is removed.
  mWorker.reset();
  mCurrentSideBySide = false;
  if (unfinished) osx::FileManager::defaultManager().removeItemAtPath(target);
}

// The failure of the worker's entry, waiting until it has decoded every
// byte given to it; a success when it has none (or there is no worker
// entry). A failing entry's file is removed.
UnpackResult ZipStreamUnpacker::earlierFailure() {
  if (!mWorker || !mWorker->busy()) return UnpackResult{};
  if (!mCurrentSideBySide) return takeSideBySide(true);
  std::optional<UnpackResult> settled = mWorker->settle();
  if (!settled || settled->ok()) return UnpackResult{};
  mCurrentSideBySide = false;
  osx::FileManager::defaultManager().removeItemAtPath(mWorker->target());
  return *settled;
}

// Hands the entry just opened in place to the worker; false when it stays
// here (a worker busy with another entry, or none to be had).
bool ZipStreamUnpacker::startSideBySide(const std::string& rel, const std::string& target) {
  if (mWorkerFailedToStart || (mWorker && mWorker->busy())) return false;
  if (!mWorker) {
    auto worker = std::make_unique<ZipEntryWorker>(kSideBySideQueue);
    if (!worker->start()) {
      mWorkerFailedToStart = true;
      return false;
    }
    mWorker = std::move(worker);
  }
  // In place with no mode to give, the destination has nothing more to do
  // for the file; the worker closes it when it is complete.
  mDestination->commit(rel, 0);
  mWorker->begin(mCurrent, std::move(mOut), target);
  mOut = newOutput();
  mCurrentSideBySide = true;
  return true;
}

// The worker's outcome for its entry, once it has one (or waiting for it);
// a failure removes the entry's file.
UnpackResult ZipStreamUnpacker::takeSideBySide(bool wait) {
  // While the current entry's bytes still go to the worker, finish has not been called and result
  // could wait forever.
  if (!mWorker || !mWorker->busy() || mCurrentSideBySide) return UnpackResult{};
  std::optional<UnpackResult> outcome = wait ? mWorker->result() : mWorker->poll();
  // No outcome yet counts as success here; a later call collects it, at the latest the waiting one
  // in finish.
  if (!outcome || outcome->ok()) return UnpackResult{};
  osx::FileManager::defaultManager().removeItemAtPath(mWorker->target());
  return *outcome;
}

std::unique_ptr<ZipOutputFile> ZipStreamUnpacker::newOutput() {
  auto out = std::make_unique<ZipOutputFile>();
  out->syncAheadWith(mSyncAhead.get());
  return out;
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
  // One call may bring many small entries or just part of a header, so steps repeat until one
  // lacks the bytes to go on.
  for (bool progressed = true; progressed;) {
    progressed = false;
    UnpackResult r;
    if (mState == State::Header) {
      r = readHeader(progressed);
    } else if (mState == State::Data) {
      r = readData(progressed);
    }
    // cannotStream has already recorded its failure through fail; any other is recorded here.
    if (!r.ok()) return mState == State::Failed ? mFailure : fail(r);
  }
  UnpackResult beside = takeSideBySide(false);
  if (!beside.ok()) return fail(beside);
  if (mState == State::Tail && mPending.size() > kMaxTail)
    return fail(UnpackResult::failure(Phase::Limit, "Central directory too large", mRoot));
  return UnpackResult{};
}

UnpackResult ZipStreamUnpacker::readHeader(bool& progressed) {
  // Too few bytes is no failure: progressed stays false and the next feed starts over at the same
  // header.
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
  // A 9-byte name and a 20-byte extra field make 30 + 9 + 20 = 59 bytes; nothing is consumed
  // before all of them are there.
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
  // This flag says that sizes and CRC follow the data, so the header cannot tell where the data
  // ends.
  if ((entry.flags & 8u) != 0) return cannotStream("data descriptor");
  // 0xFFFFFFFF in either size sends the reader to the Zip64 field, which then replaces both.
  if ((entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF) &&
      !localZip64Sizes(mPending.substr(kLocalHeaderSize + nameLength, extraLength), entry))
    return cannotStream("no Zip64 sizes in a local header");
  mPending.erase(0, headerSize);
  mPendingAt += headerSize;
  progressed = true;
  return startEntry(std::move(entry));
}

UnpackResult ZipStreamUnpacker::startEntry(ZipEntry entry) {
  foldEntry(*mStreamed, entry);
  ++mStreamedCount;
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
  UnpackResult beside = takeSideBySide(false);
  if (!beside.ok()) return beside;
  UnpackResult opened = mDestination->open(rel, *mOut);
  if (!opened.ok()) return opened;
  mCurrentRel = rel;
  if (mCurrent.method == 8 && mCurrent.compressedSize >= mSideBySideBytes &&
      mDestination->openedInPlace() && startSideBySide(rel, target))
    return UnpackResult{};
  return mDecoder.begin(mCurrent, mOut.get(), target);
}

UnpackResult ZipStreamUnpacker::readData(bool& progressed) {
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(mDataLeft, mPending.size()));
  if (n > 0 && !mCurrentRel.empty() && mCurrentSideBySide) {
    if (!mWorker->push(mPending.data(), n)) {
      // The worker stops taking bytes only once its entry has failed.
      mCurrentSideBySide = false;
      // The flag had to be cleared first, or takeSideBySide would answer success without asking
      // the worker.
      UnpackResult failed = takeSideBySide(true);
      if (failed.ok())
        failed = UnpackResult::failure(Phase::Write, "Could not write destination file",
                                       mDestination->targetOf(mCurrentRel));
      return failed;
    }
  } else if (n > 0 && !mCurrentRel.empty()) {
    UnpackResult pushed = mDecoder.push(reinterpret_cast<const unsigned char*>(mPending.data()), n);
    if (!pushed.ok()) return pushed;
  }
  // Used bytes leave the front and mPendingAt moves along, so it stays the archive offset of
  // mPending's first byte, as header offsets and the tail need.
  mPending.erase(0, n);
  mPendingAt += n;
  mDataLeft -= n;
  if (mDataLeft > 0) return UnpackResult{};
  progressed = true;
  // Leaves Data before endEntry, which abandons a failed file itself, so that fail does not do so
  // again.
  mState = State::Header;
  return endEntry();
}

UnpackResult ZipStreamUnpacker::endEntry() {
  if (mCurrentRel.empty()) return UnpackResult{};
  if (mCurrentSideBySide) {
    // Does not wait: the worker empties its queue while the next headers are read.
    mWorker->finish();
    mCurrentSideBySide = false;
    mCurrentRel.clear();
    return UnpackResult{};
  }
  UnpackResult ended = mOut->closeAfter(mDecoder.end(), mDestination->targetOf(mCurrentRel));
  if (!ended.ok()) {
    mDestination->abandon();
    mCurrentRel.clear();
    return ended;
  }
  // A local header carries no mode, hence 0; finish sets modes from the directory.
  UnpackResult committed = mDestination->commit(mCurrentRel, 0);
  mCurrentRel.clear();
  return committed;
}

// The directory must name the entries streamed, in their order, alike.
UnpackResult ZipStreamUnpacker::compareDirectory(ZipReader& reader) {
  SHA256 listed;
  std::uint64_t count = 0;
  UnpackResult read = walkZipDirectory(reader, mRoot, [&](const ZipEntry& e) {
    foldEntry(listed, e);
    ++count;
    return true;
  });
  if (!read.ok()) return fail(read);
  if (count != mStreamedCount) return cannotStream("the central directory lists other entries");
  if (listed.final() != mStreamed->final())
    return cannotStream("the central directory disagrees with the local headers");
  return UnpackResult{};
}

UnpackResult ZipStreamUnpacker::finish() {
  if (mState == State::Failed) return mFailure;
  if (mState != State::Tail)
    return fail(UnpackResult::failure(Phase::Format, "Archive cut short", mRoot));
  UnpackResult beside = takeSideBySide(true);
  if (!beside.ok()) return fail(beside);
  ZipReader reader;
  reader.openMemory(std::move(mPending), mPendingAt);
  UnpackResult compared = compareDirectory(reader);
  if (!compared.ok()) return compared;
  // Every file's sync is over before a mode is set: a file whose mode is
  // set here no longer matches its record, and the tree's sync takes it.
  SyncAhead::Failure unsynced = mSyncAhead->finish();
  if (unsynced.error != 0)
    return fail(
        UnpackResult::failure(Phase::Write, "Could not write destination file", unsynced.path));
  osx::FileManager& files = osx::FileManager::defaultManager();
  UnpackResult moded;
  UnpackResult read = walkZipDirectory(reader, mRoot, [&](const ZipEntry& e) {
    if ((e.unixMode() & 0111) == 0 || e.isDirectory() || isUnsafeZipName(e.name)) return true;
    const std::string target = mDestination->targetOf(sanitizeFilePath(e.name, true));
    if (files.setPosixPermissions(target, e.unixMode() & 0755)) return true;
    moded = UnpackResult::failure(Phase::Write, "Could not set the mode of", target);
    return false;
  });
  if (!read.ok()) return fail(read);
  if (!moded.ok()) return fail(moded);
  mDestination.reset();
  mState = State::Done;
  return UnpackResult{};
}
