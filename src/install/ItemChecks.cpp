#include "install/ItemChecks.h"

#include <cctype>
#include <functional>
#include <set>
#include <vector>

#include "files/File.h"
#include "files/RecordText.h"
#include "files/RejectedRecord.h"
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

void collectSizes(const std::string& root, const std::string& rel, std::string& out) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  osx::FsListing listing = fs().list(dir);
  for (const auto& name : listing.names) {
    std::string child = rel.empty() ? name : rel + "/" + name;
    if (rel.empty() && name.rfind(installpaths::nameOf(installpaths::sizeRecord("")), 0) == 0) {
      continue;  // the record itself
    }
    osx::FsInfo info = fs().linkStatus(root + "/" + child);
    if (info.type == osx::FsInfo::Directory && recordtext::relativeName(child)) {
      collectSizes(root, child, out);
    }
    // A name the record could not hold faithfully is left out of it.
    if (info.type == osx::FsInfo::Regular && recordtext::relativeName(child)) {
      out += std::to_string(info.size) + "\t" + child + "\n";
    }
  }
}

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

// A size record holds at most this many bytes (some hundred thousand
// files; a runtime has a few thousand).
const std::size_t kMaxSizeRecord = 16 * 1024 * 1024;
const std::uint64_t kMaxFileSize = 1ull << 50;

struct SizeEntry {
  std::uint64_t size = 0;
  std::string name;
};

// Lines "<size>\t<name>", the name relative to the home without ".", ".."
// or empty components; false when any line is not one.
bool parseSizes(const std::string& text, std::vector<SizeEntry>& entries) {
  std::vector<std::string> lines;
  if (!recordtext::lines(text, kMaxSizeRecord, lines)) return false;
  for (const std::string& line : lines) {
    std::size_t tab = line.find('\t');
    SizeEntry entry;
    if (tab == std::string::npos ||
        !recordtext::decimal(line.substr(0, tab), kMaxFileSize, entry.size)) {
      return false;
    }
    entry.name = line.substr(tab + 1);
    if (!recordtext::relativeName(entry.name)) return false;
    entries.push_back(std::move(entry));
  }
  return true;
}

// The first component of name's folders below home that is not a real
// folder (a link, a file, missing), as a path; "" when all are folders.
// checked remembers the folders found real.
std::string brokenFolder(const std::string& home, const std::string& name,
                         std::set<std::string>& checked) {
  for (std::size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    std::string folder = name.substr(0, slash);
    if (checked.count(folder)) continue;
    if (fs().linkStatus(home + "/" + folder).type != osx::FsInfo::Directory) {
      return home + "/" + folder;
    }
    checked.insert(folder);
  }
  return "";
}

// The files whose damage keeps the machine from being made or from loading
// its classes, besides the launch library: the machine's library and the
// class archives.
const char* const kStartFiles[] = {"lib/server/libjvm.so", "lib/server/libjvm.dylib",
                                   "lib/modules", "lib/server/classes.jsa",
                                   "lib/server/classes_nocoops.jsa"};

enum class UnfitRecord { SetAside, Ignore };

// The check of the record's entries for which wanted(name) holds.
InstallResult checkSizes(const std::string& home, const std::string& libraryPath,
                         const std::function<bool(const std::string&)>& wanted,
                         UnfitRecord unfit, LogFile* log);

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
  if (expectedSize >= 0 && info.size != expectedSize) {
    return refused(
        "jar has " + std::to_string(info.size) + " bytes, expected " + std::to_string(expectedSize),
        path);
  }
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

InstallResult recordedSizes(const std::string& home, const std::string& libraryPath, LogFile* log) {
  return checkSizes(
      home, libraryPath, [](const std::string&) { return true; }, UnfitRecord::SetAside, log);
}

InstallResult startSizes(const std::string& home, const std::string& libraryPath, LogFile* log) {
  return checkSizes(
      home, libraryPath,
      [&libraryPath](const std::string& name) { return isStartFile(name, libraryPath); },
      UnfitRecord::SetAside, log);
}

InstallResult everySizeQuietly(const std::string& home, const std::string& libraryPath,
                               const std::string& only) {
  return checkSizes(
      home, libraryPath,
      [&only](const std::string& name) {
        return only.empty() || name == only || name.rfind(only + "/", 0) == 0;
      },
      UnfitRecord::Ignore, nullptr);
}

bool isStartFile(const std::string& name, const std::string& libraryPath) {
  if (name == libraryPath) return true;
  for (const char* file : kStartFiles) {
    if (name == file) return true;
  }
  return false;
}

namespace {

InstallResult checkSizes(const std::string& home, const std::string& libraryPath,
                         const std::function<bool(const std::string&)>& wanted,
                         UnfitRecord unfit, LogFile* log) {
  InstallResult library = runtime(home, libraryPath);
  if (!library.ok()) return library;
  std::string record = installpaths::sizeRecord(home);
  recordtext::Reading reading = recordtext::read(record, kMaxSizeRecord);
  if (reading.state == recordtext::Reading::Absent) return InstallResult::done();
  std::vector<SizeEntry> entries;
  if (reading.state == recordtext::Reading::Unfit || !parseSizes(reading.content, entries)) {
    if (unfit == UnfitRecord::SetAside) {
      rejectedrecord::reject(
          record, reading.fault.empty() ? "not a record of installed sizes" : reading.fault, log);
    }
    return InstallResult::done();
  }
  // Each file is looked at without following a link on its way: a folder
  // replaced by a link is damage, whatever the link points at.
  std::set<std::string> checked;
  for (const SizeEntry& entry : entries) {
    if (!wanted(entry.name)) continue;
    std::string broken = brokenFolder(home, entry.name, checked);
    if (!broken.empty()) return refused("runtime folder missing or a link", broken);
    std::string path = home + "/" + entry.name;
    osx::FsInfo info = fs().linkStatus(path);
    if (info.type != osx::FsInfo::Regular) return refused("runtime file missing", path);
    if (static_cast<std::uint64_t>(info.size) != entry.size) {
      return refused("runtime file changed size", path);
    }
  }
  return InstallResult::done();
}

}  // namespace

}  // namespace itemchecks
