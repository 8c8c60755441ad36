#pragma once

#include <string>
#include <vector>

namespace osx {

// Stand-in for a modal alert. Where the process shows desktop windows
// (osx::chooseWindow), runModal shows a modal dialog titled with the message
// text, the informative text and one "OK" button, and returns when it is
// dismissed. Otherwise it writes the title and the informative text to
// standard error; when standard input is a terminal and the process shows a
// terminal window it then waits for Enter (the one button), otherwise it
// returns at once. Blocks the calling thread while it waits.
class Alert {
 public:
  enum Style { Warning = 0, Informational = 1, Critical = 2 };

  void addButtonWithTitle(const std::string& title) { mButtons.push_back(title); }
  void setMessageText(const std::string& text) { mMessage = text; }
  void setInformativeText(const std::string& text) { mInformative = text; }
  void setAlertStyle(Style style) { mStyle = style; }
  // Answers the index of the button pressed (always the first).
  int runModal();

 private:
  std::vector<std::string> mButtons;
  std::string mMessage;
  std::string mInformative;
  Style mStyle = Warning;
};

}  // namespace osx
