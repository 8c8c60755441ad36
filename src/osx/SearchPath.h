#pragma once

#include <string>

namespace osx {

// Stand-in for the user-folder lookup: the user's application-support
// directory, the home folder (HOME, else the password database) followed
// by "/Library/Application Support". It need not exist.
std::string applicationSupportDirectory();

}  // namespace osx
