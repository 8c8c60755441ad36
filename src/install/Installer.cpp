/*
 * Runs a kind's steps in order, each only after the previous one succeeded, while settle() runs
 * either way.
 */
#include "install/Installer.h"

#include <utility>

#include "install/Swap.h"

namespace install {

Installer::Installer(std::string journal, LogFile& log) : mJournal(std::move(journal)), mLog(log) {}

InstallResult Installer::install(Kind& kind) {
  Step step = Step::Stage;
  InstallResult result = kind.stage();
  if (result.ok()) {
    step = Step::Check;
    result = kind.check();
  }
  if (result.ok()) {
    step = Step::Swap;
    result = Swap(mJournal, kind.label(), mLog).run(kind.swapItems());
  }
  // Set before settle() reads it; after a success, step still holds Swap.
  result.step = result.ok() ? Step::Done : step;
  kind.settle(result);
  if (!Swap::pending(mJournal)) kind.dispose();
  return result;
}

}  // namespace install
