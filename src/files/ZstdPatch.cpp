/*
 * Turns an old and a new byte sequence into a zstd frame, and that frame plus the old bytes back
 * into the new ones. Both directions derive the window from the same two sizes through windowLog,
 * so the decoder's limit matches what the encoder used. Each call creates its own zstd context,
 * checks every zstd return code and reports failure as a non-empty text. The two string versions
 * leave their output empty on failure, while applyInto writes straight into the caller's buffer.
 */
#include "files/ZstdPatch.h"

#include <zstd.h>

#include <memory>

namespace zstd_patch {

namespace {

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

std::string errorText(std::size_t code) { return ZSTD_getErrorName(code); }

}  // namespace

int windowLog(std::uint64_t sourceSize, std::uint64_t targetSize) {
  const std::uint64_t reach = sourceSize + targetSize;
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  // Picks the smallest power of two that covers both inputs, within zstd's bounds: 3,000,000 +
  // 2,000,000 bytes gives 23, since 2^22 is 4,194,304 and 2^23 is 8,388,608. A larger reach than
  // the upper bound allows yields that bound.
  int log = bounds.lowerBound;
  while (log < bounds.upperBound && (std::uint64_t{1} << log) < reach) ++log;
  return log;
}

std::string make(const std::string& source, const std::string& target, int level,
                 std::string& patch) {
  patch.clear();
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx(ZSTD_createCCtx());
  if (!cctx) return "cannot start zstd";
  const int window = windowLog(source.size(), target.size());
  for (auto [parameter, value] :
       {std::pair{ZSTD_c_compressionLevel, level}, std::pair{ZSTD_c_windowLog, window},
        std::pair{ZSTD_c_enableLongDistanceMatching, 1}, std::pair{ZSTD_c_checksumFlag, 1},
        std::pair{ZSTD_c_contentSizeFlag, 1}}) {
    std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), parameter, value);
    if (ZSTD_isError(rc)) return "zstd refuses a parameter: " + errorText(rc);
  }
  // zstd keeps only a reference to the prefix and uses it for the next frame alone, so source must
  // stay unchanged until ZSTD_compress2 returns.
  std::size_t rc = ZSTD_CCtx_refPrefix(cctx.get(), source.data(), source.size());
  if (ZSTD_isError(rc)) return "zstd refuses the source: " + errorText(rc);
  // Worst-case room for one-pass compression; the string is cut to the real length afterwards.
  patch.resize(ZSTD_compressBound(target.size()));
  rc = ZSTD_compress2(cctx.get(), patch.data(), patch.size(), target.data(), target.size());
  if (ZSTD_isError(rc)) {
    patch.clear();
    return "zstd cannot make the patch: " + errorText(rc);
  }
  patch.resize(rc);
  return "";
}

std::string apply(const std::string& source, const std::string& patch, std::uint64_t size,
                  std::string& target) {
  target.clear();
  const unsigned long long declared = ZSTD_getFrameContentSize(patch.data(), patch.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return "not a zstd frame";
  // A frame that declares no size passes here, and the decoded count below decides; applyInto
  // refuses such a frame.
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != size)
    return "the patch makes " + std::to_string(declared) + " bytes, not " + std::to_string(size);
  std::unique_ptr<ZSTD_DCtx, FreeDCtx> dctx(ZSTD_createDCtx());
  if (!dctx) return "cannot start zstd";
  std::size_t rc =
      ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, windowLog(source.size(), size));
  if (!ZSTD_isError(rc)) rc = ZSTD_DCtx_refPrefix(dctx.get(), source.data(), source.size());
  if (ZSTD_isError(rc)) return "zstd refuses the source: " + errorText(rc);
  // One byte of room beyond size shows a patch that makes more.
  target.resize(static_cast<std::size_t>(size) + 1);
  rc = ZSTD_decompressDCtx(dctx.get(), target.data(), target.size(), patch.data(), patch.size());
  if (ZSTD_isError(rc)) {
    target.clear();
    return "the patch does not apply: " + errorText(rc);
  }
  // With size 100 the buffer holds 101 bytes: a frame of 101 decodes and is caught here, a longer
  // one already failed in zstd for lack of room.
  if (rc != size) {
    target.clear();
    return "the patch makes " + std::to_string(rc) + " bytes, not " + std::to_string(size);
  }
  target.resize(rc);
  return "";
}

std::string applyInto(const char* source, std::size_t sourceSize, const char* patch,
                      std::size_t patchSize, char* target, std::size_t size) {
  const unsigned long long declared = ZSTD_getFrameContentSize(patch, patchSize);
  if (declared == ZSTD_CONTENTSIZE_ERROR) return "not a zstd frame";
  if (declared != size)
    return declared == ZSTD_CONTENTSIZE_UNKNOWN ? std::string("the patch does not declare its size")
                                                : "the patch makes " + std::to_string(declared) +
                                                      " bytes, not " + std::to_string(size);
  std::unique_ptr<ZSTD_DCtx, FreeDCtx> dctx(ZSTD_createDCtx());
  if (!dctx) return "cannot start zstd";
  std::size_t rc =
      ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, windowLog(sourceSize, size));
  // Gives zstd a valid address when the source or the target is empty and the caller's pointer may
  // be null.
  char none = 0;
  if (!ZSTD_isError(rc))
    rc = ZSTD_DCtx_refPrefix(dctx.get(), sourceSize ? source : &none, sourceSize);
  if (ZSTD_isError(rc)) return "zstd refuses the source: " + errorText(rc);
  // The capacity is exactly size, so decoding cannot write past the caller's buffer.
  rc = ZSTD_decompressDCtx(dctx.get(), size ? target : &none, size, patch, patchSize);
  if (ZSTD_isError(rc)) return "the patch does not apply: " + errorText(rc);
  if (rc != size)
    return "the patch makes " + std::to_string(rc) + " bytes, not " + std::to_string(size);
  return "";
}

}  // namespace zstd_patch
