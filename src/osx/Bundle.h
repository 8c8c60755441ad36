#pragma once

#include <string>

namespace osx {

// Stand-in for the main bundle. For a program at X.app/Contents/MacOS/name
// the bundle path is X.app; for any other program it is the program's
// folder. Paths are the resolved (absolute) ones.
struct Bundle {
  static std::string mainBundlePath();
  // The rule above applied to an executable path.
  static std::string bundlePathForExecutable(const std::string& executable);
};

}  // namespace osx
