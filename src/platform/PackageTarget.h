#pragma once

#include <optional>
#include <string>

#include "download/DownloadConsumer.h"

namespace platform {

// What the installation of a native launcher package needs to know of the
// installation: the application directory (absolute, or relative to the
// current directory), the data folder that keeps the swap journal, the
// name of the runtime the package carries (under the platform's runtime
// folder of the useJdk and x64 kind) and what the download handed on (the
// package it unpacked into the staging place while it arrived, if any).
// A value.
struct PackageTarget {
  std::string appDir;
  std::string dataDir;
  std::string runtimeVersion;
  bool useJdk = false;
  bool x64 = true;
  std::optional<download::ConsumedBody> streamed;
};

}  // namespace platform
