#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One item of a swap: the item's final place, the verified new item staged
// beside it (empty: the item is only removed) and the name the old item is
// set aside under until the swap is complete. Absolute paths on one file
// system; the installs name them with install/Staging.
struct SwapItem {
  std::string finalPath;
  std::string stagedPath;
  std::string asidePath;
  std::uint64_t newId = 0;   // the staged item's file identity, set by Swap
  std::uint64_t oldId = 0;   // the installed item's before the swap (0: none), set by Swap
  std::uint64_t device = 0;  // the file system holding them, set by Swap (0: not recorded)
  // Replaced file by file (a folder on a file system that cannot exchange,
  // install/FolderSwap), set by Swap before the item's first step.
  bool byFiles = false;
  // With byFiles: the installed entries the new tree does not have are
  // removed, so the staged tree no longer names the whole new tree.
  bool pruned = false;
  // With byFiles: the relative names put in place before the others, in
  // this order (the bundle's programs and descriptions).
  std::vector<std::string> first = {};
};

// The record of a swap in progress, kept as a small text file:
//
//   fernwatch-swap 2
//   step <items done>
//   item\t<final>\t<staged>\t<aside>\t<new id>\t<old id>\t<device>   (one line per item)
//
// written whole each time through a temporary file, fsync and rename, so a
// reader finds the previous or the next record, never a mix. A swap with an
// item replaced file by file writes the third format, "fernwatch-swap 3":
// such an item's line is
//
//   files\t<final>\t<staged>\t<aside>\t<new id>\t<old id>\t<device>\t<state>
//
// (state "placing" or "pruned"), followed by one line "first\t<relative
// name>" for each of its first names, in order; the other items' lines are
// as in the second format. A swap without one writes the second format, as
// before. The first format ("fernwatch-swap 1", items without the old id and
// the device) is still read: its items have oldId and device 0 and version
// 1. A value.
struct SwapJournal {
  std::vector<SwapItem> items;
  int step = 0;
  int version = 2;  // as read; write() picks the format from the items

  // The largest journal, number of items, path and first names of an item
  // that read() accepts.
  static constexpr std::size_t kMaxBytes = 64 * 1024;
  static constexpr std::size_t kMaxItems = 64;
  static constexpr std::size_t kMaxPath = 4096;
  static constexpr std::size_t kMaxFirst = 16;

  // errno of the failed call, 0 on success; EINVAL for a path with a tab,
  // a line end or another control character. durable: with fsync (the
  // record before the first step must be; later step records are
  // informative).
  int write(const std::string& path, bool durable = true) const;
  // Reads the journal at path, accepting only what write() makes: the
  // header, a step line with a number from 0 to the number of items, and
  // at least one item line with exactly its fields (absolute paths without
  // control characters, the final and aside ones never empty; identities in
  // plain decimal that parse whole, the new one 0 exactly when nothing is
  // staged; in the third format, a files line with something staged, its
  // state, and after it at most kMaxFirst first names, each a clean
  // relative name, files/RecordText), each line ended. Answers an empty text on success, otherwise
  // why it was refused (and the members are unspecified).
  std::string read(const std::string& path);
};
