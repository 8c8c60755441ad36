#include "entry/DigestCache.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include "files/File.h"
#include "osx/FileSystem.h"
#include "osx/ProcessInfo.h"

namespace {

const char* const kFirstLine = "fernwatch digest cache 1";
const size_t kMaxEntries = 32;
const int64_t kSecondNs = 1000000000;

osx::FileManager& fileManager() { return osx::FileManager::defaultManager(); }

bool sameVersion(const osx::FileAttributes& a, const osx::FileAttributes& b) {
  return a.device == b.device && a.fileNumber == b.fileNumber && a.size == b.size &&
         a.modificationNs == b.modificationNs && a.statusChangeNs == b.statusChangeNs;
}

// How long after a file's last change a later change might still carry the
// same time stamps: whole-second stamps tell nothing finer than two seconds
// (some file systems round to two), stamps with fractions are at worst the
// system's coarse clock (a few milliseconds).
int64_t resolutionNs(const osx::FileAttributes& a) {
  bool wholeSeconds = a.modificationNs % kSecondNs == 0 || a.statusChangeNs % kSecondNs == 0;
  return wholeSeconds ? 2 * kSecondNs : 20000000;
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

DigestCache::DigestCache(const std::string& path, Hasher hash)
    : mPath(path), mHash(std::move(hash)) {
  if (!mHash) mHash = [](File& file) { return file.getSHA1(); };
  read();
}

std::string DigestCache::digestOf(File& file) {
  const std::string& path = file.getPath();
  osx::FileAttributes before;
  if (!fileManager().attributesOfItemAtPath(path, before) || !before.isRegularFile) {
    return mHash(file);
  }
  const Entry* entry = find(path);
  if (entry && sameVersion(entry->attributes, before)) return entry->digest;
  // Kept with the version seen before hashing: a change while hashing, or
  // later, gives the file other numbers or times (the file's last change lies
  // further back than the stamps' resolution), so the entry no longer fits.
  int64_t started = nowNs();
  std::string digest = mHash(file);
  int64_t settled = started - resolutionNs(before);
  bool old = before.modificationNs < settled && before.statusChangeNs < settled;
  if (!old && mTrustFresh) {
    osx::FileAttributes after;
    old = fileManager().attributesOfItemAtPath(path, after) && sameVersion(before, after);
  }
  bool plainPath = path.rfind('/', 0) == 0 && path.find('\n') == std::string::npos;
  if (old && digest.size() == 40 && plainPath) {
    keep(path, digest, before);
  }
  return digest;
}

bool DigestCache::save() {
  if (!mChanged || mPath.empty()) return true;
  std::ostringstream out;
  out << kFirstLine << "\n";
  for (const Entry& e : mEntries) {
    const osx::FileAttributes& a = e.attributes;
    out << e.digest << " " << a.device << " " << a.fileNumber << " " << a.size << " "
        << a.modificationNs << " " << a.statusChangeNs << " " << e.path << "\n";
  }
  // A cache needs no fsync: one lost to a power cut is only hashed again.
  osx::FsAtomicWriteOptions options;
  options.temporarySuffix = "." + std::to_string(osx::ProcessInfo::processIdentifier()) + ".tmp";
  options.durable = false;
  if (!osx::FileSystem::current().writeAtomically(mPath, out.str(), options).ok()) return false;
  mChanged = false;
  return true;
}

void DigestCache::read() {
  if (mPath.empty()) return;
  std::ifstream in(mPath, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return;
  while (std::getline(in, line) && mEntries.size() < kMaxEntries) {
    std::istringstream fields(line);
    Entry e;
    osx::FileAttributes& a = e.attributes;
    fields >> e.digest >> a.device >> a.fileNumber >> a.size >> a.modificationNs >>
        a.statusChangeNs;
    if (!fields || fields.get() != ' ' || !std::getline(fields, e.path)) continue;
    if (e.digest.size() != 40 || e.path.empty() || find(e.path)) continue;
    a.isRegularFile = true;
    mEntries.push_back(std::move(e));
  }
}

void DigestCache::keep(const std::string& path, const std::string& digest,
                       const osx::FileAttributes& attributes) {
  for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
    if (it->path == path) {
      mEntries.erase(it);
      break;
    }
  }
  mEntries.insert(mEntries.begin(), Entry{path, digest, attributes});
  if (mEntries.size() > kMaxEntries) mEntries.resize(kMaxEntries);
  mChanged = true;
}

const DigestCache::Entry* DigestCache::find(const std::string& path) const {
  for (const Entry& e : mEntries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}
