/*
 * Checks items by looking at their files and answers with the first problem met. The cheap facts
 * (there, plain file, size) come before the digests, which need the whole file read. For a
 * runtime, recordSizes writes one line per file after installation, and recordedSizes later
 * compares the disk with those lines, so both must agree on the line format: size, tab, path
 * relative to the home. Links are not followed, so a link in place of an expected file is refused.
 */
#include "install/ItemChecks.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "files/File.h"
#include "files/SHA1.h"
#include "files/SHA256.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

namespace itemchecks {
namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

InstallResult refused(const std::string& cause, const std::string& path) {
  return InstallResult::failed(InstallResult::Phase::Verify, cause, path);
}

// Adds lines such as "120\tlib/a.jar" to out, going down into folders. rel is the path below root
// reached so far, empty at the top, so that the record holds no absolute paths.
void collectSizes(const std::string& root, const std::string& rel, std::string& out) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  osx::FsListing listing = fs().list(dir);
  for (const auto& name : listing.names) {
    std::string child = rel.empty() ? name : rel + "/" + name;
    // sizeRecord("") is "/.installed-sizes", whose last component is the name wanted. Comparing
    // only the start also leaves out the temporary file with ".new" added. Below the top level
    // such names are recorded like others.
    if (rel.empty() && name.rfind(installpaths::nameOf(installpaths::sizeRecord("")), 0) == 0) {
      continue;  // the record itself
    }
    osx::FsInfo info = fs().linkStatus(root + "/" + child);
    if (info.type == osx::FsInfo::Directory) collectSizes(root, child, out);
    // A name with a newline would break the record into false lines, so that file is left out and
    // never checked.
    if (info.type == osx::FsInfo::Regular && child.find('\n') == std::string::npos) {
      out += std::to_string(info.size) + "\t" + child + "\n";
    }
  }
}

// The digests computed here are lower-case hex, so an expected one is lowered before it is
// compared.
std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The SHA-1 and SHA-256 (lower-case hex) of the file at path, read once;
// false when it cannot be read to its end.
bool digests(const std::string& path, std::string& sha1, std::string& sha256) {
  osx::FsHandle file = fs().open(path, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!file.ok()) return false;
  SHA1 one;
  SHA256 two;
  std::vector<char> buffer(1 << 16);
  osx::FsSize got;
  // The loop ends at the end of the file or on an error; got outlives it so that the two can be
  // told apart below. The digests are handed out only after a complete read.
  while ((got = fs().read(file.fd, buffer.data(), buffer.size())).ok() && got.size > 0) {
    one.update(std::string(buffer.data(), got.size));
    two.update(buffer.data(), got.size);
  }
  fs().close(file.fd);
  if (!got.ok()) return false;
  sha1 = one.final();
  sha256 = two.final();
  return true;
}

}  // namespace

InstallResult runtime(const std::string& home, const std::string& libraryPath) {
  std::string library = home + "/" + libraryPath;
  osx::FsInfo info = fs().linkStatus(library);
  if (!info.ok())
    return refused("no launch library (" + filetree::errorText(info.error) + ")", library);
  if (info.type != osx::FsInfo::Regular) return refused("launch library is not a file", library);
  if (info.size <= 0) return refused("launch library is empty", library);
  return InstallResult::done();
}

InstallResult jar(const std::string& path, std::int64_t expectedSize,
                  const std::string& expectedDigest, const std::string& expectedSha256) {
  osx::FsInfo info = fs().linkStatus(path);
  if (!info.ok()) return refused("no jar (" + filetree::errorText(info.error) + ")", path);
  if (info.type != osx::FsInfo::Regular) return refused("jar is not a file", path);
  if (info.size <= 0) return refused("jar is empty", path);
  // An expectedSize of 0 never passes, because an empty jar has been refused by now.
  if (expectedSize >= 0 && info.size != expectedSize) {
    return refused(
        "jar has " + std::to_string(info.size) + " bytes, expected " + std::to_string(expectedSize),
        path);
  }
  // Without an expected digest the file's content is not read at all.
  if (expectedDigest.empty() && expectedSha256.empty()) return InstallResult::done();
  std::string sha1;
  std::string sha256;
  if (!digests(path, sha1, sha256)) return refused("jar unreadable", path);
  if (!expectedDigest.empty() && sha1 != lower(expectedDigest))
    return refused("jar digest " + sha1 + " is not " + expectedDigest, path);
  if (!expectedSha256.empty() && sha256 != lower(expectedSha256))
    return refused("jar SHA-256 " + sha256 + " is not " + expectedSha256, path);
  return InstallResult::done();
}

// An empty list passes.
InstallResult programs(const std::string& root, const std::vector<std::string>& programs) {
  for (const std::string& rel : programs) {
    std::string path = root + "/" + rel;
    osx::FsInfo info = fs().linkStatus(path);
    if (info.type != osx::FsInfo::Regular) return refused("program missing", path);
    if ((info.mode & 0100) == 0) return refused("program not executable", path);
  }
  return InstallResult::done();
}

int recordSizes(const std::string& home) {
  std::string text;
  collectSizes(home, "", text);
  // Not synced: a record lost to a power loss only makes the check at
  // start lenient (a home without a record passes on its library).
  return filetree::writeDurably(installpaths::sizeRecord(home), text, false);
}

InstallResult recordedSizes(const std::string& home, const std::string& libraryPath) {
  // The library is checked first because it must be there whether or not a record can be read.
  InstallResult library = runtime(home, libraryPath);
  if (!library.ok()) return library;
  std::string text;
  if (filetree::readAll(installpaths::sizeRecord(home), text) != 0) return InstallResult::done();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The size is digits only, so the first tab ends it, and a file name may itself contain tabs.
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string path = home + "/" + line.substr(tab + 1);
    osx::FsInfo info = fs().linkStatus(path);
    if (info.type != osx::FsInfo::Regular) return refused("runtime file missing", path);
    // The sizes are compared as text, so a damaged number simply fails to match and needs no
    // parsing.
    if (std::to_string(info.size) != line.substr(0, tab)) {
      return refused("runtime file changed size", path);
    }
  }
  return InstallResult::done();
}

}  // namespace itemchecks
