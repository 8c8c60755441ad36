#pragma once

// Inside src/osx only: the DesktopToolkit made of GTK 3 (see
// DesktopToolkit.h), and what its progress window needs of it.
#include <functional>
#include <memory>
#include <string>

#include "osx/DesktopToolkit.h"
#include "osx/GtkLibrary.h"

namespace osx {

class GtkToolkit : public DesktopToolkit {
 public:
  // The library is borrowed for the life of the process; its main loop runs
  // (or is about to run) on the toolkit's thread.
  explicit GtkToolkit(const GtkLibrary& gtk) : mGtk(gtk) {}

  // Runs work on the toolkit's thread soon; any thread, never waits.
  void post(std::function<void()> work) const;
  const GtkLibrary& gtk() const { return mGtk; }

  std::unique_ptr<DesktopProgress> openProgress(const std::string& title,
                                                const ProgressPicture& picture,
                                                std::function<void()> onCancel) override;
  bool runMessageBox(const std::string& title, const std::string& text) override;

 private:
  const GtkLibrary& mGtk;
};

// Made in DesktopProgressGtk.cpp.
std::unique_ptr<DesktopProgress> openGtkProgress(const GtkToolkit& toolkit,
                                                 const std::string& title,
                                                 const ProgressPicture& picture,
                                                 std::function<void()> onCancel);

}  // namespace osx
