/*
 * Builds the installation's file names by joining strings and splits paths at their last slash,
 * without touching the disk.
 */
#include "install/InstallPaths.h"

namespace installpaths {

std::string journal(const std::string& dataDir) { return dataDir + "/install-journal"; }
std::string lock(const std::string& dataDir) { return dataDir + "/updater.lock"; }
std::string failures(const std::string& dataDir) { return dataDir + "/update-failures"; }
std::string startFailures(const std::string& dataDir) {
  return dataDir + "/runtime-start-failures";
}
std::string workDir(const std::string& parent) { return parent + "/.fernwatch-staging"; }
std::string sizeRecord(const std::string& javaHome) { return javaHome + "/.installed-sizes"; }

// "/a/b" gives "/a", "/a" gives "/" and "a" gives "."; the root needs its own case, as the cut
// would leave an empty string.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string nameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace installpaths
