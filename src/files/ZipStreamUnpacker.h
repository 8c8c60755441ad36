#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/UnpackLimits.h"
#include "files/UnpackResult.h"
#include "files/ZipDirectory.h"
#include "files/ZipEntryStream.h"
#include "files/ZipEntryWorker.h"

class SHA256;
class SyncAhead;
class ZipDestination;
class ZipOutputFile;
class ZipReader;

// Extracts a ZIP archive while its bytes arrive (a download), from its
// local headers in file order, into a destination directory, and checks at
// finish() that the central directory names exactly the entries extracted,
// in the same order, with the same offsets, sizes, methods and CRC-32s.
// Entries are checked while written as by ZipUnpacker (size, CRC, method,
// names, links, staging of replaced files); execute bits, which only the
// central directory holds, are applied at finish().
//
// Some archives cannot be extracted this way: entries with data descriptors
// (sizes after the data), Zip64 sizes missing from a local header, bytes
// that are not a local header where one is due, entries named like the
// staging folder, or a central directory that disagrees with the local
// headers (entries out of order, not all of them streamed, or an entry the
// directory marks encrypted and its local header does not). Then a call
// answers a failure and needsWholeFile() is true: the caller empties the
// destination and unpacks the whole file with ZipUnpacker::unpack, which
// gives the definitive answer. Any other failure is final.
//
// A deflated entry of at least sideBySideBytes packed bytes that is written
// in place is inflated on a worker thread (ZipEntryWorker) while the
// entries after it are unpacked here, one such entry at a time, so that two
// large entries inflate side by side when the bytes arrive faster than one
// thread inflates them. Its outcome is taken at the next such entry, at a
// later feed or at finish(), and a failure of it ends the unpack with the
// same result as if it had been inflated here: a failure found here while
// the worker holds an entry waits for the worker's outcome, and the
// worker's failure (an earlier entry's, or the current one's bytes so far)
// is the result, so that the result never depends on how far the worker
// had got.
//
// Each file written is synced while the unpack goes on (SyncAhead), and
// finish() waits for those syncs: one that failed fails the unpack (a Write
// failure naming the file), since the staged tree's later sync may no
// longer see the error.
//
// The total of the declared sizes of the entries met so far may not pass
// limits.maxOutput. Memory: the central directory and end records are kept
// until finish() (at most kMaxZipDirectoryBytes plus 64 KiB) and walked
// there with 16 bytes per entry (walkZipDirectory), the two decoders'
// buffers, and at most kSideBySideQueue packed bytes waiting for the
// worker; of the entries streamed only a digest and a count are kept. One object per archive, used
// by one thread (besides its own worker).
class ZipStreamUnpacker {
 public:
  static constexpr std::uint64_t kSideBySideBytes = 4u << 20;
  static constexpr std::size_t kSideBySideQueue = 16u << 20;

  // destDir is created with its parents at the first feed.
  ZipStreamUnpacker(std::string destDir, const UnpackLimits& limits,
                    std::uint64_t sideBySideBytes = kSideBySideBytes);
  ~ZipStreamUnpacker();
  ZipStreamUnpacker(const ZipStreamUnpacker&) = delete;
  ZipStreamUnpacker& operator=(const ZipStreamUnpacker&) = delete;

  // The next size bytes of the archive. Success while the unpack goes on;
  // after a failure every later call answers that failure again.
  UnpackResult feed(const void* data, std::size_t size);
  // The archive ended: checks the central directory against the entries
  // extracted, applies execute bits and removes the staging folder.
  UnpackResult finish();
  bool needsWholeFile() const { return mNeedsWholeFile; }

 private:
  enum class State { Header, Data, Tail, Failed, Done };

  UnpackResult step();
  UnpackResult readHeader(bool& progressed);
  UnpackResult startEntry(ZipEntry entry);
  UnpackResult readData(bool& progressed);
  UnpackResult endEntry();
  UnpackResult cannotStream(const std::string& cause);
  UnpackResult fail(UnpackResult result);
  UnpackResult compareDirectory(ZipReader& reader);
  bool startSideBySide(const std::string& rel, const std::string& target);
  UnpackResult takeSideBySide(bool wait);
  UnpackResult earlierFailure();
  void stopSideBySide();
  std::unique_ptr<ZipOutputFile> newOutput();

  const std::string mRoot;
  const UnpackLimits mLimits;
  State mState = State::Header;
  UnpackResult mFailure;
  bool mNeedsWholeFile = false;
  std::string mPending;          // bytes received and not yet consumed
  std::uint64_t mPendingAt = 0;  // archive offset of mPending's first byte
  std::uint64_t mDeclared = 0;   // sum of declared sizes met so far
  // What the central directory must repeat of the entries streamed, in
  // order (a digest, so that memory does not grow with the entries).
  std::unique_ptr<SHA256> mStreamed;
  std::uint64_t mStreamedCount = 0;
  ZipEntry mCurrent;
  std::string mCurrentRel;  // "" when the entry is skipped
  std::uint64_t mDataLeft = 0;
  // Before every file that hands it descriptors, so that it outlives them.
  std::unique_ptr<SyncAhead> mSyncAhead;
  std::unique_ptr<ZipDestination> mDestination;
  std::unique_ptr<ZipOutputFile> mOut;
  ZipEntryStream mDecoder;
  const std::uint64_t mSideBySideBytes;
  std::unique_ptr<ZipEntryWorker> mWorker;  // null until a large entry, or without a thread
  bool mWorkerFailedToStart = false;
  bool mCurrentSideBySide = false;  // the current entry goes to mWorker
};
