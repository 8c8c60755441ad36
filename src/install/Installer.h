#pragma once

#include <string>
#include <vector>

#include "install/InstallResult.h"
#include "install/SwapJournal.h"

class LogFile;

namespace install {

using Step = InstallResult::Step;

// What one kind of item (the native launcher package, a Java runtime, the
// launcher jar) does at each step of the installation: what is unpacked
// how, what is checked, which places are swapped and what is left to do
// afterwards. A kind is made for one installation and run once by the
// Installer on the calling thread; it may keep state between its steps.
// Failures are results, never thrown.
class Kind {
 public:
  virtual ~Kind() = default;

  // The item's label in the swap's crash-test steps ("<label>-swap-...").
  virtual const char* label() const = 0;
  // The download unpacked into the item's staging place(s) (or the unpack
  // the download handed on, when it proves itself) and the packed files
  // removed.
  virtual InstallResult stage() = 0;
  // The staged item checked (complete, the item's own) and made ready to
  // run in its staging place.
  virtual InstallResult check() = 0;
  // The staged places and the final places they go to.
  virtual std::vector<SwapItem> swapItems() const = 0;
  // Once the steps are over (result.step names the step that failed, Done
  // after a success), before the staging goes: what the kind does after its
  // swap or failure (its log lines, a runtime made runnable).
  virtual void settle(const InstallResult& /*result*/) {}
  // Removes the staging places.
  virtual void dispose() = 0;
};

// The one installation driver: stage -> check -> swap -> dispose, the same
// for every kind. A failed step ends the installation with its result, the
// installed item untouched (the swap puts back what it moved). The swap is
// journaled in journal (installpaths::journal of the data folder) and
// labelled with the kind's label; the staging is removed afterwards unless
// the journal stays (an unfinished swap that the next start's recovery
// completes from the staged items). Runs on the calling thread; the caller
// holds the installation lock. The log is borrowed and must outlive it.
class Installer {
 public:
  Installer(std::string journal, LogFile& log);

  // Installs kind; the answer is its result (done() on success), its step
  // the one that stopped it.
  InstallResult install(Kind& kind);

 private:
  std::string mJournal;
  LogFile& mLog;
};

}  // namespace install
