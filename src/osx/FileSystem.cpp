/*
 * Decides which file system FileSystem::current() hands out, and gives FsOp values printable
 * names. One process-wide atomic pointer holds a borrowed override: ScopedFileSystem swaps it in
 * and out, and current() falls back to posix() while it is null.
 */
#include "osx/FileSystem.h"

#include <atomic>

#include "osx/FileSystemPosix.h"

namespace osx {
namespace {

// A function-local static, so the pointer is ready even when another file's static initialiser
// asks first.
std::atomic<FileSystem*>& installed() {
  static std::atomic<FileSystem*> fs{nullptr};
  return fs;
}

}  // namespace

FileSystem& FileSystem::posix() {
  // Never destroyed: objects destroyed at exit may still write files.
  static FileSystem* fs = new FileSystemPosix;
  return *fs;
}

FileSystem& FileSystem::current() {
  FileSystem* fs = installed().load(std::memory_order_acquire);
  return fs ? *fs : posix();
}

// The exchange stores fs and fetches the old pointer in one step. With A installed and then B, B's
// scope remembers A and A's remembers null, so ending them in reverse order leads back to posix().
ScopedFileSystem::ScopedFileSystem(FileSystem& fs)
    : mPrevious(installed().exchange(&fs, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() { installed().store(mPrevious, std::memory_order_release); }

const char* fsOpName(FsOp op) {
  switch (op) {
    case FsOp::Open:
      return "open";
    case FsOp::Read:
      return "read";
    case FsOp::Write:
      return "write";
    case FsOp::Sync:
      return "sync";
    case FsOp::Close:
      return "close";
    case FsOp::Truncate:
      return "truncate";
    case FsOp::Rename:
      return "rename";
    case FsOp::Exchange:
      return "exchange";
    case FsOp::Unlink:
      return "unlink";
    case FsOp::RemoveDirectory:
      return "removeDirectory";
    case FsOp::MakeDirectory:
      return "makeDirectory";
    case FsOp::Stat:
      return "stat";
    case FsOp::LinkStatus:
      return "linkStatus";
    case FsOp::ReadLink:
      return "readLink";
    case FsOp::MakeLink:
      return "makeLink";
    case FsOp::SyncDirectory:
      return "syncDirectory";
    case FsOp::SetPermissions:
      return "setPermissions";
    case FsOp::List:
      return "list";
    case FsOp::Access:
      return "access";
    case FsOp::Lock:
      return "lock";
    case FsOp::ChangeDirectory:
      return "changeDirectory";
    case FsOp::CurrentDirectory:
      return "currentDirectory";
    case FsOp::FreeSpace:
      return "freeSpace";
    case FsOp::StartWriteBack:
      return "startWriteBack";
    case FsOp::HardLink:
      return "hardLink";
    case FsOp::Map:
      return "map";
    case FsOp::Unmap:
      return "unmap";
    case FsOp::FileStatus:
      return "fileStatus";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; without a default
  // case, compilers can warn about an unnamed new FsOp.
  return "?";
}

}  // namespace osx
