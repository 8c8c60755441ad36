#pragma once

#include "install/Places.h"

class Platform;
class Settings;

namespace entry {

// The installation settings describe, every path made absolute against
// the current directory once, here: the application directory, the data
// folder, the download folder, the platform's runtime folder for the
// settings' kind and width, the installed runtime's version, the launch
// library, the running executable, whether a jar is installed, and the
// manifest's address. platform must be valid for the call.
install::Places installPlaces(Platform* platform, const Settings& settings);

}  // namespace entry
