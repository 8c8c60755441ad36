/*
 * Ties a finished unpack to its download through a two-line text file: the staged path, then the
 * download's size in bytes. record() writes it last, and adopt() or adoptFile() uses it up through
 * takeRecord() before looking at the staged item itself. Another staged path or a download of
 * another size makes the answer false.
 */
#include "install/StreamedUnpack.h"

#include <ios>
#include <string>

#include "files/File.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

namespace streamedunpack {
namespace {

std::string recordPath(const std::string& download) { return download + ".unpacked"; }

// The size of the plain file at path, or -1.
long long sizeOf(const std::string& path) {
  osx::FsInfo info = osx::FileSystem::current().stat(path);
  // A folder gives -1 too, so record() refuses it and takeRecord() never matches it.
  return info.ok() && info.type == osx::FsInfo::Regular ? static_cast<long long>(info.size) : -1;
}

}  // namespace

Staging packageStaging(const std::string& appDir) {
  return Staging(installpaths::parentOf(filetree::absolute(appDir)) + "/package");
}

bool record(const std::string& download, const std::string& staged) {
  long long size = sizeOf(download);
  if (size < 0) return false;
  File file(recordPath(download));
  file.openFile(std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file.isFileOpen()) return false;
  file.stream() << staged << '\n' << size << '\n';
  file.stream().flush();
  bool written = !file.stream().fail();
  file.close();
  // A half-written record must not stay for a later adopt().
  if (!written) forget(download);
  return written;
}

void forget(const std::string& download) { File(recordPath(download)).remove(); }

namespace {

// Takes the record: true when it names staged and the download has the
// recorded size. The record is removed either way.
bool takeRecord(const std::string& download, const std::string& staged) {
  std::string named;
  long long size = -1;
  {
    File file(recordPath(download));
    file.openFile(std::ios::in | std::ios::binary);
    if (!file.isFileOpen()) return false;
    std::getline(file.stream(), named);
    file.stream() >> size;
    // A number that cannot be parsed leaves 0 in size, which would match an empty download; -1
    // matches nothing.
    if (file.stream().fail()) size = -1;
  }
  forget(download);
  return named == staged && size >= 0 && sizeOf(download) == size;
}

}  // namespace

bool adopt(const std::string& download, const std::string& staged) {
  // The record is used up first, even when the staged item then proves to be no folder.
  return takeRecord(download, staged) &&
         osx::FileSystem::current().linkStatus(staged).type == osx::FsInfo::Directory;
}

bool adoptFile(const std::string& download, const std::string& staged) {
  return takeRecord(download, staged) &&
         osx::FileSystem::current().linkStatus(staged).type == osx::FsInfo::Regular;
}

}  // namespace streamedunpack
