#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace osx {

// The outcome of one file-system call: error is 0 on success, otherwise the
// errno the system answered (or EINVAL for an argument refused before any
// call was made).
struct FsStatus {
  int error = 0;
  bool ok() const { return error == 0; }
};

// An open descriptor (fd >= 0 on success).
struct FsHandle {
  int fd = -1;
  int error = 0;
  bool ok() const { return error == 0 && fd >= 0; }
};

// A byte count (written or read).
struct FsSize {
  std::size_t size = 0;
  int error = 0;
  bool ok() const { return error == 0; }
};

// What lstat or stat found. type is Missing with error ENOENT when the path
// does not exist.
struct FsInfo {
  enum Type { Missing, Regular, Directory, Link, Other };
  Type type = Missing;
  unsigned mode = 0;  // permission bits only
  std::int64_t size = 0;
  int error = 0;
  std::uint64_t id = 0;             // the file's identity (inode) on its file system
  std::uint64_t device = 0;         // the file system holding it
  std::int64_t modificationNs = 0;  // last change of the contents
  std::int64_t statusChangeNs = 0;  // last change of the contents or the entry
  bool ok() const { return error == 0; }
};

// The target of a symbolic link.
struct FsLink {
  std::string target;
  int error = 0;
  bool ok() const { return error == 0; }
};

// The names in a directory, without "." and "..", in the file system's order.
struct FsListing {
  std::vector<std::string> names;
  int error = 0;
  bool ok() const { return error == 0; }
};

// The space a file system has left (statvfs: the blocks an unprivileged
// writer may still use, times the fragment size).
struct FsSpace {
  std::uint64_t available = 0;
  int error = 0;
  bool ok() const { return error == 0; }
};

// A file's bytes mapped into memory (data is null for an empty mapping).
struct FsMapping {
  char* data = nullptr;
  std::size_t size = 0;
  int error = 0;
  bool ok() const { return error == 0; }
};

// The kinds of calls, one per virtual operation below; fault injection in
// tests names them.
enum class FsOp {
  Open,
  Read,
  Write,
  Sync,
  Close,
  Truncate,
  Rename,
  Exchange,
  Unlink,
  RemoveDirectory,
  MakeDirectory,
  Stat,
  LinkStatus,
  ReadLink,
  MakeLink,
  SyncDirectory,
  SetPermissions,
  List,
  Access,
  Lock,
  ChangeDirectory,
  CurrentDirectory,
  FreeSpace,
  StartWriteBack,
  HardLink,
  Map,
  Unmap,
  FileStatus,
};
const char* fsOpName(FsOp op);

// Options of open(); combine with |.
enum FsOpenFlags : unsigned {
  kFsRead = 1u << 0,
  kFsWrite = 1u << 1,
  kFsCreate = 1u << 2,     // create when missing
  kFsExclusive = 1u << 3,  // with kFsCreate: fail with EEXIST when present
  kFsTruncate = 1u << 4,
  kFsAppend = 1u << 5,
  kFsNoFollow = 1u << 6,   // fail with ELOOP when the last component is a link
  kFsDirectory = 1u << 7,  // fail with ENOTDIR unless a directory
};

// How writeAtomically names and keeps its temporary file.
struct FsAtomicWriteOptions {
  // Appended to the target's path for the temporary file beside it (one
  // writer at a time per name: a file of that name is replaced).
  std::string temporarySuffix = ".new";
  // With false the fsync of the file and of its folder are left out:
  // readers still see the old or the new content whole, but a power loss
  // may lose the change.
  bool durable = true;
  unsigned mode = 0644;  // of a new file (the umask applies)
};

// What writeAtomically did: failedStep names the call that failed, error
// its errno (0 on success; failedStep is then meaningless).
struct FsWriteResult {
  FsOp failedStep = FsOp::Open;
  int error = 0;
  bool ok() const { return error == 0; }
};

