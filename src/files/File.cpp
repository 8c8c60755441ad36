/*
 * Pairs a path with a stream: existence checks, moves and removals go by path to the shared file
 * manager, while contents pass through the stream. Paths are normalised on construction and then
 * only copied, so later joins start from cleaned text. Opening for writing goes through
 * prepareForWriting before the stream, and a failed open shows in the stream's state, which
 * getSHA1 checks before it reads.
 */
#include "files/File.h"

#include "files/LogFile.h"
#include "files/SHA1.h"
#include "osx/FileManager.h"
#include "osx/FileSystem.h"
#include "osx/PathString.h"
#include "osx/Predicate.h"

namespace {
osx::FileManager& fileManager() { return osx::FileManager::defaultManager(); }

// Opening for writing goes through the file-system object first, so that
// it creates (or truncates) the file, refuses a symbolic link in its place
// and can be made to fail in tests; the stream then opens what it made.
bool prepareForWriting(const std::string& path, std::ios_base::openmode mode) {
  // The same choices as the stream's own ("a", "r+", "w").
  unsigned flags = osx::kFsWrite | osx::kFsNoFollow;
  // A mode of out and binary, with neither in nor app, becomes create and truncate; in and out
  // together add no flag here, so the old contents stay and the file has to exist already.
  if (mode & std::ios_base::app) {
    flags |= osx::kFsAppend | osx::kFsCreate;
  } else if (!(mode & std::ios_base::in) || (mode & std::ios_base::trunc)) {
    flags |= osx::kFsCreate | osx::kFsTruncate;
  }
  osx::FileSystem& fs = osx::FileSystem::current();
  osx::FsHandle handle = fs.open(path, flags, 0644);
  if (!handle.ok()) return false;
  // The handle only prepares the file and is closed before the stream opens the same path; a
  // failed close counts as a failed preparation.
  return fs.close(handle.fd).ok();
}
}  // namespace

std::string sanitizeFilePath(const std::string& path, bool stripLeading) {
  std::string result = path;
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  while (!result.empty() && result.back() == '/') result.pop_back();
  if (stripLeading) {
    size_t first = result.find_first_not_of('/');
    result = first == std::string::npos ? std::string() : result.substr(first);
  }
  return result;
}

std::string createPathFromFileAndPath(const File& dir, const std::string& rel) {
  std::string result = dir.getPath();
  if (!rel.empty()) result += "/" + rel;
  return sanitizeFilePath(result, false);
}

File::File(const std::string& path) : mPath(sanitizeFilePath(path, false)) {}

File::File(const File& other) : mPath(other.mPath) {}

File::File(const File& dir, const std::string& rel)
    : mPath(createPathFromFileAndPath(dir, sanitizeFilePath(rel, false))) {}

File& File::operator=(const File& other) {
  if (this != &other) mPath = other.mPath;
  return *this;
}

bool File::openFile(unsigned mode) {
  if (isDirectory()) return false;
  auto openMode = static_cast<std::ios_base::openmode>(mode);
  if ((openMode & std::ios_base::out) && !prepareForWriting(mPath, openMode)) return true;
  mStream.open(mPath, openMode);
  return true;
}

void File::write(const char* data, std::size_t n) {
  if (!isDirectory()) mStream.write(data, static_cast<std::streamsize>(n));
}

void File::flush() {
  if (!isDirectory()) mStream.flush();
}

void File::close() { mStream.close(); }

bool File::exist() const { return fileManager().fileExistsAtPath(mPath); }

bool File::isFile() const {
  bool isDir = false;
  return fileManager().fileExistsAtPath(mPath, isDir) && !isDir;
}

bool File::isDirectory() const {
  bool isDir = false;
  return fileManager().fileExistsAtPath(mPath, isDir) && isDir;
}

bool File::mkDir() const { return fileManager().createDirectoryAtPath(mPath, false); }

bool File::mkDirs() const { return fileManager().createDirectoryAtPath(mPath, true); }

bool File::remove() const { return fileManager().removeItemAtPath(mPath); }

// This object keeps its old path after a successful move, so dest needs a File of its own.
bool File::move(const std::string& dest) { return fileManager().moveItemAtPath(mPath, dest); }

void File::setExecutableFlag() { fileManager().setPosixPermissions(mPath, 0755); }

bool File::isWriteable() {
  std::string path = mPath;
  // Normalising took the trailing slash off, so a directory "/a/b" is asked about as "/a/b/".
  if (isDirectory() && (path.empty() || path.back() != '/')) path += "/";
  return fileManager().isWritableFileAtPath(path);
}

std::string File::createDirectoryAndGetFullPath() {
  if (!exist() && !mkDirs()) return mPath;
  std::string standard = osx::PathString::standardizingPath(mPath);
  bool ok = false;
  std::string resolved = osx::PathString::resolvingPath(standard, ok);
  return ok ? resolved : mPath;
}

std::string File::getSHA1() {
  // A stream that is still open would make the open below fail. Closing it also makes the digest
  // start at the first byte, and the caller finds the stream closed afterwards.
  if (isFileOpen()) close();
  if (!isFile()) return "";
  SHA1 checksum;
  openFile(std::ios_base::in | std::ios_base::binary);
  // An unreadable file has no digest; it must not pass for an empty one.
  if (!isFileOpen()) return "";
  checksum.update(mStream);
  close();
  return checksum.final();
}

void File::findFiles(FileSearchType type, const std::string& pattern, bool recursive,
                     std::vector<File>& out) {
  findFiles(type, pattern, recursive, out, getPath());
}

// Goes through the names twice: directories first, each followed by its own contents when
// recursive, then the files of this directory. With sub/x and y in dir, a recursive search for
// Files puts x before y in out.
void File::findFiles(FileSearchType type, const std::string& pattern, bool recursive,
                     std::vector<File>& out, const std::string& dir) {
  osx::Predicate predicate = osx::Predicate::predicateWithFormat(pattern);
  bool ok = false;
  std::vector<std::string> names = fileManager().contentsOfDirectoryAtPath(dir, ok);
  for (const auto& name : names) {
    std::string full = osx::PathString::appendingPathComponent(dir, name);
    bool isDir = false;
    if (!fileManager().fileExistsAtPath(full, isDir) || !isDir) continue;
    // A directory is matched by its full path but a file by its bare name, so a LIKE pattern meant
    // for directories has to cover the whole path.
    if (type != Files && predicate.evaluateWithObject(full)) out.push_back(File(full));
    // The search descends whether or not the directory itself matched.
    if (recursive) findFiles(type, pattern, recursive, out, full);
  }
  if (type == Directories) return;
  for (const auto& name : names) {
    if (!predicate.evaluateWithObject(name)) continue;
    std::string full = osx::PathString::appendingPathComponent(dir, name);
    bool isDir = false;
    if (fileManager().fileExistsAtPath(full, isDir) && !isDir) out.push_back(File(full));
  }
}
