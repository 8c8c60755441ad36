// Installation of a downloaded native launcher package into the bundle.
#include "platform/PlatformOSX.h"

// Not written yet: the package installation comes with the update run.
void PlatformOSX::unpackUpdater(const File& download, Settings& settings, Window& window) {
  PlatformCommon::unpackUpdater(download, settings, window);
}
