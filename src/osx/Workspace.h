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

  // For a program that works in the caller's terminal (the updater's
  // progress): when the caller was started in the foreground of a terminal,
  // the program is started in the caller's own process group instead of a
  // session of its own, so that the terminal's Ctrl-C reaches it, and the
  // call returns only once it has ended (the caller ignores the interrupt
  // meanwhile), so that the shell takes its terminal back only then.
  // Waiting is also what keeps the program from ending with the caller.
  // Otherwise (no terminal, or in the background) exactly launchApplication.
  // Call from the first thread, with no other thread changing the reactions
  // to signals.
  bool launchApplicationFromTerminal(const std::string& bundlePath,
                                     const std::vector<std::string>& arguments);

  // The program that launchApplication would start: "" when Info.plist is
  // missing or names no usable CFBundleExecutable (empty, or holding "/").
  static std::string bundleExecutablePath(const std::string& bundlePath);
};

}  // namespace osx
