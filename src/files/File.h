#pragma once

#include <cstddef>
#include <fstream>
#include <list>
#include <string>
#include <vector>

class LogFile;

// Normalises a path: backslashes become slashes and every trailing slash is
// removed, except that a path of slashes only is the root "/". With
// stripLeading, leading slashes go as well (the root becomes "").
// Dot components and doubled inner slashes are kept.
std::string sanitizeFilePath(const std::string& path, bool stripLeading);

class File;

// dir's path, then "/" (none after the root) and rel when rel is not empty,
// normalised.
std::string createPathFromFileAndPath(const File& dir, const std::string& rel);

// A path (normalised, possibly relative to the current directory) and a file
// stream that is opened on demand. Copies copy the path only and start with
// a closed stream. No operation throws or logs: failures are reported by the
// boolean results, by "" or by the stream's state.
//
// Not thread-safe: one File is used by one thread at a time.
class File {
 public:
  enum FileSearchType { Directories = 1, Files = 2 };

  explicit File(const std::string& path);
  File(const File& other);
  File(const File& dir, const std::string& rel);
  File& operator=(const File& other);
  ~File() = default;

  const std::string& getPath() const { return mPath; }
  std::string getNativePath() const { return mPath; }
  std::fstream& stream() { return mStream; }

  // Opens the stream with a std::ios_base::openmode bit set. Returns false
  // without opening when the path is a directory; true otherwise, also when
  // the open failed (isFileOpen() tells).
  bool openFile(unsigned mode);
  bool isFileOpen() { return mStream.is_open(); }
  void write(const char* data, std::size_t n);
  void flush();
  void close();

  bool exist() const;
  bool isFile() const;
  bool isDirectory() const;
  bool mkDir() const;
  bool mkDirs() const;
  // Removes the file, or the directory with everything in it.
  bool remove() const;
  // Moves or renames to dest; fails when dest exists.
  bool move(const std::string& dest);
  // Makes the file executable for its owner, readable for everybody.
  void setExecutableFlag();
  bool isWriteable();
  // Creates the directory when missing and answers its absolute resolved
  // path; the path unchanged when it can be neither made nor resolved. A
  // leading "~" is a plain name, the same directory that is made.
  std::string createDirectoryAndGetFullPath();
  // 40 lower-case hex digits of the file's SHA-1; "" for a missing path or a
  // directory.
  std::string getSHA1();

  // Lists the entries of this directory that are of the given type and match
  // the predicate pattern (FindFilesPatterns); appends them to out.
  void findFiles(FileSearchType type, const std::string& pattern, bool recursive,
                 std::vector<File>& out);
  void findFiles(FileSearchType type, const std::string& pattern, bool recursive,
                 std::vector<File>& out, const std::string& dir);

  // Starts this file as a separate process with args in the working
  // directory dir (the current one when dir is empty), never through a
  // shell. With wait, blocks until the process has ended. False, with the
  // failure's name and reason logged, when it could not be started.
  bool launchApplication(std::list<std::string> args, const std::string& dir, bool wait,
                         LogFile& log);

  template <class T>
  std::ostream& operator<<(const T& value) {
    return static_cast<std::ostream&>(mStream) << value;
  }

 private:
  std::string mPath;
  std::fstream mStream;
};
