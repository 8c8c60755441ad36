/*
 * Removes, copies, reads and writes files through the current file system, answering errno values
 * instead of throwing. Copying is a mutual recursion: copyMissing() walks one folder and hands
 * each name to copyEntry(), which copies a leaf or calls copyMissing() again for a folder. Entry
 * types come from linkStatus(), which reports a link as a link, and files are opened with the
 * no-follow flag; this is what keeps the walks inside the tree they were given.
 */
#include "install/FileTree.h"

#include <cerrno>
#include <cstring>

namespace filetree {
namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

bool skipped(const std::string& name, const char* const* skip) {
  for (; skip && *skip; ++skip) {
    if (name == *skip) return true;
  }
  return false;
}

// Exclusive creation makes the copy fail rather than overwrite a file that appeared at the target
// after copyEntry() looked.
int copyFile(const std::string& from, const std::string& to, unsigned mode) {
  osx::FsHandle in = fs().open(from, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!in.ok()) return in.error;
  osx::FsHandle out =
      fs().open(to, osx::kFsWrite | osx::kFsCreate | osx::kFsExclusive | osx::kFsNoFollow, mode);
  if (!out.ok()) {
    fs().close(in.fd);
    return out.error;
  }
  int error = 0;
  char buffer[1 << 16];
  while (error == 0) {
    osx::FsSize got = fs().read(in.fd, buffer, sizeof buffer);
    if (!got.ok()) error = got.error;
    // A read of size 0 is the end of the file, so an empty source gives an empty target and no
    // error.
    if (error != 0 || got.size == 0) break;
    error = fs().write(out.fd, buffer, got.size).error;
  }
  fs().close(in.fd);
  // The result of this close counts, because a file system may report a failed write only here;
  // the source was only read, so its close is not checked. An earlier error is kept, as the first
  // one is the answer.
  osx::FsStatus closed = fs().close(out.fd);
  if (error == 0) error = closed.error;
  // The mode given at creation is reduced by the process's umask: 0775 under umask 022 would end
  // as 0755. Setting it again gives the exact bits.
  if (error == 0) error = fs().setPermissions(to, mode).error;
  return error;
}

int copyEntry(const std::string& from, const std::string& to) {
  osx::FsInfo source = fs().linkStatus(from);
  if (!source.ok()) return source.error;
  osx::FsInfo target = fs().linkStatus(to);
  if (target.ok()) {
    // Only two real folders are merged. A link to a folder on either side counts as an existing
    // leaf, and the target stays as it is.
    if (source.type == osx::FsInfo::Directory && target.type == osx::FsInfo::Directory) {
      return copyMissing(from, to, nullptr);
    }
    return 0;  // what is there already wins
  }
  switch (source.type) {
    case osx::FsInfo::Directory: {
      osx::FsStatus made = fs().makeDirectory(to, source.mode);
      return made.ok() ? copyMissing(from, to, nullptr) : made.error;
    }
    case osx::FsInfo::Link: {
      // The link's text is copied unchanged, so a relative link points from its new place.
      osx::FsLink link = fs().readLink(from);
      return link.ok() ? fs().makeLink(link.target, to).error : link.error;
    }
    case osx::FsInfo::Regular:
      return copyFile(from, to, source.mode);
    default:
      return 0;  // sockets and devices are not carried over
  }
}

}  // namespace

int remove(const std::string& path) {
  // The system would read such a path only up to the NUL, and recurse into
  // the same folder without end.
  if (path.empty() || path.find('\0') != std::string::npos) return EINVAL;
  osx::FsInfo info = fs().linkStatus(path);
  // A path that is already gone counts as removed, here and after the calls below, so a removal
  // that stopped halfway can simply be repeated.
  if (!info.ok()) return info.error == ENOENT ? 0 : info.error;
  if (info.type != osx::FsInfo::Directory) {
    int error = fs().unlink(path).error;
    return error == ENOENT ? 0 : error;
  }
  osx::FsListing listing = fs().list(path);
  if (!listing.ok()) return listing.error;
  for (const auto& name : listing.names) {
    // The folder has to be empty before removeDirectory(), so its entries go first; the first
    // failure ends the walk and leaves the rest in place.
    if (int error = remove(path + "/" + name)) return error;
  }
  int error = fs().removeDirectory(path).error;
  return error == ENOENT ? 0 : error;
}

int copyMissing(const std::string& from, const std::string& to, const char* const* skip) {
  osx::FsListing listing = fs().list(from);
  if (!listing.ok()) return listing.error;
  for (const auto& name : listing.names) {
    // copyEntry() passes no skip list on, so a name listed here is still copied when it occurs
    // deeper in the tree.
    if (skipped(name, skip)) continue;
    if (int error = copyEntry(from + "/" + name, to + "/" + name)) return error;
  }
  return 0;
}

int writeDurably(const std::string& path, const std::string& content, bool durable) {
  osx::FsAtomicWriteOptions options;
  options.durable = durable;
  return fs().writeAtomically(path, content, options).error;
}

int readAll(const std::string& path, std::string& content) {
  content.clear();
  osx::FsHandle in = fs().open(path, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!in.ok()) return in.error;
  int error = 0;
  char buffer[1 << 14];
  while (true) {
    osx::FsSize got = fs().read(in.fd, buffer, sizeof buffer);
    // After a failed read, content keeps the part read so far; only an answer of 0 means it is
    // whole.
    if (!got.ok()) error = got.error;
    if (error != 0 || got.size == 0) break;
    content.append(buffer, got.size);
  }
  fs().close(in.fd);
  return error;
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  osx::FsLink cwd = fs().currentDirectory();
  std::string base = cwd.ok() ? cwd.target : ".";
  if (path.empty() || path == ".") return base;
  // With the current directory "/opt", both "data" and "./data" become "/opt/data". Nothing else
  // is normalized: "../data" becomes "/opt/../data".
  return base + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

std::string errorText(int error) { return error == 0 ? "no error" : std::strerror(error); }

}  // namespace filetree
