#pragma once

#include <string>

namespace osx {

// Stand-ins for the path operations of the system's string class.
struct PathString {
  // "~" or "~/..." becomes the user's home followed by the rest; other
  // paths are returned unchanged.
  static std::string expandingTildeInPath(const std::string& path);
  // Expands a tilde, removes "." components, doubled and trailing slashes,
  // and resolves ".." against the preceding component in absolute paths.
  static std::string standardizingPath(const std::string& path);
  // Joins with exactly one "/" between the two.
  static std::string appendingPathComponent(const std::string& path, const std::string& name);
  // The resolved absolute path (the C library's realpath); ok is false and
  // the result empty when resolution fails.
  static std::string resolvingPath(const std::string& path, bool& ok);
  // The user's home directory: HOME, else the password database.
  static std::string homeDirectory();
};

}  // namespace osx
