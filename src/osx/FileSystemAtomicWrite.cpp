/*
 * Builds the atomic replacement out of the object's own virtual calls. One result carries the
 * first failure onward, and the steps up to the rename run only while it is still ok, except the
 * close, which is due whatever happened.
 */
#include "osx/FileSystem.h"

namespace osx {
namespace {

FsWriteResult failed(FsOp step, int error) { return FsWriteResult{step, error}; }

// "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FsWriteResult FileSystem::writeAtomically(const std::string& path, const std::string& content,
                                          const FsAtomicWriteOptions& options) {
  const std::string temporary = path + options.temporarySuffix;
  // A leftover temporary file would make the exclusive open fail; the outcome is ignored because
  // usually there is none.
  unlink(temporary);
  FsHandle out = open(temporary, kFsWrite | kFsCreate | kFsExclusive | kFsNoFollow, options.mode);
  if (!out.ok()) return failed(FsOp::Open, out.error);
  FsWriteResult result;
  if (int e = write(out.fd, content.data(), content.size()).error) {
    result = failed(FsOp::Write, e);
  } else if (options.durable) {
    if (int e = sync(out.fd).error) result = failed(FsOp::Sync, e);
  }
  FsStatus closed = close(out.fd);
  // An earlier write or sync error takes precedence, being the first cause.
  if (result.ok() && !closed.ok()) result = failed(FsOp::Close, closed.error);
  if (result.ok()) {
    if (int e = rename(temporary, path).error) result = failed(FsOp::Rename, e);
  }
  if (!result.ok()) {
    unlink(temporary);
    return result;
  }
  if (!options.durable) return result;
  if (int e = syncDirectory(folderOf(path)).error) return failed(FsOp::SyncDirectory, e);
  return result;
}

}  // namespace osx
