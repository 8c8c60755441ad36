#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One item of a swap: the item's final place, the verified new item staged
// beside it (empty: the item is only removed) and the name the old item is
// set aside under until the swap is complete. Absolute paths on one file
// system.
struct SwapItem {
  std::string finalPath;
  std::string stagedPath;
  std::string asidePath;
  std::uint64_t newId = 0;  // the staged item's file identity, set by Swap
};

// The record of a swap in progress, kept as a small text file:
//
//   fernwatch-swap 1
//   step <renames done>
//   item\t<final>\t<staged>\t<aside>\t<new id>     (one line per item)
//
// written whole each time through a temporary file, fsync and rename, so a
// reader finds the previous or the next record, never a mix. A value.
struct SwapJournal {
  std::vector<SwapItem> items;
  int step = 0;

  // errno of the failed call, 0 on success; EINVAL for a path with a tab
  // or a line end. durable: with fsync (the record before the first step
  // must be; later step records are informative).
  int write(const std::string& path, bool durable = true) const;
  // False when there is no journal or it cannot be read or understood.
  bool read(const std::string& path);
};
