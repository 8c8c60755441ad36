// Chooses the block compression for this processor.
#include "files/SHA1Transform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sha1transform {

// Each query returns 0 when the processor lacks that leaf, which counts as unsupported.
bool acceleratedSupported() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  // Saved now because the next query overwrites ecx.
  const bool ssse3 = ecx & bit_SSSE3, sse41 = ecx & bit_SSE4_1;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && (ebx & bit_SHA);
#else
  return false;
#endif
}

BlockFunction best() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const BlockFunction chosen = acceleratedSupported() ? accelerated : portable;
  return chosen;
}

}  // namespace sha1transform
