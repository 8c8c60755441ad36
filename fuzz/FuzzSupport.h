#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Helpers shared by the fuzz programs. A broken property is reported on
// standard error and ends the process with abort(), which libFuzzer records
// as a crash and saves the input for.
namespace fwfuzz {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void check(bool holds, const std::string& what) {
  if (!holds) fail(what);
}

inline std::string& processRootPath() {
  static std::string root;
  return root;
}

inline void removeProcessRoot() {
  std::error_code ec;
  std::filesystem::remove_all(processRootPath(), ec);
}

// A directory under the system's temporary folder made on first use and
// kept for the process's life; removed when the process exits normally
// (after a crash it stays, beside the saved input, for a look).
inline const std::string& processRoot() {
  std::string& root = processRootPath();
  if (root.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fwfuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fail("mkdtemp failed");
    root = tmpl;
    std::atexit(removeProcessRoot);
  }
  return root;
}

// Empties dir (made if missing) so that every input starts from the same
// state.
inline void freshDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) fail("cannot make " + dir + ": " + ec.message());
}

// True when a and b name the same existing file system object.
inline bool sameObject(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace fwfuzz
