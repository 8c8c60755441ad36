// The command-line settings: Settings built from an argument vector.
//
// The input is split at NUL bytes into arguments (after the program path).
// Everything happens in the process's private root: HOME is root/home, the
// current directory root/cwd (emptied before every input), the application
// data folder root/appdata. Arguments are given as the launcher's file
// names read them (a backslash is a path separator, so it is written as
// "/"), and so that the folders the settings make stay in the root, an
// argument that starts with "/" (other than "/" itself) is moved under the
// root, and inputs with a ".." component are skipped.
//
// Properties:
// - every "--workDir" value that names a directory after construction has
//   become an absolute path to that same directory (a literal "~" is a
//   plain name, relative to the current directory, like any other; for
//   "~/x" only that the result is an absolute path to a directory);
// - when no start-directory error was recorded and a "--workDir" was
//   given, the start directory is that directory, as an absolute path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzPlatform.h"
#include "FuzzSupport.h"
#include "entry/Settings.h"

namespace {

struct World {
  World() : root(fwfuzz::processRoot()), cwd(root + "/cwd") {
    fwfuzz::freshDirectory(root + "/home");
    fwfuzz::freshDirectory(root + "/appdata");
    setenv("HOME", (root + "/home").c_str(), 1);
    platform.appDataFolder = root + "/appdata";
    platform.appDir = root + "/app";
    platform.executable = root + "/launcher";
  }
  std::string root, cwd;
  std::string launchDir = std::filesystem::current_path().string();  // restored after each input
  fwfuzz::FuzzPlatform platform;
};

bool hasDotDot(const std::string& arg) {
  size_t at = 0;
  while ((at = arg.find("..", at)) != std::string::npos) {
    bool starts = at == 0 || arg[at - 1] == '/';
    bool ends = at + 2 == arg.size() || arg[at + 2] == '/';
    if (starts && ends) return true;
    ++at;
  }
  return false;
}

std::string slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// A name the system cannot look up (too long, say) is no directory: the
// throwing lookup would end the program on an input the settings handled.
bool isDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  static World world;
  std::vector<std::string> original{world.root + "/launcher"};
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  while (from <= input.size() && original.size() < 32) {
    size_t to = input.find('\0', from);
    if (to == std::string::npos) to = input.size();
    std::string arg = input.substr(from, to - from);
    // Paths are read as File reads them: a backslash is a separator.
    std::string path = slashes(arg);
    if (hasDotDot(path)) return -1;
    if (path.size() > 1 && path[0] == '/') path = world.root + path;
    original.push_back(path);
    from = to + 1;
  }

  if (chdir(world.root.c_str()) != 0) fwfuzz::fail("chdir " + world.root);
  fwfuzz::freshDirectory(world.cwd);
  if (chdir(world.cwd.c_str()) != 0) fwfuzz::fail("chdir " + world.cwd);

  std::vector<std::string> args = original;
  Settings settings(&world.platform, args);
  const size_t count = original.size();  // the settings append two more
  fwfuzz::check(args.size() == count + 2, "argument count changed");

  const std::string* firstWorkDir = nullptr;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (args[i] != "--workDir") continue;
    const std::string& before = original[i + 1];
    const std::string& after = args[i + 1];
    if (!firstWorkDir) firstWorkDir = &before;
    const std::string what = "--workDir \"" + before + "\" became \"" + after + "\"";
    if (before.rfind("~/", 0) == 0) {
      // Whether "~/x" means the home folder's x or a folder "~" here is
      // the settings' choice; either way the value must end up absolute.
      if (isDirectory(before) || isDirectory(after)) {
        fwfuzz::check(isAbsolute(after) && isDirectory(after), what);
      }
      continue;
    }
    if (!isDirectory(before)) continue;
    fwfuzz::check(isAbsolute(after) && fwfuzz::sameObject(before, after), what);
  }
  if (firstWorkDir && settings.startDirErrorMessage.empty() && firstWorkDir->rfind("~/", 0) != 0) {
    const std::string start = settings.startDir.getPath();
    fwfuzz::check(isAbsolute(start) && fwfuzz::sameObject(start, *firstWorkDir),
                  "--workDir \"" + *firstWorkDir + "\" gave the start directory \"" + start + "\"");
  }
  if (chdir(world.launchDir.c_str()) != 0) fwfuzz::fail("chdir " + world.launchDir);
  return 0;
}
