#include "entry/DigestCache.h"

#include <chrono>
#include <cstdint>
#include <sstream>
#include <utility>

#include "files/File.h"
#include "files/RecordText.h"
#include "files/RejectedRecord.h"
#include "osx/FileSystem.h"
#include "osx/ProcessInfo.h"

namespace {

const char* const kFirstLine = "fernwatch digest cache 1";
const size_t kMaxEntries = 32;
const int64_t kSecondNs = 1000000000;
const size_t kMaxPath = 4096;
// A full cache file: the first line and kMaxEntries lines of at most six
// numbers of 21 characters, a digest and a path.
const size_t kMaxFile = 64 + kMaxEntries * (6 * 22 + 41 + kMaxPath + 1);

bool lowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A path a cache entry may name: absolute, without control characters. The
// path is only compared with the paths asked about, never opened.
bool plainPath(const std::string& path) {
  return !path.empty() && path[0] == '/' && recordtext::plainText(path, kMaxPath);
}

// Splits line at single spaces into n fields, the last taking the rest.
bool splitFields(const std::string& line, size_t n, std::vector<std::string>& fields) {
  fields.clear();
  size_t start = 0;
  while (fields.size() + 1 < n) {
    size_t space = line.find(' ', start);
    if (space == std::string::npos) return false;
    fields.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  fields.push_back(line.substr(start));
  return true;
}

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

DigestCache::DigestCache(const std::string& path, Hasher hash, LogFile* log)
    : mPath(path), mHash(std::move(hash)), mLog(log) {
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
  if (old && digest.size() == 40 && lowerHex(digest) && plainPath(path)) {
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
  options.temporarySuffix = ".";
  options.temporarySuffix += std::to_string(osx::ProcessInfo::processIdentifier());
  options.temporarySuffix += ".tmp";
  options.durable = false;
  if (!osx::FileSystem::current().writeAtomically(mPath, out.str(), options).ok()) return false;
  mChanged = false;
  return true;
}

void DigestCache::read() {
  if (mPath.empty()) return;
  recordtext::Reading reading = recordtext::read(mPath, kMaxFile);
  if (reading.state == recordtext::Reading::Absent) return;
  if (reading.state == recordtext::Reading::Read && parse(reading.content)) return;
  mEntries.clear();
  rejectedrecord::reject(mPath, reading.fault.empty() ? "not a digest cache" : reading.fault, mLog);
}

// The first line, then at most kMaxEntries lines "<40 hex digits> <device>
// <file number> <size> <modification ns> <status change ns> <path>", each
// path once.
bool DigestCache::parse(const std::string& text) {
  std::vector<std::string> lines;
  if (!recordtext::lines(text, kMaxEntries + 1, lines) || lines.empty() || lines[0] != kFirstLine) {
    return false;
  }
  std::vector<std::string> fields;
  for (size_t i = 1; i < lines.size(); ++i) {
    Entry e;
    osx::FileAttributes& a = e.attributes;
    if (!splitFields(lines[i], 7, fields)) return false;
    e.digest = fields[0];
    e.path = fields[6];
    if (e.digest.size() != 40 || !lowerHex(e.digest) || !plainPath(e.path) || find(e.path) ||
        !recordtext::decimal(fields[1], UINT64_MAX, a.device) ||
        !recordtext::decimal(fields[2], UINT64_MAX, a.fileNumber) ||
        !recordtext::decimal(fields[3], INT64_MAX, a.size) ||
        !recordtext::signedDecimal(fields[4], INT64_MAX, a.modificationNs) ||
        !recordtext::signedDecimal(fields[5], INT64_MAX, a.statusChangeNs)) {
      return false;
    }
    a.isRegularFile = true;
    mEntries.push_back(std::move(e));
  }
  return true;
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
