#pragma once

#include <string>

#include "tasks/Window.h"

// One download's view of a progress window that several downloads share
// (SideBySideDownloadsTask): the lead view passes the status line and the
// bar's mode on; progress and detail are left to whoever combines them and
// are dropped here. Its close handler is its own: the owner runs it with
// requestClose() when the shared window is closed. The shared window must
// outlive the view; calls from any thread, as Window.
class SharedWindowView : public Window {
 public:
  SharedWindowView(Window& shared, bool lead);

  void setProgress(int percent) override;
  void setStatusText(std::string text) override;
  void setDetailText(std::string text) override;
  void show() override;
  void setIndeterminate(bool on) override;

 private:
  Window& mShared;
  const bool mLead;
};
