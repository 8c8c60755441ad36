/*
 * Passes an accepted manifest and its signature to a later process through a file and an
 * environment mark holding that file's path. The writer puts down a format line, the address, then
 * body and signature as length-prefixed blocks; the reader walks the same order, so both sides
 * must change together. The mark is set once the file is in place, and it is taken before the file
 * is opened, so one offer serves at most one take in a process.
 */
#include "config/ManifestHandover.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "osx/FileManager.h"
#include "osx/FileSystem.h"
#include "osx/ProcessInfo.h"
#include "osx/ProcessMark.h"

namespace ManifestHandover {

const char* const kMarkName = "FERNWATCH_HANDED_MANIFEST";

namespace {

const char* const kFileName = "handedManifest.txt";
const char* const kFirstLine = "fernwatch-handed-manifest 1";

// Reads a length line and then that many bytes.
bool readBlock(std::istream& in, std::string& out) {
  std::string line;
  // Nine digits at most keep the length at or below 999999999, so std::stoul cannot overflow; "",
  // "-1" and "12a" are refused.
  if (!std::getline(in, line) || line.empty() || line.size() > 9) return false;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
  }
  std::size_t length = std::stoul(line);
  out.assign(length, '\0');
  return length == 0 ||
         static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(length)));
}

bool isRecent(const std::string& path) {
  osx::FileAttributes attributes;
  if (!osx::FileManager::defaultManager().attributesOfItemAtPath(path, attributes)) return false;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // A time stamp in the future gives a negative age and is refused, as is one more than 900
  // seconds old.
  long long age = nowNs - attributes.modificationNs;
  return attributes.isRegularFile && age >= 0 && age <= kMaxAgeSeconds * 1000000000LL;
}

}  // namespace

bool offer(const std::string& dataFolder, const std::string& url, const std::string& body,
           const std::string& signature) {
  const std::string path = dataFolder + "/" + kFileName;
  std::ostringstream out;
  // No line break follows a block's bytes: the body "abc" becomes "3", a line break and "abc",
  // directly followed by the signature's length.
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
          std::string& signature) {
  const std::string path = dataFolder + "/" + kFileName;
  osx::FileManager& files = osx::FileManager::defaultManager();
  if (osx::takeProcessMark(kMarkName) != path) {
    // Not started by an updater that handed a manifest on: whatever an
    // earlier run left there is of no use.
    if (files.fileExistsAtPath(path)) files.removeItemAtPath(path);
    return false;
  }
  // Asked before the file is removed below, since its time stamp goes with it.
  bool recent = isRecent(path);
  std::ifstream in(path, std::ios::binary);
  std::string first;
  std::string named;
  // Bytes left over after the signature block also make the file unusable, hence the peek for its
  // end.
  bool read = in && std::getline(in, first) && first == kFirstLine && std::getline(in, named) &&
              readBlock(in, body) && readBlock(in, signature) &&
              in.peek() == std::ifstream::traits_type::eof();
  in.close();
  files.removeItemAtPath(path);
  if (read && recent && named == url) return true;
  // readBlock may have filled one or both by now, and a refused document must not reach the
  // caller.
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
