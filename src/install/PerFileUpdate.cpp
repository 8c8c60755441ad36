#include "install/PerFileUpdate.h"

#include <atomic>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "files/LittleEndian.h"
#include "files/SHA256.h"
#include "files/ZipDirectory.h"
#include "files/ZipInflater.h"
#include "files/ZipOutputFile.h"
#include "files/ZipReader.h"
#include "http/HTTPRequest.h"
#include "install/FileTree.h"
#include "install/PackageDelta.h"
#include "osx/FileSystem.h"
#include "sync/Mutex.h"

namespace perfile {

namespace {

using package_index::Entry;
using package_index::Index;

constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr int kTries = 3;

std::string sha256Of(const std::string& bytes) {
  SHA256 sha;
  sha.update(bytes);
  return sha.final();
}

std::string fieldOf(const HTTPResponse::HeaderFields& fields, const std::string& name) {
  for (const auto& [field, value] : fields) {
    if (field.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(field[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return "";
}

// The body of url into a string, at most limit bytes; code is the answer's
// status (-100 when none came). with set headers.
struct Fetched {
  int code = -100;
  std::string body;
  std::string problem;  // "" when an answer came whole
  std::string contentRange;
};

Fetched get(const std::string& url, const std::string& range, std::uint64_t limit,
            const std::string& caCertFile) {
  Fetched fetched;
  std::ostringstream out;
  HTTPRequest request(url);
  request.setNumberOfDownloadTries(kTries);
  request.setCaCertFile(caCertFile);
  request.setMaxBodyBytes(limit);
  request.setOutputStream(out);
  if (!range.empty()) request.setHeader("Range", "bytes=" + range);
  // Only an answer of the bytes asked for is read: a server that ignores
  // Range (200) or encodes the bytes is refused before its body.
  request.setOnResponse([&](int code, const HTTPResponse::HeaderFields& fields) {
    fetched.code = code;
    fetched.contentRange = fieldOf(fields, "Content-Range");
    const std::string encoding = fieldOf(fields, "Content-Encoding");
    if (!encoding.empty() && encoding != "identity") return false;
    return range.empty() ? code == 200 : code == 206;
  });
  request.send();
  const HTTPResponse& response = request.getResponse();
  if (response.getStatus() != HTTPResponse::Finished) {
    fetched.problem = response.describeProblem();
    if (fetched.problem.empty()) fetched.problem = "the transfer failed";
  }
  fetched.body = out.str();
  return fetched;
}

// The mode unpacking the whole package gives an entry (files/ZipDestination),
// so that both ways install the same tree: a plain file 0644 unless the
// archive makes it executable, then its mode without write for others; a
// folder 0755.
unsigned unpackedMode(const Entry& entry) {
  if (entry.isDirectory) return 0755;
  return (entry.mode & 0111) != 0 ? entry.mode & 0755 : 0644;
}

// Creates path and the folders above it below root (which exists).
bool makeFolders(const std::string& root, const std::string& relative, unsigned mode) {
  osx::FileSystem& fs = osx::FileSystem::current();
  std::size_t at = 0;
  for (;;) {
    std::size_t slash = relative.find('/', at);
    const std::string path = root + "/" + relative.substr(0, slash);
    osx::FsInfo info = fs.linkStatus(path);
    if (info.type == osx::FsInfo::Missing) {
      if (!fs.makeDirectory(path, slash == std::string::npos ? mode : 0755).ok()) return false;
    } else if (info.type != osx::FsInfo::Directory) {
      return false;
    }
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Copies the plain file from to the new file to (never following a link).
bool copyFile(const std::string& from, const std::string& to, unsigned mode) {
  osx::FileSystem& fs = osx::FileSystem::current();
  osx::FsHandle in = fs.open(from, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!in.ok()) return false;
  osx::FsHandle out = fs.open(
      to, osx::kFsWrite | osx::kFsCreate | osx::kFsExclusive | osx::kFsNoFollow, mode & 0777);
  if (!out.ok()) {
    fs.close(in.fd);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    osx::FsSize n = fs.read(in.fd, buffer.data(), buffer.size());
    if (!n.ok()) ok = false;
    if (!n.ok() || n.size == 0) break;
    if (!fs.write(out.fd, buffer.data(), n.size).ok()) {
      ok = false;
      break;
    }
  }
  fs.close(in.fd);
  if (!fs.close(out.fd).ok()) ok = false;
  return ok && fs.setPermissions(to, mode).ok();
}

// Places the installed file from at to: a hard link when the file system
// makes one and the installed file has the entry's mode (a link shares
// it), a copy otherwise.
bool place(const std::string& from, const std::string& to, unsigned mode) {
  osx::FileSystem& fs = osx::FileSystem::current();
  if (fs.linkStatus(from).mode == mode && fs.hardLink(from, to).ok()) return true;
  return copyFile(from, to, mode);
}

// The entry whose local header starts at body[at]: unpacked into path and
// held to its SHA-256. "" or what is wrong.
std::string unpackEntry(const std::string& body, std::uint64_t rangeFirst, const Entry& entry,
                        const std::string& path, ZipInflater& inflater) {
  const std::uint64_t at = entry.offset - rangeFirst;
  if (at + entry.length > body.size() || entry.length < kLocalHeaderSize)
    return "the range does not hold " + entry.path;
  if (readLittleEndian(body, at, 4) != kLocalHeaderSignature)
    return entry.path + " has no local header at its offset";
  ZipEntry zip;
  zip.name = entry.path;
  zip.flags = static_cast<std::uint16_t>(readLittleEndian(body, at + 6, 2));
  zip.method = static_cast<std::uint16_t>(readLittleEndian(body, at + 8, 2));
  zip.crc = static_cast<std::uint32_t>(readLittleEndian(body, at + 14, 4));
  zip.compressedSize = entry.compressed;
  zip.size = entry.size;
  const std::uint64_t nameLength = readLittleEndian(body, at + 26, 2);
  const std::uint64_t extraLength = readLittleEndian(body, at + 28, 2);
  const std::uint64_t data = kLocalHeaderSize + nameLength + extraLength;
  if (zip.method != entry.method || data + entry.compressed != entry.length ||
      body.compare(at + kLocalHeaderSize, nameLength, entry.path) != 0)
    return entry.path + "'s local header does not match the index";
  zip.localOffset = entry.offset;
  zip.extentLimit = entry.offset + entry.length;
  ZipReader reader;
  // The reader holds the entry's data and stands at its start.
  reader.openMemory(body.substr(at + data, entry.compressed), entry.offset + data);
  char none = 0;
  if (!reader.readAt(entry.offset + data, &none, 0)) return entry.path + ": data not readable";
  ZipOutputFile out;
  if (!out.create(path)) return path + " could not be created";
  UnpackResult unpacked =
      out.closeAfter(inflater.decode(reader, zip, entry.offset + data, out, path), path);
  if (!unpacked.ok()) return entry.path + ": " + unpacked.cause;
  if (packagedelta::fileSha256(path) != entry.sha256)
    return entry.path + " does not have its SHA-256";
  if (!osx::FileSystem::current().setPermissions(path, unpackedMode(entry)).ok())
    return path + ": mode not set";
  return "";
}

// Fetches the ranges on up to kConnections threads and unpacks their
// entries below staged. "" or the first fault; ignoresRange is set when the
// server answered a range with the whole package.
std::string fetchRanges(const Request& request, const Index& index,
                        const std::vector<packagedelta::Range>& ranges, bool& ignoresRange) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ignored{false};
  fw::Mutex mutex;
  std::string fault;
  auto failed = [&]() {
    fw::MutexLock lock(mutex);
    return !fault.empty();
  };
  // Takes ranges until none is left (or, with one, only the next).
  auto work = [&](bool one) {
    ZipInflater inflater;
    for (std::size_t i = next++; i < ranges.size() && !failed(); i = one ? ranges.size() : next++) {
      const packagedelta::Range& range = ranges[i];
      const std::uint64_t length = range.last - range.first + 1;
      Fetched fetched =
          get(request.packageUrl, std::to_string(range.first) + "-" + std::to_string(range.last),
              length, request.caCertFile);
      std::string problem;
      if (fetched.code == 200) {
        ignored = true;
        problem = "the server answered a range with the whole package";
      } else if (fetched.code != 206 || !fetched.problem.empty()) {
        problem =
            "a range of the package did not come (" +
            (fetched.problem.empty() ? "HTTP " + std::to_string(fetched.code) : fetched.problem) +
            ")";
      } else if (fetched.body.size() != length) {
        problem = "a range of the package came short";
      }
      for (std::size_t k = 0; problem.empty() && k < range.entries.size(); ++k) {
        const Entry& entry = index.entries[range.entries[k]];
        problem = unpackEntry(fetched.body, range.first, entry, request.staged + "/" + entry.path,
                              inflater);
      }
      if (!problem.empty()) {
        fw::MutexLock lock(mutex);
        if (fault.empty()) fault = problem;
      }
    }
  };
  // The first range alone: a server that ignores Range costs one refused
  // answer, not one on every connection.
  work(true);
  std::vector<std::thread> threads;
  const std::size_t count = std::min<std::size_t>(kConnections, ranges.size());
  for (std::size_t i = 1; i < count; ++i) threads.emplace_back(work, false);
  work(false);
  for (std::thread& thread : threads) thread.join();
  ignoresRange = ignored;
  fw::MutexLock lock(mutex);
  return fault;
}

// The staged tree holds every file of the index with its size and SHA-256.
std::string checkTree(const Index& index, const std::string& staged) {
  for (const Entry& entry : index.entries) {
    const std::string path = staged + "/" + entry.path;
    osx::FsInfo info = osx::FileSystem::current().linkStatus(path);
    if (entry.isDirectory) {
      if (info.type != osx::FsInfo::Directory) return entry.path + " is not staged";
      continue;
    }
    if (info.type != osx::FsInfo::Regular || static_cast<std::uint64_t>(info.size) != entry.size ||
        packagedelta::fileSha256(path) != entry.sha256)
      return "the staged " + entry.path + " does not match the index";
  }
  return "";
}

Index keptIndex(const std::string& path) {
  Index kept;
  std::string text;
  if (path.empty() || filetree::readAll(path, text) != 0) return kept;
  if (!package_index::read(text, kept).empty()) return Index{};
  return kept;
}

Outcome refuse(Outcome outcome, const std::string& staged, std::string why) {
  if (!staged.empty()) filetree::remove(staged);
  outcome.staged = false;
  outcome.fallback = std::move(why);
  return outcome;
}

}  // namespace

std::string fetchIndex(const std::string& url, std::uint64_t size, const std::string& sha256,
                       const std::string& caCertFile, std::string& problem) {
  Fetched fetched = get(url, "", size + 1, caCertFile);
  if (fetched.code != 200 || !fetched.problem.empty()) {
    problem = "the package index did not come (" +
              (fetched.problem.empty() || fetched.code > 0 ? "HTTP " + std::to_string(fetched.code)
                                                           : fetched.problem) +
              ")";
    return "";
  }
  if (fetched.body.size() != size || sha256Of(fetched.body) != sha256) {
    problem = "the package index does not have the manifest's size and SHA-256";
    return "";
  }
  problem.clear();
  return fetched.body;
}

Outcome stage(const Request& request) {
  Outcome outcome;
  std::string problem;
  std::string text = fetchIndex(request.indexUrl, request.indexSize, request.indexSha256,
                                request.caCertFile, problem);
  if (!problem.empty()) return refuse(outcome, "", problem);
  Index index;
  problem = package_index::read(text, index);
  if (!problem.empty()) return refuse(outcome, "", "the package index does not read: " + problem);
  outcome.indexText = std::move(text);

  const packagedelta::Delta delta =
      packagedelta::compare(index, keptIndex(request.keptIndex), request.installedApp);
  if (!delta.damaged.empty()) return refuse(outcome, "", delta.damaged);
  outcome.reusedFiles = delta.reused.size();
  outcome.fetchedFiles = delta.fetched.size();
  outcome.fetchedBytes = delta.fetchedBytes;
  if (delta.fetchedBytes * 2 > index.packageSize)
    return refuse(outcome, "", "the changed files are more than half the package");

  osx::FileSystem& fs = osx::FileSystem::current();
  if (!fs.makeDirectory(request.staged, 0755).ok())
    return refuse(outcome, "", "the staging folder could not be made");
  for (const Entry& entry : index.entries) {
    const std::string folder = entry.isDirectory ? entry.path : folderOf(entry.path);
    if (!folder.empty() && !makeFolders(request.staged, folder, 0755))
      return refuse(outcome, request.staged, "the staged folder " + folder + " could not be made");
  }
  for (std::size_t i : delta.reused) {
    const Entry& entry = index.entries[i];
    if (!place(request.installedApp + "/" + entry.path, request.staged + "/" + entry.path,
               unpackedMode(entry)))
      return refuse(outcome, request.staged,
                    "the installed " + entry.path + " could not be placed");
  }
  const std::vector<packagedelta::Range> ranges = packagedelta::ranges(index, delta.fetched);
  outcome.ranges = ranges.size();
  bool ignoresRange = false;
  problem = fetchRanges(request, index, ranges, ignoresRange);
  if (ignoresRange) return refuse(outcome, request.staged, "the server does not answer ranges");
  if (!problem.empty()) return refuse(outcome, request.staged, problem);
  // Folders' modes last: one without write permission would have refused
  // the files placed in it.
  for (const Entry& entry : index.entries) {
    if (entry.isDirectory &&
        !fs.setPermissions(request.staged + "/" + entry.path, unpackedMode(entry)).ok())
      return refuse(outcome, request.staged, "the staged folder " + entry.path + " has no mode");
  }
  problem = checkTree(index, request.staged);
  if (!problem.empty()) return refuse(outcome, request.staged, problem);
  outcome.staged = true;
  return outcome;
}

}  // namespace perfile
