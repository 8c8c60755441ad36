/*
 * Builds the application-support path, dropping one trailing slash of the home directory before
 * appending.
 */
#include "osx/SearchPath.h"

#include "osx/PathString.h"

namespace osx {

std::string applicationSupportDirectory() {
  std::string home = PathString::homeDirectory();
  if (!home.empty() && home.back() == '/') home.pop_back();
  return home + "/Library/Application Support";
}

}  // namespace osx
