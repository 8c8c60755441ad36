/*
 * Derives the bundle path from the names in the executable's path alone, without consulting the
 * disk; it is empty when that path cannot be had.
 */
#include "osx/Bundle.h"

#include <filesystem>

#include "osx/ProcessInfo.h"

namespace osx {

std::string Bundle::bundlePathForExecutable(const std::string& executable) {
  std::filesystem::path exe(executable);
  std::filesystem::path macos = exe.parent_path();
  std::filesystem::path contents = macos.parent_path();
  std::filesystem::path bundle = contents.parent_path();
  // With /a/X.app/Contents/MacOS/x all three names match and /a/X.app results; /usr/bin/x falls
  // through to /usr/bin.
  if (macos.filename() == "MacOS" && contents.filename() == "Contents" &&
      bundle.extension() == ".app") {
    return bundle.string();
  }
  return macos.string();
}

std::string Bundle::mainBundlePath() {
  char buf[65536];
  uint32_t size = sizeof(buf);
  if (getExecutablePath(buf, &size) != 0) return "";
  return bundlePathForExecutable(buf);
}

}  // namespace osx
