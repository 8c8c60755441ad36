/*
 * Keeps a count and a runtime home in one small file, read afresh by each call. There is room for
 * one home only, so recording another replaces the first and its count.
 */
#include "install/RuntimeStartFailures.h"

#include <cstdlib>

#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

namespace runtimestart {

// The record: "<count>\n<home>\n".
int failures(const std::string& dataDir, const std::string& home) {
  std::string text;
  if (filetree::readAll(installpaths::startFailures(dataDir), text) != 0) return 0;
  std::size_t newline = text.find('\n');
  // The rest of the text must be exactly the home and a newline, so a record cut short counts as
  // none.
  if (newline == std::string::npos || text.substr(newline + 1) != home + "\n") return 0;
  // atoi gives 0 for text without a number, and a negative count is treated as 0 too.
  int count = std::atoi(text.substr(0, newline).c_str());
  return count > 0 ? count : 0;
}

void setFailures(const std::string& dataDir, const std::string& home, int count) {
  filetree::writeDurably(installpaths::startFailures(dataDir),
                         std::to_string(count) + "\n" + home + "\n", false);
}

int recordFailure(const std::string& dataDir, const std::string& home) {
  int count = failures(dataDir, home) + 1;
  setFailures(dataDir, home, count);
  return count;
}

void clear(const std::string& dataDir) {
  std::string path = installpaths::startFailures(dataDir);
  if (osx::FileSystem::current().linkStatus(path).ok()) filetree::remove(path);
}

}  // namespace runtimestart
