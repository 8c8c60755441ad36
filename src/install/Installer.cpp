#include "install/Installer.h"

#include <utility>

#include "install/Swap.h"

namespace install {

Installer::Installer(std::string journal, LogFile& log) : mJournal(std::move(journal)), mLog(log) {}

InstallResult Installer::install(Kind& kind) {
  mStoppedAt = Step::Stage;
  InstallResult result = kind.stage();
  if (result.ok()) {
    mStoppedAt = Step::Check;
    result = kind.check();
  }
  if (result.ok()) {
    mStoppedAt = Step::Swap;
    result = Swap(mJournal, kind.label(), mLog).run(kind.swapItems());
  }
  if (result.ok()) mStoppedAt = Step::Done;
  kind.settle(result, mStoppedAt);
  if (!Swap::pending(mJournal)) kind.dispose();
  return result;
}

const char* stepName(Step step) {
  switch (step) {
    case Step::Stage:
      return "stage";
    case Step::Check:
      return "check";
    case Step::Swap:
      return "swap";
    case Step::Done:
      return "done";
  }
  return "?";
}

}  // namespace install
