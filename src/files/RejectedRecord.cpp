/*
 * Gets a bad or unwanted record out of the way by renaming or unlinking it. reject() adds
 * reporting to setAside(), and remove() falls back on reject() for what it will not unlink.
 */
#include "files/RejectedRecord.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "files/LogFile.h"
#include "osx/FileSystem.h"
#include "osx/SystemLog.h"

namespace rejectedrecord {

std::string asideName(const std::string& path) { return path + ".rejected"; }

std::string setAside(const std::string& path, const std::string& fault) {
  std::string aside = asideName(path);
  std::string line = "Rejected the record " + path + " (" + fault + ")";
  // rename() moves a link itself and replaces an older rejected file.
  osx::FsStatus moved = osx::FileSystem::current().rename(path, aside);
  if (moved.ok()) return line + "; moved aside to " + aside;
  return line + "; it could not be moved aside (" + std::strerror(moved.error) + ")";
}

void reject(const std::string& path, const std::string& fault, LogFile* log) {
  std::string line = setAside(path, fault);
  if (log) {
    *log << line << std::endl;
  } else {
    // The line goes in as an argument because a '%' in the path would otherwise be read as a
    // format directive.
    osx::NSLog("%s", line.c_str());
  }
}

bool remove(const std::string& path, LogFile* log) {
  osx::FileSystem& fs = osx::FileSystem::current();
  osx::FsInfo info = fs.linkStatus(path);
  if (!info.ok()) return info.error == ENOENT;
  if (info.type == osx::FsInfo::Regular || info.type == osx::FsInfo::Link) {
    osx::FsStatus removed = fs.unlink(path);
    // ENOENT means the record vanished after linkStatus, which is the result wanted.
    return removed.ok() || removed.error == ENOENT;
  }
  reject(path, "not a plain file", log);
  // reject() does not tell whether the rename worked, so the name is looked at again.
  return !fs.linkStatus(path).ok();
}

}  // namespace rejectedrecord
