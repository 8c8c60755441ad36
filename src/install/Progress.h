#pragma once

#include <string>

namespace install {

// Where an installation shows how far it is: the calls the install steps
// make on the progress window (tasks/Window implements them). The caller
// owns the object and keeps it for the installation's run; calls come from
// the thread that installs, and an implementation must accept them from any
// thread (the window brings them to its own). Nothing fails.
class Progress {
 public:
  virtual ~Progress() = default;

  // Sets the bar to percent (0..100).
  virtual void setProgress(int percent) = 0;
  virtual void setStatusText(std::string text) = 0;
  // The empty string clears the line.
  virtual void setDetailText(std::string text) = 0;
  // True switches the bar to indeterminate mode, false back to percentages.
  virtual void setIndeterminate(bool on) = 0;
};

}  // namespace install
