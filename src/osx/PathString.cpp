/*
 * Finds the home directory and edits paths as text; only resolvingPath looks at the file system.
 */
#include "osx/PathString.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace osx {

std::string PathString::homeDirectory() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string PathString::expandingTildeInPath(const std::string& path) {
  // "~name" is left alone; only the user's own home is expanded.
  if (path == "~" || path.rfind("~/", 0) == 0) return homeDirectory() + path.substr(1);
  return path;
}

static std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  // The added slash ends the last component, so it needs no handling after the loop.
  for (char c : path + "/") {
    if (c != '/') {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

std::string PathString::standardizingPath(const std::string& path) {
  std::string expanded = expandingTildeInPath(path);
  bool absolute = !expanded.empty() && expanded[0] == '/';
  std::vector<std::string> out;
  for (const auto& part : components(expanded)) {
    // "/a/./b/../c" becomes "/a/c", and ".." at the root is dropped. A relative path keeps its
    // "..", as what precedes it is unknown.
    if (part == ".." && absolute) {
      if (!out.empty()) out.pop_back();
    } else {
      out.push_back(part);
    }
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) result += (i ? "/" : "") + out[i];
  // "./" loses all its components and becomes "."; an empty path stays empty.
  return result.empty() && !expanded.empty() ? "." : result;
}

std::string PathString::appendingPathComponent(const std::string& path, const std::string& name) {
  if (path.empty()) return name;
  if (path.back() == '/') return path + name;
  return path + "/" + name;
}

std::string PathString::resolvingPath(const std::string& path, bool& ok) {
  char* resolved = realpath(path.c_str(), nullptr);
  ok = resolved != nullptr;
  std::string result = ok ? resolved : "";
  // realpath allocated the buffer, so it is freed after the copy; freeing null does nothing.
  std::free(resolved);
  return result;
}

}  // namespace osx
