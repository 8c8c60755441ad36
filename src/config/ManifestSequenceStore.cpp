#include "config/ManifestSequenceStore.h"

#include <charconv>
#include <utility>

#include "files/RecordText.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

namespace {

const char* const kRecordFirstLine = "fernwatch-accepted-manifest 1";
// Above what a launcher accepts from the network (1 MiB manifest, 4 KiB
// signature), so that a larger file is refused unread.
const std::size_t kRecordLimit = 1024 * 1024 + 4096 + 64;

using Reading = ManifestSequenceStore::Reading;

// The whole of path when it is a plain file of at most limit bytes;
// Absent when nothing is there, Unreadable for anything else (a larger
// file, a link, a folder, a pipe that would never end the read).
Reading readSmallFile(const std::string& path, std::size_t limit, std::string& text) {
  recordtext::Reading reading = recordtext::read(path, limit);
  text = std::move(reading.content);
  if (reading.state == recordtext::Reading::Absent) return Reading::Absent;
  return reading.state == recordtext::Reading::Read ? Reading::Read : Reading::Unreadable;
}

// A decimal number and an optional line break, nothing else.
Reading readNumberFile(const std::string& path, uint64_t& sequence) {
  sequence = 0;
  std::string text;
  Reading reading = readSmallFile(path, 64, text);
  if (reading != Reading::Read) return reading;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return Reading::Unreadable;
  sequence = value;
  return Reading::Read;
}

// A length line (decimal digits) and then that many bytes from text at at.
bool takeBlock(const std::string& text, std::size_t& at, std::string& out) {
  std::size_t lineEnd = text.find('\n', at);
  if (lineEnd == std::string::npos || lineEnd == at || lineEnd - at > 9) return false;
  if (text[at] == '0' && lineEnd - at > 1) return false;  // one spelling of each length
  std::size_t length = 0;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + lineEnd, length);
  if (error != std::errc() || end != text.data() + lineEnd) return false;
  at = lineEnd + 1;
  if (text.size() - at < length) return false;
  out = text.substr(at, length);
  at += length;
  return true;
}

std::string recordText(const std::string& body, const std::string& signature) {
  return std::string(kRecordFirstLine) + "\n" + std::to_string(body.size()) + "\n" + body +
         std::to_string(signature.size()) + "\n" + signature;
}

// Durable: a record lost to a power cut would let an older release back.
bool writeDurably(const std::string& path, const std::string& content) {
  osx::FsAtomicWriteOptions options;
  options.temporarySuffix = ".tmp";
  return osx::FileSystem::current().writeAtomically(path, content, options).ok();
}

}  // namespace

ManifestSequenceStore::ManifestSequenceStore(const std::string& folder,
                                             const std::string& bundleContents)
    : mPath(installpaths::manifestSequence(folder)),
      mRecordPath(installpaths::acceptedManifest(folder)),
      mBundlePath(bundleContents.empty() ? ""
                                         : installpaths::bundleReleaseSequence(bundleContents)) {}

uint64_t ManifestSequenceStore::highest() const {
  uint64_t value = 0;
  readNumber(value);
  return value;
}

Reading ManifestSequenceStore::readNumber(uint64_t& sequence) const {
  return readNumberFile(mPath, sequence);
}

Reading ManifestSequenceStore::readBundleSequence(uint64_t& sequence) const {
  sequence = 0;
  if (mBundlePath.empty()) return Reading::Absent;
  return readNumberFile(mBundlePath, sequence);
}

Reading ManifestSequenceStore::readRecord(std::string& body, std::string& signature) const {
  std::string text;
  Reading reading = readSmallFile(mRecordPath, kRecordLimit, text);
  if (reading != Reading::Read) return reading;
  const std::string first = std::string(kRecordFirstLine) + "\n";
  std::size_t at = first.size();
  std::string readBody, readSignature;
  if (text.compare(0, first.size(), first) != 0 || !takeBlock(text, at, readBody) ||
      !takeBlock(text, at, readSignature) || at != text.size())
    return Reading::Unreadable;
  body = std::move(readBody);
  signature = std::move(readSignature);
  return Reading::Read;
}

bool ManifestSequenceStore::raiseTo(uint64_t sequence) const {
  if (sequence <= highest()) return true;
  return writeDurably(mPath, std::to_string(sequence) + "\n");
}

bool ManifestSequenceStore::keep(uint64_t sequence, const std::string& body,
                                 const std::string& signature) const {
  std::string storedBody, storedSignature;
  bool ok = true;
  if (readRecord(storedBody, storedSignature) != Reading::Read || storedBody != body ||
      storedSignature != signature)
    ok = writeDurably(mRecordPath, recordText(body, signature));
  uint64_t number = 0;
  if (ok && (readNumber(number) != Reading::Read || number != sequence))
    ok = writeDurably(mPath, std::to_string(sequence) + "\n");
  return ok;
}
