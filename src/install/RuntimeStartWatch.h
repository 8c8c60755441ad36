#pragma once

#include <string>

#include "install/Places.h"

class LogFile;

// Keeps the record of failed starts of the installed runtime
// (install/RuntimeStartFailures) for one start of the launcher, for the
// data folder and runtime home of places (absolute paths, so that it works
// whatever directory the Java start leaves behind). A value used on
// one thread; failures to write the record are ignored (the next start then
// simply does not repair).
class RuntimeStartWatch {
 public:
  explicit RuntimeStartWatch(const install::Places& places);

  // Whether earlier starts of this runtime failed to make the machine: the
  // machine is then better not made ahead of the launch decision, which may
  // repair the runtime first.
  bool suspect() const { return mPrevious > 0; }
  // Call before the machine is made: counts the start as failed until it
  // is known to have worked, so that a crash while the machine is made (a
  // damaged library can kill the process) counts too.
  void attempting();
  // The machine was made: the record goes.
  void started() const;
  // Making the machine was not tried after all: the count is as before.
  void notTried() const;
  // The machine could not be made: logs it. True when it is the first
  // failure in a row, so that the updater started now installs the runtime
  // again (its start-up recovery reads the record); false afterwards, so
  // that a runtime that stays broken never starts a loop between launcher
  // and updater.
  bool failed(LogFile& log) const;

 private:
  std::string mDataDir;
  std::string mHome;
  int mPrevious = 0;  // the count when this object was made
  int mBefore = 0;    // the count before attempting()
  int mCount = 0;     // the count attempting() wrote
};
