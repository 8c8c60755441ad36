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

// A size record holds at most this many bytes (some hundred thousand
// files; a runtime has a few thousand).
const std::size_t kMaxSizeRecord = 16 * 1024 * 1024;
const std::uint64_t kMaxFileSize = 1ull << 50;

struct SizeEntry {
  std::uint64_t size = 0;
  std::string name;
};

// Lines "<size>\t<name>", each ended by '\n', the name relative to the home
// without ".", ".." or empty components; false when any line is not one.
// Every line is judged; only the entries whose names wanted accepts are kept
// (a record lists some ten thousand files, and the start looks at a few).
bool parseSizes(const std::string& text, const std::function<bool(const std::string&)>& wanted,
                std::vector<SizeEntry>& entries) {
  std::string size;
  std::string name;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    std::size_t tab = text.find('\t', start);
    if (tab == std::string::npos || tab > end) return false;
    size.assign(text, start, tab - start);
    name.assign(text, tab + 1, end - tab - 1);
    std::uint64_t value = 0;
    if (!recordtext::decimal(size, kMaxFileSize, value) || !recordtext::relativeName(name))
      return false;
    if (wanted(name)) entries.push_back(SizeEntry{value, name});
    start = end + 1;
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
const char* const kStartFiles[] = {"lib/server/libjvm.so", "lib/server/libjvm.dylib", "lib/modules",
                                   "lib/server/classes.jsa", "lib/server/classes_nocoops.jsa"};

enum class UnfitRecord { SetAside, Ignore };

// Reads and judges the size record whole into reading, keeping the entries
// wanted accepts; false when there is none or it is not one (set aside
// when unfit says so).
bool readRecord(const std::string& record, const std::function<bool(const std::string&)>& wanted,
                UnfitRecord unfit, LogFile* log, recordtext::Reading& reading,
                std::vector<SizeEntry>& entries);
// The entries' files below home still have their sizes.
InstallResult checkEntries(const std::string& home, const std::vector<SizeEntry>& entries);
bool sameFile(const osx::FsInfo& one, const osx::FsInfo& other);
// The memo's entries, when it is one for home and this very record.
bool readMemo(const std::string& memo, const std::string& home, const std::string& libraryPath,
              const osx::FsInfo& record, std::vector<SizeEntry>& entries);
void writeMemo(const std::string& memo, const std::string& home, const osx::FsInfo& record,
               const std::vector<SizeEntry>& entries);

// The check of the record's entries for which wanted(name) holds.
InstallResult checkSizes(const std::string& home, const std::string& libraryPath,
                         const std::function<bool(const std::string&)>& wanted, UnfitRecord unfit,
                         LogFile* log);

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

InstallResult recordedSizes(const std::string& home, const std::string& libraryPath, LogFile* log) {
  return checkSizes(
      home, libraryPath, [](const std::string&) { return true; }, UnfitRecord::SetAside, log);
}

InstallResult startSizes(const std::string& home, const std::string& libraryPath,
                         const std::string& memo, LogFile* log) {
  InstallResult library = runtime(home, libraryPath);
  if (!library.ok()) return library;
  std::string record = installpaths::sizeRecord(home);
  osx::FsInfo seen = fs().linkStatus(record);
  if (seen.type == osx::FsInfo::Missing) return InstallResult::done();
  std::vector<SizeEntry> entries;
  if (seen.type == osx::FsInfo::Regular && !memo.empty() &&
      readMemo(memo, home, libraryPath, seen, entries))
    return checkEntries(home, entries);
  auto wanted = [&libraryPath](const std::string& name) { return isStartFile(name, libraryPath); };
  recordtext::Reading reading;
  if (!readRecord(record, wanted, UnfitRecord::SetAside, log, reading, entries))
    return InstallResult::done();
  // Kept only when the record did not change while it was read.
  if (!memo.empty() && sameFile(reading.info, fs().linkStatus(record)))
    writeMemo(memo, home, reading.info, entries);
  return checkEntries(home, entries);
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

bool readRecord(const std::string& record, const std::function<bool(const std::string&)>& wanted,
                UnfitRecord unfit, LogFile* log, recordtext::Reading& reading,
                std::vector<SizeEntry>& entries) {
  reading = recordtext::read(record, kMaxSizeRecord);
  if (reading.state == recordtext::Reading::Absent) return false;
  if (reading.state == recordtext::Reading::Unfit ||
      !parseSizes(reading.content, wanted, entries)) {
    if (unfit == UnfitRecord::SetAside) {
      rejectedrecord::reject(
          record, reading.fault.empty() ? "not a record of installed sizes" : reading.fault, log);
    }
    return false;
  }
  return true;
}

InstallResult checkEntries(const std::string& home, const std::vector<SizeEntry>& entries) {
  // Each file is looked at without following a link on its way: a folder
  // replaced by a link is damage, whatever the link points at.
  std::set<std::string> checked;
  for (const SizeEntry& entry : entries) {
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

InstallResult checkSizes(const std::string& home, const std::string& libraryPath,
                         const std::function<bool(const std::string&)>& wanted, UnfitRecord unfit,
                         LogFile* log) {
  InstallResult library = runtime(home, libraryPath);
  if (!library.ok()) return library;
  recordtext::Reading reading;
  std::vector<SizeEntry> entries;
  if (!readRecord(installpaths::sizeRecord(home), wanted, unfit, log, reading, entries))
    return InstallResult::done();
  return checkEntries(home, entries);
}

// The identity of a file: it is the same file with the same content as far
// as its status tells (a write changes the times, a replacement the id).
std::string identity(const osx::FsInfo& info) {
  return std::to_string(info.device) + " " + std::to_string(info.id) + " " +
         std::to_string(info.size) + " " + std::to_string(info.modificationNs) + " " +
         std::to_string(info.statusChangeNs);
}

bool sameFile(const osx::FsInfo& one, const osx::FsInfo& other) {
  return one.ok() && other.ok() && one.type == osx::FsInfo::Regular &&
         other.type == osx::FsInfo::Regular && identity(one) == identity(other);
}

// The memo: "<home>\n<identity of the record>\n<count>\n" and the count
// lines of the record's start files as they were (the count makes a memo
// cut short at a line's end no memo).
const std::size_t kMaxMemo = 64 * 1024;
const std::uint64_t kMaxMemoEntries = 64;

bool readMemo(const std::string& memo, const std::string& home, const std::string& libraryPath,
              const osx::FsInfo& record, std::vector<SizeEntry>& entries) {
  recordtext::Reading reading = recordtext::read(memo, kMaxMemo);
  if (reading.state != recordtext::Reading::Read) return false;
  std::string head = home + "\n" + identity(record) + "\n";
  // Any home or identity but this record's is simply out of date.
  if (reading.content.compare(0, head.size(), head) != 0) return false;
  std::size_t countEnd = reading.content.find('\n', head.size());
  std::uint64_t count = 0;
  if (countEnd == std::string::npos ||
      !recordtext::decimal(reading.content.substr(head.size(), countEnd - head.size()),
                           kMaxMemoEntries, count))
    return false;
  // The lines are judged like the record's own, and name start files only.
  std::vector<SizeEntry> kept;
  bool onlyStartFiles = true;
  auto wanted = [&](const std::string& name) {
    onlyStartFiles = onlyStartFiles && isStartFile(name, libraryPath);
    return true;
  };
  if (!parseSizes(reading.content.substr(countEnd + 1), wanted, kept) || !onlyStartFiles ||
      kept.size() != count)
    return false;
  entries = std::move(kept);
  return true;
}

void writeMemo(const std::string& memo, const std::string& home, const osx::FsInfo& record,
               const std::vector<SizeEntry>& entries) {
  std::string text = home + "\n" + identity(record) + "\n" + std::to_string(entries.size()) + "\n";
  for (const SizeEntry& entry : entries)
    text += std::to_string(entry.size) + "\t" + entry.name + "\n";
  osx::FsAtomicWriteOptions options;
  options.durable = false;  // a lost memo only makes the next start read the record
  fs().writeAtomically(memo, text, options);
}

}  // namespace

}  // namespace itemchecks
