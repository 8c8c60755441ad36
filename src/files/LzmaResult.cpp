/*
 * Turns failing SDK codes and refused bounds into UnpackResult values that carry a phase, a cause
 * text and the path concerned. A code passes through two separate switches, one for the phase and
 * one for the text, so a new code may need a case in both. The other builders fix the phase
 * themselves and format the path or number into the text.
 */
#include "files/LzmaResult.h"

#include "files/LzmaUnpacker.h"

namespace lzmaresult {
namespace {

using Phase = UnpackResult::Phase;

std::string messageFor(SRes code) {
  switch (code) {
    case SZ_OK:
      return "Unpack successful";
    case SZ_ERROR_DATA:
      return kDataErrorMessage;
    case SZ_ERROR_MEM:
      return kCantAllocateMessage;
    case SZ_ERROR_READ:
      return kCantReadMessage;
    case SZ_ERROR_WRITE:
      return kCantWriteMessage;
    default:
      // SZ_ERROR_UNSUPPORTED, which is 4 in the SDK, gives the text "4".
      return std::to_string(code);
  }
}

Phase phaseFor(SRes code) {
  switch (code) {
    case SZ_ERROR_READ:
      return Phase::Read;
    case SZ_ERROR_WRITE:
      return Phase::Write;
    case SZ_ERROR_MEM:
    case SZ_ERROR_OUTPUT_EOF:
      return Phase::Limit;
    // SZ_OK would land here too, so callers pass failing codes only.
    default:
      return Phase::Format;
  }
}

}  // namespace

UnpackResult failure(SRes code, const std::string& path) {
  return UnpackResult::failure(phaseFor(code), messageFor(code), path);
}

UnpackResult unableToOpen(const std::string& path) {
  return UnpackResult::failure(Phase::Open, "Unable to open: " + path, path);
}

UnpackResult overLimit(unsigned long long maxOutput, const std::string& path) {
  return UnpackResult::failure(
      Phase::Limit, "Unpacked size over the limit of " + std::to_string(maxOutput) + " bytes",
      path);
}

UnpackResult dictionaryTooLarge(unsigned long long dictionary, const std::string& path) {
  return UnpackResult::failure(
      Phase::Limit, "LZMA dictionary too large: " + std::to_string(dictionary) + " bytes", path);
}

}  // namespace lzmaresult
