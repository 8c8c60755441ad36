// The LZMA unpacker (.lzma "alone" files), checked against liblzma's decoder
// for the same format (lzma_alone_decoder).
//
// Both decoders get the whole input and may write at most kMaxOutput bytes;
// a decoder that wants to write more is stopped there and its result is not
// compared. The rule, for inputs where neither was stopped:
// - when ours answers SZ_OK, liblzma must not answer LZMA_DATA_ERROR
//   (liblzma may still refuse what it does not support: properties with
//   lc + lp > 4, or a dictionary above its memory limit). Excepted is a
//   declared unpacked size of 0 with nothing after the header: ours then
//   answers an empty output, as the SDK's own tool does, where liblzma
//   wants the range coder's first bytes;
// - when ours answers SZ_OK and liblzma ends the stream (LZMA_STREAM_END),
//   both outputs are byte for byte equal;
// - when liblzma ends the stream having read every byte, ours must decode
//   it too, unless the dictionary it would use is above
//   LzmaUnpacker::kMaxDictionary (our bound; liblzma's is its memory
//   limit): a valid file naming a dictionary larger than its known size is
//   decoded within that size;
// - a header of known size 0 with nothing after it is an empty file.
// The same input is also fed to the incremental decoder (LzmaStreamDecoder)
// in chunks of 1 byte, of an odd size and whole; each must answer what
// Decode answers over the whole input and, on success, give the same
// output (a failure may come after more or fewer bytes were written; its
// output is discarded).
// Memory: the fuzzer's malloc limit (scripts/fuzz) catches a decoder that
// allocates what a header asks for without a bound.
#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "files/LittleEndian.h"
#include "files/LzmaStreamDecoder.h"
#include "files/LzmaUnpacker.h"

namespace {

constexpr size_t kMaxOutput = 4 << 20;

struct MemoryIn {
  ISeqInStream s;
  const uint8_t* data;
  size_t size;
  size_t at;
};

SRes readMemory(void* p, void* buf, size_t* size) {
  MemoryIn* in = static_cast<MemoryIn*>(p);
  size_t n = std::min(*size, in->size - in->at);
  std::memcpy(buf, in->data + in->at, n);
  in->at += n;
  *size = n;
  return SZ_OK;
}

struct MemoryOut {
  ISeqOutStream s;
  std::vector<uint8_t>* bytes;
  bool stopped;
};

size_t writeMemory(void* p, const void* buf, size_t size) {
  MemoryOut* out = static_cast<MemoryOut*>(p);
  size_t room = kMaxOutput - out->bytes->size();
  size_t n = std::min(size, room);
  if (n < size) out->stopped = true;
  const uint8_t* b = static_cast<const uint8_t*>(buf);
  out->bytes->insert(out->bytes->end(), b, b + n);
  return n;
}

struct Theirs {
  lzma_ret ret = LZMA_OK;
  bool stopped = false;
  bool allRead = false;  // no input byte left over
};

Theirs decodeWithLiblzma(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  Theirs result;
  lzma_stream strm = LZMA_STREAM_INIT;
  result.ret = lzma_alone_decoder(&strm, 256u << 20);
  if (result.ret != LZMA_OK) return result;
  out.resize(kMaxOutput);
  strm.next_in = data;
  strm.avail_in = size;
  strm.next_out = out.data();
  strm.avail_out = out.size();
  for (;;) {
    result.ret = lzma_code(&strm, LZMA_FINISH);
    if (result.ret != LZMA_OK) break;
    if (strm.avail_out == 0) {
      result.stopped = true;
      break;
    }
  }
  out.resize(out.size() - strm.avail_out);
  result.allRead = strm.avail_in == 0;
  lzma_end(&strm);
  return result;
}

// Feeds data to the incremental decoder chunk bytes at a time into out.
SRes decodeInChunks(const uint8_t* data, size_t size, size_t chunk, MemoryOut& out) {
  LzmaStreamDecoder decoder(&out.s, UnpackLimits::kDefaultMaxOutput);
  for (size_t at = 0; at < size; at += chunk) {
    SRes res = decoder.feed(data + at, std::min(chunk, size - at));
    if (res != SZ_OK) return res;
  }
  return decoder.finish();
}

// Every chunking answers the whole-file code, and on success its output
// (unless either was stopped at kMaxOutput).
void compareChunked(const uint8_t* data, size_t size, SRes code, bool stopped,
                    const std::vector<uint8_t>& whole) {
  static std::vector<uint8_t> chunked;
  for (size_t chunk : {size_t{1}, size_t{37}, std::max<size_t>(size, 1)}) {
    chunked.clear();
    MemoryOut out{{writeMemory}, &chunked, false};
    SRes res = decodeInChunks(data, size, chunk, out);
    if (out.stopped || stopped) continue;
    fwfuzz::check(res == code, "chunks of " + std::to_string(chunk) + " answer " +
                                   std::to_string(res) + ", the whole input " +
                                   std::to_string(code));
    fwfuzz::check(res != SZ_OK || chunked == whole,
                  "chunks of " + std::to_string(chunk) + " give " + std::to_string(chunked.size()) +
                      " bytes, the whole input " + std::to_string(whole.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return -1;
  static std::vector<uint8_t> ours, theirs;
  ours.clear();
  theirs.clear();

  MemoryIn in{{readMemory}, data, size, 0};
  MemoryOut out{{writeMemory}, &ours, false};
  SRes code = Decode(&out.s, &in.s);
  compareChunked(data, size, code, out.stopped, ours);
  if (out.stopped) return 0;

  // The properties byte holds lc, lp and pb as (pb * 5 + lp) * 9 + lc: 225
  // and above name none, and such a header is refused whatever it declares.
  const bool validProperties = size >= 1 && data[0] < 9 * 5 * 5;
  const bool declaredEmpty =
      size >= 13 && std::all_of(data + 5, data + 13, [](uint8_t b) { return b == 0; });
  if (declaredEmpty && size == 13 && validProperties) {
    fwfuzz::check(code == SZ_OK && ours.empty(),
                  "a header of size 0 alone answers " + std::to_string(code));
  }
  Theirs t = decodeWithLiblzma(data, size, theirs);
  if (t.stopped) return 0;
  if (code != SZ_OK) {
    const unsigned long long dictionary = size >= 13 ? readLittleEndian(data + 1, 4) : 0,
                             unpackSize = size >= 13 ? readLittleEndian(data + 5, 8) : 0;
    const bool ourBound =
        LzmaUnpacker::dictionaryInUse(dictionary, unpackSize) > LzmaUnpacker::kMaxDictionary;
    fwfuzz::check(t.ret != LZMA_STREAM_END || !t.allRead || ourBound,
                  "refused (" + std::to_string(code) + ") what liblzma decodes into " +
                      std::to_string(theirs.size()) + " bytes");
    return 0;
  }
  fwfuzz::check(
      t.ret != LZMA_DATA_ERROR || (declaredEmpty && size == 13),
      "unpacked as valid (" + std::to_string(ours.size()) + " bytes) what liblzma finds corrupt");
  if (t.ret == LZMA_STREAM_END) {
    fwfuzz::check(ours == theirs, "outputs differ: ours " + std::to_string(ours.size()) +
                                      " bytes, liblzma " + std::to_string(theirs.size()));
  }
  return 0;
}
