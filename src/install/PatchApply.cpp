/*
 * Builds one file of a new bundle from its installed predecessor and a downloaded Zstandard patch.
 * The patch goes to a temporary file and is decoded only once its size and SHA-256 match its
 * record; source, patch and target are then memory-mapped and the result is written straight into
 * the target. Each step hands back a problem text, empty on success, and the first problem ends
 * the work.
 */
#include "install/PatchApply.h"

#include <ostream>

#include "download/DownloadWriteBuf.h"
#include "files/SHA256.h"
#include "files/ZstdPatch.h"
#include "install/PackageDelta.h"
#include "install/PerFileFetch.h"
#include "osx/FileSystem.h"

namespace perfile {

namespace {

// A file opened and mapped for reading, undone at the end of its scope.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { release(); }
  // A copy would unmap and close the same file a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens path (never through a link) and maps its size bytes read-only, or
  // creates it new with mode and size bytes and maps it for writing.
  bool openRead(const std::string& path) {
    osx::FileSystem& fs = osx::FileSystem::current();
    // Gives the size to map and turns away links and folders; kFsNoFollow on the open still
    // refuses a link put there in between.
    osx::FsInfo info = fs.linkStatus(path);
    if (info.type != osx::FsInfo::Regular) return false;
    return openAndMap(path, osx::kFsRead | osx::kFsNoFollow, 0, static_cast<std::size_t>(info.size),
                      false);
  }
  bool create(const std::string& path, unsigned mode, std::size_t size) {
    // kFsExclusive makes the open fail when path already exists, so no existing file is
    // overwritten.
    return openAndMap(
        path, osx::kFsRead | osx::kFsWrite | osx::kFsCreate | osx::kFsExclusive | osx::kFsNoFollow,
        mode & 0777, size, true);
  }
  const osx::FsMapping& mapping() const { return mMapping; }
  // Unmaps and closes; false when either failed.
  bool release() {
    osx::FileSystem& fs = osx::FileSystem::current();
    bool ok = true;
    if (mMapping.data) ok = fs.unmap(mMapping).ok();
    // close stands before ok so that it runs even when the unmap failed.
    if (mFd >= 0) ok = fs.close(mFd).ok() && ok;
    // The destructor calls release again; without this reset it could close a descriptor number
    // since given to another file.
    mFd = -1;
    return ok;
  }

 private:
  bool openAndMap(const std::string& path, unsigned flags, unsigned mode, std::size_t size,
                  bool writable) {
    osx::FileSystem& fs = osx::FileSystem::current();
    osx::FsHandle handle = fs.open(path, flags, mode);
    if (!handle.ok()) return false;
    // Kept before the steps that can still fail, so that the destructor closes the file after an
    // early return.
    mFd = handle.fd;
    // A new file is empty, and touching mapped pages beyond a file's end raises SIGBUS, so it gets
    // its full size first.
    if (writable && !fs.truncate(mFd, static_cast<std::int64_t>(size)).ok()) return false;
    mMapping = fs.map(mFd, size, writable);
    return mMapping.ok();
  }

  int mFd = -1;
  osx::FsMapping mMapping;
};

// The patch downloaded into temporary and held to its record.
std::string download(const package_index::Patch& patch, const std::string& url,
                     const std::string& temporary, const std::string& caCertFile,
                     const Watch* watch) {
  Fetched fetched;
  {
    download::DownloadWriteBuf buffer(temporary, 0, {});
    std::ostream out(&buffer);
    fetched = fetchInto(url, "", "", patch.size, caCertFile, out, kTries, watch);
    out.flush();
    // Closed by hand because a late write error shows only here; a problem from the fetch itself
    // is kept over it.
    if (buffer.close() != 0 && fetched.problem.empty()) fetched.problem = "it could not be kept";
  }
  // A 404 reads "HTTP 404", while a 200 whose file failed to close reads "it could not be kept".
  if (!fetched.problem.empty())
    return fetched.code > 0 && fetched.code != 200 ? "HTTP " + std::to_string(fetched.code)
                                                   : fetched.problem;
  osx::FsInfo info = osx::FileSystem::current().linkStatus(temporary);
  if (info.type != osx::FsInfo::Regular || static_cast<std::uint64_t>(info.size) != patch.size)
    return "it came with another size";
  if (packagedelta::fileSha256(temporary) != patch.sha256) return "it has another SHA-256";
  return "";
}

std::string sha256Of(const osx::FsMapping& mapping) {
  SHA256 sha;
  if (mapping.size) sha.update(mapping.data, mapping.size);
  return sha.final();
}

std::string decode(const package_index::Entry& entry, const std::string& source,
                   const std::string& target, const std::string& temporary) {
  MappedFile from, frame, to;
  // The target is made last, so an unreadable source or patch leaves none behind.
  if (!from.openRead(source)) return "the installed " + source + " could not be read";
  if (!frame.openRead(temporary)) return "it could not be read back";
  if (!to.create(target, packagedelta::unpackedMode(entry), static_cast<std::size_t>(entry.size)))
    return target + " could not be made";
  std::string problem =
      zstd_patch::applyInto(from.mapping().data, from.mapping().size, frame.mapping().data,
                            frame.mapping().size, to.mapping().data, to.mapping().size);
  // Digested through the mapping, so this has to come before release.
  if (problem.empty() && sha256Of(to.mapping()) != entry.sha256)
    problem = "its result does not have the SHA-256 of " + entry.path;
  // release stands first so that it runs even after an earlier problem, which then keeps its own
  // text.
  if (!to.release() && problem.empty()) problem = target + " could not be written";
  // The mode given at creation is cut by the process's umask: 0755 under umask 077 would end as
  // 0700. Setting it again makes it exact.
  if (problem.empty() &&
      !osx::FileSystem::current().setPermissions(target, packagedelta::unpackedMode(entry)).ok())
    problem = target + ": mode not set";
  return problem;
}

}  // namespace

std::string applyPatch(const package_index::Patch& patch, const package_index::Entry& entry,
                       const std::string& url, const std::string& source, const std::string& target,
                       const std::string& temporary, const std::string& caCertFile,
                       const Watch* watch) {
  osx::FileSystem& fs = osx::FileSystem::current();
  std::string problem = download(patch, url, temporary, caCertFile, watch);
  if (problem.empty()) problem = decode(entry, source, target, temporary);
  // Removed on success and failure alike; the result is ignored, as a failed download may have
  // left no file.
  fs.unlink(temporary);
  if (!problem.empty()) {
    if (fs.linkStatus(target).type == osx::FsInfo::Regular) fs.unlink(target);
    return patch.name + ": " + problem;
  }
  return "";
}

}  // namespace perfile
