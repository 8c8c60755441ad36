#pragma once

#include <string>

#include "osx/FileSystem.h"

// Tree operations on the current osx::FileSystem that never follow a
// symbolic link: a link is treated as a leaf (removed, copied as a link),
// never as the folder or file it points at. Each answers the errno of the
// first call that failed (0 on success); none throws or logs. Not safe
// against another process changing the same tree meanwhile.
namespace filetree {

// Removes path (a file, a link or a whole folder); a missing path is fine,
// an empty one or one holding a NUL byte is refused with EINVAL. Links
// among the path's folders are the caller's to refuse (install/InstallRoots).
int remove(const std::string& path);

// Copies into to every entry of from that to does not have yet, recursing
// into folders both have; permission bits are kept. skip names entries of
// from's top level that are not copied (nullptr-terminated, may be null).
int copyMissing(const std::string& from, const std::string& to, const char* const* skip);

// Writes content to path as a whole (osx::FileSystem::writeAtomically with
// the temporary file path + ".new"): a temporary file beside it, fsync,
// rename over path, fsync of the folder. With durable false the two fsyncs
// are left out: readers still see the old or the new content whole, but a
// power loss may lose the change.
int writeDurably(const std::string& path, const std::string& content, bool durable = true);

// The whole content of a plain file (a link is refused with ELOOP).
int readAll(const std::string& path, std::string& content);

// path made absolute against the current directory.
std::string absolute(const std::string& path);

// The text of an errno value.
std::string errorText(int error);

}  // namespace filetree
