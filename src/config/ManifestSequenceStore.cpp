#include "config/ManifestSequenceStore.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "osx/FileManager.h"

ManifestSequenceStore::ManifestSequenceStore(const std::string& folder)
    : mPath(folder + "/manifestSequence.txt") {}

uint64_t ManifestSequenceStore::highest() const {
  std::ifstream in(mPath, std::ios::binary);
  if (!in) return 0;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

bool ManifestSequenceStore::raiseTo(uint64_t sequence) const {
  if (sequence <= highest()) return true;
  const std::string tmp = mPath + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << sequence << "\n";
    out.close();
    if (!out) {
      osx::FileManager::defaultManager().removeItemAtPath(tmp);
      return false;
    }
  }
  if (osx::FileManager::defaultManager().replaceItemAtPath(mPath, tmp)) return true;
  osx::FileManager::defaultManager().removeItemAtPath(tmp);
  return false;
}
