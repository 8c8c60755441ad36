#pragma once

#include <cstddef>
#include <string>

#include "files/LzmaFileOut.h"
#include "files/LzmaStreamDecoder.h"
#include "files/UnpackLimits.h"
#include "files/UnpackResult.h"

// Unpacks an LZMA file (the alone layout, see LzmaUnpacker) into the file
// out while its bytes arrive, with the bounds and the results of
// LzmaUnpacker::unpack: out is created (or truncated, never through a link)
// only once the header has been read and accepted; the dictionary is at
// most LzmaUnpacker::kMaxDictionary; never more than the header's size nor
// more than limits.maxOutput is written (a known size above it is refused
// before writing); the stream must end exactly at a known size, or with its
// end marker, and no byte may follow. The results are those of unpack for
// the same bytes, in is the name the header's failures concern (the file
// being received).
//
// The first failure sticks (later calls answer it again) and removes out
// at once; an unpacker that goes before finish() succeeded removes out too,
// so only a finished, clean stream leaves a file. Owned by its creator, one
// thread at a time (the calls may come from different threads when the
// caller orders them). Memory as LzmaUnpacker.
class LzmaStreamUnpacker {
 public:
  LzmaStreamUnpacker(std::string in, std::string out, const UnpackLimits& limits);
  ~LzmaStreamUnpacker();
  LzmaStreamUnpacker(const LzmaStreamUnpacker&) = delete;
  LzmaStreamUnpacker& operator=(const LzmaStreamUnpacker&) = delete;

  // The next size bytes of the file; a success while nothing is wrong.
  UnpackResult feed(const char* data, std::size_t size);
  // The file has ended: a success when the stream ended cleanly and out is
  // closed; otherwise the failure, and out is gone.
  UnpackResult finish();

 private:
  bool openOutput();
  UnpackResult failed(SRes code);

  const std::string mIn;
  const std::string mOut;
  const UnpackLimits mLimits;
  LzmaFileOut mFile;
  LzmaStreamDecoder mDecoder;
  bool mOpened = false;
  bool mOpenFailed = false;
  bool mFinished = false;
  UnpackResult mFailure;
};