// The file services of the system behind one replaceable object, so that a
// test can put a wrapper in front that fails a chosen call (the real one,
// PosixFileSystem, is the only code that makes these system calls).
// Every operation answers with a value carrying the errno; none throws or
// logs. Implementations must be safe to call from any thread.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The object every caller uses: the real file system unless a
  // ScopedFileSystem is installed. The reference stays valid while the
  // installed object lives.
  static FileSystem& current();
  // The real file system (a process-wide object that is never destroyed).
  static FileSystem& posix();

  virtual FsHandle open(const std::string& path, unsigned flags, unsigned mode) = 0;
  virtual FsSize read(int fd, char* data, std::size_t n) = 0;
  // Writes all n bytes (retrying short writes); size tells how many went out.
  virtual FsSize write(int fd, const char* data, std::size_t n) = 0;
  virtual FsStatus sync(int fd) = 0;
  virtual FsStatus close(int fd) = 0;
  virtual FsStatus truncate(int fd, std::int64_t size) = 0;
  // Replaces to when it exists (a file, or an empty directory).
  virtual FsStatus rename(const std::string& from, const std::string& to) = 0;
  // Atomically exchanges two existing entries of one file system (each
  // name then names what the other did). ENOTSUP, EINVAL or ENOSYS when the
  // file system cannot; callers then fall back to two renames.
  virtual FsStatus exchange(const std::string& a, const std::string& b) = 0;
  // Removes a file or a link (never its target).
  virtual FsStatus unlink(const std::string& path) = 0;
  virtual FsStatus removeDirectory(const std::string& path) = 0;
  virtual FsStatus makeDirectory(const std::string& path, unsigned mode) = 0;
  // stat follows links, linkStatus does not.
  virtual FsInfo stat(const std::string& path) = 0;
  virtual FsInfo linkStatus(const std::string& path) = 0;
  // What fstat finds of an open descriptor's file.
  virtual FsInfo fileStatus(int fd) = 0;
  virtual FsLink readLink(const std::string& path) = 0;
  virtual FsStatus makeLink(const std::string& target, const std::string& path) = 0;
  // Makes the directory's entries (creations, renames, removals) durable.
  virtual FsStatus syncDirectory(const std::string& path) = 0;
  virtual FsStatus setPermissions(const std::string& path, unsigned mode) = 0;
  virtual FsListing list(const std::string& path) = 0;
  // access(2) with R_OK/W_OK/X_OK style bits (4, 2, 1).
  virtual FsStatus access(const std::string& path, int bits) = 0;
  // flock(2) on an open descriptor: exclusive or shared; with wait false it
  // fails with EWOULDBLOCK when another holder has it.
  virtual FsStatus lock(int fd, bool exclusive, bool wait) = 0;
  virtual FsStatus changeDirectory(const std::string& path) = 0;
  virtual FsLink currentDirectory() = 0;
  // The bytes still free on the file system holding path (which must
  // exist), as statvfs answers them for an unprivileged writer.
  virtual FsSpace freeSpace(const std::string& path) = 0;
  // Starts writing the file's cached data to its disk and returns without
  // waiting for it (sync_file_range), so that a later sync of the file or
  // a folder holding it finds little left to write. A hint: an error changes
  // nothing that was written, and callers may ignore it.
  virtual FsStatus startWriteBack(int fd) = 0;
  // Makes path a second name of the existing file existing (link(2), never
  // following a link at existing). EXDEV across file systems, EPERM or
  // ENOTSUP where the file system has no hard links: callers then copy.
  virtual FsStatus hardLink(const std::string& existing, const std::string& path) = 0;
  // Maps the first size bytes of the open file fd (mmap, shared): read only,
  // or writable when writable is true (fd then open for reading and writing;
  // the writes reach the file). The pages are the file's own: the system
  // reads them in as they are touched and may drop them again, so a mapping
  // of a large file costs no memory of the process's own. size 0 maps
  // nothing and succeeds. The mapping outlives close(fd) until unmap.
  virtual FsMapping map(int fd, std::size_t size, bool writable) = 0;
  // Ends a mapping map made (and empties it); a writable one's bytes are in
  // the file (not yet durable: sync(fd) for that).
  virtual FsStatus unmap(FsMapping& mapping) = 0;

  // Replaces the file at path with content as a whole, through the calls
  // above (so that a wrapper sees and may fail each step): a temporary file
  // beside path (never through a link), write, fsync, close, rename over
  // path, fsync of the folder. When a step up to the rename fails, path
  // keeps what it had and the temporary file is removed; a failed folder
  // sync is reported with the new content already in place.
  FsWriteResult writeAtomically(const std::string& path, const std::string& content,
                                const FsAtomicWriteOptions& options = {});
};

// Makes fs the current file system for its own lifetime and puts the
// previous one back when it ends. Install and remove it while no other
// thread uses the file system (a test's set-up); nest them like scopes.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* mPrevious;
};

}  // namespace osx
