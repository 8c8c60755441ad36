#include "install/PerFileUpdate.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "files/SHA256.h"
#include "install/FileTree.h"
#include "install/PackageDelta.h"
#include "install/PatchApply.h"
#include "install/PerFileFetch.h"
#include "install/RangeConsumer.h"
#include "osx/FileSystem.h"
#include "sync/Mutex.h"

namespace perfile {

namespace {

using package_index::Entry;
using package_index::Index;

std::string sha256Of(const std::string& bytes) {
  SHA256 sha;
  sha.update(bytes);
  return sha.final();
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

// A changed file to be made from its patch: the patch record, the entry
// (an index into the index's entries) and the installed file it starts
// from.
struct PatchPlan {
  const package_index::Patch* patch = nullptr;
  std::size_t entry = 0;
  std::string source;
};

// The address of a file served beside the index.
std::string besideIndex(const std::string& indexUrl, const std::string& name) {
  const std::string base = indexUrl.substr(0, indexUrl.find_first_of("?#"));
  return base.substr(0, base.rfind('/') + 1) + name;
}

// The temporary file patch number i is downloaded into: a top-level name
// of the staging folder that no entry of the index has or is below; ""
// when the index has one (the entry is then fetched).
std::string temporaryFor(const Index& index, const std::string& staged, std::size_t i) {
  const std::string name = ".patch-" + std::to_string(i) + ".zst";
  for (const Entry& entry : index.entries)
    if (entry.path == name || entry.path.rfind(name + "/", 0) == 0) return "";
  return staged + "/" + name;
}

// The installed file patch starts from is the one it was made against: its
// kept record says so while its size holds, otherwise its digest.
bool sourceHolds(const package_index::Patch& patch, const Index& kept, const std::string& path) {
  osx::FsInfo info = osx::FileSystem::current().linkStatus(path);
  if (info.type != osx::FsInfo::Regular) return false;
  const Entry* record = kept.file(patch.fromPath);
  if (record && record->sha256 == patch.fromSha256 &&
      record->size == static_cast<std::uint64_t>(info.size))
    return true;
  return packagedelta::fileSha256(path) == patch.fromSha256;
}

// The changed files that can be made from a patch: a record for the entry's
// path and digest, smaller than the entry, whose installed source holds.
// The others' refusals are added to refused.
std::vector<PatchPlan> planPatches(const Index& index, const Index& kept,
                                   const std::vector<std::size_t>& changed,
                                   const std::string& installedApp,
                                   std::vector<std::string>& refused) {
  std::vector<PatchPlan> plans;
  for (std::size_t i : changed) {
    const Entry& entry = index.entries[i];
    for (const package_index::Patch& patch : index.patches) {
      if (patch.toPath != entry.path || patch.toSha256 != entry.sha256) continue;
      if (patch.size >= entry.length) break;
      const std::string source = installedApp + "/" + patch.fromPath;
      if (!sourceHolds(patch, kept, source)) {
        refused.push_back(patch.name + ": the installed " + patch.fromPath +
                          " is not the file it starts from");
        break;
      }
      plans.push_back(PatchPlan{&patch, i, source});
      break;
    }
  }
  return plans;
}

// What the transfers of one stage found, shared by its threads.
struct Transfers {
  Watch watch;
  fw::Mutex mutex;
  std::string fault;
  bool ignoresRange = false;
  std::vector<std::size_t> unpatched;  // entries whose patch was refused
  std::vector<std::string> refused;
  std::size_t patched = 0;
  std::uint64_t patchBytes = 0;

  bool failed() {
    if (watch.stopped()) return true;
    fw::MutexLock lock(mutex);
    return !fault.empty();
  }
  void fail(const std::string& problem) {
    fw::MutexLock lock(mutex);
    if (fault.empty()) fault = problem;
  }
};

// Fetches one range, its entries unpacked below staged as its body comes.
void fetchRange(const Request& request, const Index& index, const packagedelta::Range& range,
                Transfers& transfers) {
  const std::string asked = std::to_string(range.first) + "-" + std::to_string(range.last);
  RangeConsumer consumer(index, range, request.staged);
  std::ostream out(&consumer);
  const Fetched fetched = fetchInto(
      request.packageUrl, asked, "bytes " + asked + "/" + std::to_string(index.packageSize),
      range.last - range.first + 1, request.caCertFile, out, kTries, &transfers.watch);
  std::string problem;
  if (fetched.code == 200) {
    fw::MutexLock lock(transfers.mutex);
    transfers.ignoresRange = true;
    problem = "the server answered a range with the whole package";
  } else if (fetched.code == 206 && !consumer.problem().empty()) {
    problem = consumer.problem();
  } else if (fetched.code != 206 || !fetched.problem.empty()) {
    problem = "a range of the package did not come (" +
              (fetched.problem.empty() ? "HTTP " + std::to_string(fetched.code) : fetched.problem) +
              ")";
  } else {
    problem = consumer.finish();
  }
  if (!problem.empty()) transfers.fail(problem);
}

// Makes one file from its patch; a refusal sends its entry to the ranges.
void fetchPatch(const Request& request, const Index& index, const PatchPlan& plan, std::size_t n,
                Transfers& transfers) {
  const Entry& entry = index.entries[plan.entry];
  const std::string temporary = temporaryFor(index, request.staged, n);
  std::string problem =
      temporary.empty()
          ? plan.patch->name + ": no temporary name"
          : applyPatch(*plan.patch, entry, besideIndex(request.indexUrl, plan.patch->name),
                       plan.source, request.staged + "/" + entry.path, temporary,
                       request.caCertFile, &transfers.watch);
  fw::MutexLock lock(transfers.mutex);
  if (problem.empty()) {
    ++transfers.patched;
    transfers.patchBytes += plan.patch->size;
  } else {
    transfers.unpatched.push_back(plan.entry);
    transfers.refused.push_back(std::move(problem));
  }
}

// Fetches the ranges and the patches on up to kConnections threads. The
// first job alone: a server that ignores Range costs one refused answer,
// not one on every connection.
void fetchAll(const Request& request, const Index& index,
              const std::vector<packagedelta::Range>& ranges, const std::vector<PatchPlan>& patches,
              Transfers& transfers) {
  const std::size_t jobs = ranges.size() + patches.size();
  std::atomic<std::size_t> next{0};
  auto work = [&](bool one) {
    for (std::size_t i = next++; i < jobs && !transfers.failed(); i = one ? jobs : next++) {
      if (i < ranges.size()) {
        fetchRange(request, index, ranges[i], transfers);
      } else {
        fetchPatch(request, index, patches[i - ranges.size()], i - ranges.size(), transfers);
      }
    }
  };
  work(true);
  std::vector<std::thread> threads;
  const std::size_t count = std::min<std::size_t>(kConnections, jobs);
  for (std::size_t i = 1; i < count; ++i) threads.emplace_back(work, false);
  work(false);
  for (std::thread& thread : threads) thread.join();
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
                       const std::string& caCertFile, std::string& problem, int tries) {
  std::ostringstream body;
  Fetched fetched = fetchInto(url, "", "", size + 1, caCertFile, body, tries);
  if (fetched.code != 200 || !fetched.problem.empty()) {
    problem = "the package index did not come (" +
              (fetched.problem.empty() || fetched.code > 0 ? "HTTP " + std::to_string(fetched.code)
                                                           : fetched.problem) +
              ")";
    return "";
  }
  const std::string text = body.str();
  if (text.size() != size || sha256Of(text) != sha256) {
    problem = "the package index does not have the manifest's size and SHA-256";
    return "";
  }
  problem.clear();
  return text;
}

Outcome stage(const Request& asked) {
  Outcome outcome;
  std::string problem;
  // The server that answers the index serves the rest.
  Request request = asked;
  const bool mirrored =
      !asked.indexMirrors.empty() && asked.indexMirrors.size() == asked.packageMirrors.size();
  std::string text = fetchIndex(asked.indexUrl, asked.indexSize, asked.indexSha256,
                                asked.caCertFile, problem, mirrored ? 1 : kTries);
  for (std::size_t i = 0; mirrored && !problem.empty() && i < asked.indexMirrors.size(); ++i) {
    text = fetchIndex(asked.indexMirrors[i], asked.indexSize, asked.indexSha256, asked.caCertFile,
                      problem, 1);
    request.indexUrl = asked.indexMirrors[i];
    request.packageUrl = asked.packageMirrors[i];
  }
  if (!problem.empty()) return refuse(outcome, "", problem);
  outcome.servedBy = request.packageUrl;
  Index index;
  problem = package_index::read(text, index);
  if (!problem.empty()) return refuse(outcome, "", "the package index does not read: " + problem);
  outcome.indexText = std::move(text);

  const Index kept = keptIndex(request.keptIndex);
  const packagedelta::Delta delta = packagedelta::compare(index, kept, request.installedApp);
  if (!delta.damaged.empty()) return refuse(outcome, "", delta.damaged);
  outcome.reusedFiles = delta.reused.size();
  const std::vector<PatchPlan> patches =
      request.applyPatches
          ? planPatches(index, kept, delta.fetched, request.installedApp, outcome.patchesRefused)
          : std::vector<PatchPlan>{};
  std::vector<std::size_t> entries;
  for (std::size_t i : delta.fetched)
    if (std::none_of(patches.begin(), patches.end(),
                     [&](const PatchPlan& plan) { return plan.entry == i; }))
      entries.push_back(i);
  // What will come over the wire: the patches, and the other entries whole.
  std::uint64_t wire = 0;
  for (const PatchPlan& plan : patches) wire += plan.patch->size;
  for (std::size_t i : entries) wire += index.entries[i].length;
  outcome.fetchedFiles = entries.size();
  outcome.fetchedBytes = wire;
  if (wire * 2 > index.packageSize)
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
               packagedelta::unpackedMode(entry)))
      return refuse(outcome, request.staged,
                    "the installed " + entry.path + " could not be placed");
  }
  Transfers transfers;
  std::vector<packagedelta::Range> ranges = packagedelta::ranges(index, entries);
  // Progress: the bytes of the ranges and patches that came, of them all,
  // reported one call at a time.
  std::uint64_t total = 0;
  for (const packagedelta::Range& range : ranges) total += range.last - range.first + 1;
  for (const PatchPlan& plan : patches) total += plan.patch->size;
  fw::Mutex reporting;
  std::uint64_t received = 0;
  transfers.watch.stop = request.stop;
  if (request.progress) {
    transfers.watch.received = [&](std::uint64_t bytes) {
      fw::MutexLock lock(reporting);
      received += bytes;
      request.progress(std::min(received, total), total);
    };
  }
  fetchAll(request, index, ranges, patches, transfers);
  outcome.ranges = ranges.size();
  // The entries of refused patches, fetched whole.
  if (transfers.fault.empty() && !transfers.unpatched.empty() && !transfers.watch.stopped()) {
    ranges = packagedelta::ranges(index, transfers.unpatched);
    for (const packagedelta::Range& range : ranges) total += range.last - range.first + 1;
    fetchAll(request, index, ranges, {}, transfers);
    outcome.ranges += ranges.size();
  }
  if (transfers.watch.stopped()) {
    outcome.stopped = true;
    return refuse(outcome, request.staged, "stopped");
  }
  outcome.patchedFiles = transfers.patched;
  outcome.patchBytes = transfers.patchBytes;
  outcome.fetchedFiles += transfers.unpatched.size();
  outcome.fetchedBytes = 0;
  for (std::size_t i : entries) outcome.fetchedBytes += index.entries[i].length;
  for (std::size_t i : transfers.unpatched) outcome.fetchedBytes += index.entries[i].length;
  outcome.patchesRefused.insert(outcome.patchesRefused.end(), transfers.refused.begin(),
                                transfers.refused.end());
  if (transfers.ignoresRange)
    return refuse(outcome, request.staged, "the server does not answer ranges");
  if (!transfers.fault.empty()) return refuse(outcome, request.staged, transfers.fault);
  // Folders' modes last: one without write permission would have refused
  // the files placed in it.
  for (const Entry& entry : index.entries) {
    if (entry.isDirectory &&
        !fs.setPermissions(request.staged + "/" + entry.path, packagedelta::unpackedMode(entry))
             .ok())
      return refuse(outcome, request.staged, "the staged folder " + entry.path + " has no mode");
  }
  problem = checkTree(index, request.staged);
  if (!problem.empty()) return refuse(outcome, request.staged, problem);
  outcome.staged = true;
  return outcome;
}

}  // namespace perfile
