#pragma once

#include <lzma/Types.h>

#include <string>

#include "files/UnpackResult.h"

// The results of an LZMA unpack (whole file or streamed) as UnpackResult
// values, with the causes the launcher's facade logs. Pure functions, any
// thread.
namespace lzmaresult {

// A failing SDK result code: Read, Write, Limit (SZ_ERROR_MEM,
// SZ_ERROR_OUTPUT_EOF) or Format, with "Data error", "Can not read input
// file", "Can not write output file", "Can not allocate memory" or the
// code as a number.
UnpackResult failure(SRes code, const std::string& path);
// "Unable to open: <path>" (Open).
UnpackResult unableToOpen(const std::string& path);
// "Unpacked size over the limit of <maxOutput> bytes" (Limit).
UnpackResult overLimit(unsigned long long maxOutput, const std::string& path);
// "LZMA dictionary too large: <dictionary> bytes" (Limit).
UnpackResult dictionaryTooLarge(unsigned long long dictionary, const std::string& path);

}  // namespace lzmaresult
