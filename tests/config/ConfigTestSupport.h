#pragma once

#include <memory>
#include <string>
#include <vector>

#include "entry/Settings.h"
#include "files/LogFile.h"
#include "support/FakePlatform.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace fwtest {

// Settings built on a FakePlatform inside a temporary folder, with a native
// log next to them, for tests of the manifest and its decisions.
struct ConfigFixture {
  ConfigFixture() {
    platform.appDataFolder = tmp.path();
    platform.appDir = tmp.path();
    platform.executable = tmp / "launcher";
    settings = std::make_unique<Settings>(&platform, arguments);
    log = std::make_unique<LogFile>(logPath(), false, false);
  }
  std::string logPath() const { return tmp / "nativelog.txt"; }

  // The lines written to the log so far, without the byte-order mark.
  std::vector<std::string> logLines() const { return logLinesOf(logPath()); }

  TempDir tmp;
  FakePlatform platform;
  std::vector<std::string> arguments{tmp / "launcher"};
  std::unique_ptr<Settings> settings;
  std::unique_ptr<LogFile> log;
};

}  // namespace fwtest
