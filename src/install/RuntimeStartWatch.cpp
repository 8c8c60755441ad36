#include "install/RuntimeStartWatch.h"

#include "files/LogFile.h"
#include "install/FileTree.h"
#include "install/RuntimeStartFailures.h"

RuntimeStartWatch::RuntimeStartWatch(const install::Places& places)
    : mDataDir(places.dataDir),
      mHome(places.runtimes + "/" + places.runtimeVersion),
      mPrevious(runtimestart::failures(mDataDir, mHome)) {}

void RuntimeStartWatch::attempting() {
  // Read before recordFailure overwrites it, as notTried needs the old count.
  mBefore = runtimestart::failures(mDataDir, mHome);
  mCount = runtimestart::recordFailure(mDataDir, mHome);
}

void RuntimeStartWatch::started() const { runtimestart::clear(mDataDir); }

void RuntimeStartWatch::notTried() const {
  if (mBefore == 0) {
    runtimestart::clear(mDataDir);
  } else {
    runtimestart::setFailures(mDataDir, mHome, mBefore);
  }
}

bool RuntimeStartWatch::failed(LogFile& log) const {
  log << "The virtual machine of " << mHome << " did not start (" << mCount << " times in a row)"
      << std::endl;
  // With 2 failures on record, attempting makes mCount 3 and the answer is false.
  return mCount == 1;
}
