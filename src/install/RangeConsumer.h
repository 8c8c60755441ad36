#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "files/PackageIndex.h"
#include "install/PackageDelta.h"

class ZipEntryStream;
class ZipOutputFile;

namespace perfile {

// The output stream buffer one Range answer's body is written into: the
// bytes of the range's entries, which are unpacked as they arrive, each
// into staged + "/" + its path (a new file: nothing there is replaced or
// followed). Each entry's local header is held to its index record (the
// signature, the method, the name, the header and data filling exactly the
// record's length, not encrypted); its data is inflated (or copied when
// stored) through ZipEntryStream, checked for its size and CRC-32, then the
// file is held to its SHA-256 and given its mode.
//
// Memory: the local header being read (at most 30 + 2 * 65,535 bytes) and
// ZipEntryStream's buffers, whatever the range's length.
//
// Positioning: the position asked is the bytes consumed; moving back to 0
// (the transport writing the body again from the start after a failed
// attempt) removes the files of this range made so far and starts over;
// any other move fails. After the first fault every byte is refused (the
// stream above goes bad) and problem() names it.
//
// The index and range are borrowed and must outlive the object. One
// thread at a time; nothing throws (but allocation).
class RangeConsumer : public std::streambuf {
 public:
  RangeConsumer(const package_index::Index& index, const packagedelta::Range& range,
                std::string staged);
  ~RangeConsumer() override;
  RangeConsumer(const RangeConsumer&) = delete;
  RangeConsumer& operator=(const RangeConsumer&) = delete;

  // After the body ended: "" when every entry of the range was unpacked and
  // checked, otherwise the first fault ("a range of the package came
  // short" when bytes are missing).
  std::string finish();
  const std::string& problem() const { return mProblem; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize n) override;
  int_type overflow(int_type c) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  // Consumes up to n bytes of the current entry; how many it took (0 after
  // a fault).
  std::size_t step(const char* data, std::size_t n);
  bool headerDone();
  void entryDone();
  void fail(std::string problem);
  void restart();

  const package_index::Index& mIndex;
  const packagedelta::Range& mRange;
  std::string mStaged;
  std::uint64_t mPosition = 0;  // bytes of the range consumed
  std::size_t mCurrent = 0;     // the entry being read (index into mRange.entries)
  bool mInData = false;
  std::uint64_t mDataLeft = 0;
  std::string mHeader;
  std::unique_ptr<ZipEntryStream> mStream;
  std::unique_ptr<ZipOutputFile> mOut;
  std::string mProblem;
};

}  // namespace perfile
