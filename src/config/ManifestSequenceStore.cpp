/*
 * Keeps one decimal number in a file and lets it grow but not shrink through raiseTo(), which
 * reads the file afresh on each call instead of caching the number.
 */
#include "config/ManifestSequenceStore.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "osx/FileSystem.h"

ManifestSequenceStore::ManifestSequenceStore(const std::string& folder)
    : mPath(folder + "/manifestSequence.txt") {}

uint64_t ManifestSequenceStore::highest() const {
  std::ifstream in(mPath, std::ios::binary);
  if (!in) return 0;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12" and a line break give 12, while "12x" and an empty
  // file give 0.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

bool ManifestSequenceStore::raiseTo(uint64_t sequence) const {
  // An equal number counts as success without a write.
  if (sequence <= highest()) return true;
  // Durable: a number lost to a power cut would let an older release back.
  osx::FsAtomicWriteOptions options;
  options.temporarySuffix = ".tmp";
  return osx::FileSystem::current()
      .writeAtomically(mPath, std::to_string(sequence) + "\n", options)
      .ok();
}
