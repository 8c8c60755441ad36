#pragma once

#include <cstdint>

// Bounds on what one unpack may write. Whatever an archive declares, an
// unpack stops with a Limit result before it writes past these.
struct UnpackLimits {
  // The default of the launcher's facades: 8 GiB, far above any runtime or
  // package the launcher installs, and below what fills a player's disk
  // with a small bomb unnoticed.
  static constexpr std::uint64_t kDefaultMaxOutput = 8ull << 30;

  // ZIP: the most an archive may write in all, checked against the sum of
  // its entries' declared sizes before anything is written. LZMA: the most
  // the output may hold, whether the header gives a size or not.
  std::uint64_t maxOutput = kDefaultMaxOutput;
};
