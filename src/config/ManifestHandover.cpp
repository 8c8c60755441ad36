#include "config/ManifestHandover.h"

#include <chrono>
#include <cstdint>
#include <sstream>

#include "files/RecordText.h"
#include "files/RejectedRecord.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"
#include "osx/ProcessInfo.h"
#include "osx/ProcessMark.h"

namespace ManifestHandover {

const char* const kMarkName = "FERNWATCH_HANDED_MANIFEST";

namespace {

const char* const kFirstLine = "fernwatch-handed-manifest 1";
// As large as a manifest may be downloaded, and a signature file.
const std::size_t kMaxBody = 1024 * 1024;
const std::size_t kMaxSignature = 64 * 1024;
const std::size_t kMaxUrl = 8192;
const std::size_t kMaxFile = 64 + kMaxUrl + kMaxBody + kMaxSignature + 32;

// A line ending at the next '\n' from at; false when there is none.
bool takeLine(const std::string& text, std::size_t& at, std::string& line) {
  std::size_t newline = text.find('\n', at);
  if (newline == std::string::npos) return false;
  line = text.substr(at, newline - at);
  at = newline + 1;
  return true;
}

// A length line (a decimal number up to limit) and then that many bytes.
bool takeBlock(const std::string& text, std::size_t& at, std::size_t limit, std::string& out) {
  std::string line;
  std::uint64_t length = 0;
  if (!takeLine(text, at, line) || !recordtext::decimal(line, limit, length) ||
      length > text.size() - at) {
    return false;
  }
  out = text.substr(at, length);
  at += length;
  return true;
}

// The file offer() writes: the first line, the address, the document and
// the signature, nothing after.
bool parse(const std::string& text, std::string& url, std::string& body, std::string& signature) {
  std::size_t at = 0;
  std::string first;
  return takeLine(text, at, first) && first == kFirstLine && takeLine(text, at, url) &&
         recordtext::plainText(url, kMaxUrl) && takeBlock(text, at, kMaxBody, body) &&
         takeBlock(text, at, kMaxSignature, signature) && at == text.size();
}

bool isRecent(const osx::FsInfo& info) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  long long age = nowNs - info.modificationNs;
  return age >= 0 && age <= kMaxAgeSeconds * 1000000000LL;
}

}  // namespace

bool offer(const std::string& dataFolder, const std::string& url, const std::string& body,
           const std::string& signature) {
  const std::string path = installpaths::handedManifest(dataFolder);
  std::ostringstream out;
  out << kFirstLine << '\n' << url << '\n' << body.size() << '\n' << body;
  out << signature.size() << '\n' << signature;
  // No fsync: the mark that names the file lives only as long as the
  // processes do.
  osx::FsAtomicWriteOptions options;
  options.temporarySuffix = ".tmp";
  options.durable = false;
  if (!osx::FileSystem::current().writeAtomically(path, out.str(), options).ok()) return false;
  osx::setProcessMark(kMarkName, path);
  return true;
}

bool take(const std::string& dataFolder, const std::string& url, std::string& body,
          std::string& signature, LogFile* log) {
  body.clear();
  signature.clear();
  const std::string path = installpaths::handedManifest(dataFolder);
  // The mark is only compared with the name this program chose: whatever it
  // names is never opened or removed.
  if (osx::takeProcessMark(kMarkName) != path) {
    // Not started by an updater that handed a manifest on: whatever an
    // earlier run left there is of no use.
    rejectedrecord::remove(path, log);
    return false;
  }
  recordtext::Reading reading = recordtext::read(path, kMaxFile);
  if (reading.state == recordtext::Reading::Absent) return false;
  std::string named;
  if (reading.state == recordtext::Reading::Unfit ||
      !parse(reading.content, named, body, signature)) {
    rejectedrecord::reject(path, reading.fault.empty() ? "not a handed-on manifest" : reading.fault,
                           log);
    body.clear();
    signature.clear();
    return false;
  }
  rejectedrecord::remove(path, log);
  if (isRecent(reading.info) && named == url) return true;
  body.clear();
  signature.clear();
  return false;
}

bool offered() {
  bool found = false;
  osx::ProcessInfo::environmentValue(kMarkName, found);
  return found;
}

}  // namespace ManifestHandover
