#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/DiskSpace.h"

namespace download {

// The room one download needs: the rest of its file beside its partial (the
// whole size less the bytes a kept partial already holds; nothing when the
// size is unknown), and what its install will unpack, where it unpacks
// (an estimate the planner gives; see CheckConfigurationTask), plus
// diskspace::kMargin per file system. Plain data; any thread.
struct DownloadSpace {
  std::string partialPath;
  std::uint64_t fileBytes = 0;
  std::optional<diskspace::Need> unpacked;

  // "" when there is room, otherwise the "Not enough disk space: ..."
  // sentence (diskspace::shortage).
  std::string shortage() const;
  // The sentence after a write found the disk full, the partial removed:
  // the needs against what is free now, named even when the numbers would
  // now pass (something else took the space meanwhile).
  std::string afterFull() const;
};

}  // namespace download
