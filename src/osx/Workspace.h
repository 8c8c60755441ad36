#pragma once

#include <string>
#include <vector>

namespace osx {

// Stand-in for the shared workspace's application launch. An application is
// a bundle folder X.app whose Contents/Info.plist (XML form) names its
// program in CFBundleExecutable; the program is Contents/MacOS/<name>.
//
// The program is started as a separate process in a session of its own, so
// that it outlives the caller and is not part of its process group. Its
// standard input is /dev/null, its standard output and error are the
// caller's, its current directory is the caller's. It is executed directly,
// never through a shell. Safe to call from any thread.
class Workspace {
 public:
  static Workspace& sharedWorkspace();

  // Starts the application at bundlePath with arguments (not counting the
  // program path, which becomes argv[0]). Answers true when the program was
  // started; false when the bundle has no usable Info.plist or program, or
  // the start failed. A started program is never waited for.
  bool launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments);

  // The program that launchApplication would start: "" when Info.plist is
  // missing or names no usable CFBundleExecutable (empty, or holding "/").
  static std::string bundleExecutablePath(const std::string& bundlePath);
};

}  // namespace osx
