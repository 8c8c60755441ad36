/*
 * Builds the text of the desktop entry and the quoting its Exec line needs. text() picks one of
 * three Exec forms by install folder, two of which go through the shell, and passes the result
 * through execArgument() so that the launcher's path survives each layer of parsing.
 */
#include "DesktopEntry.h"

#include "BundleLayout.h"

namespace DesktopEntry {

const char* const kFileName = "Fernwatch.desktop";
const char* const kIconEntry = "Contents/Resources/fernwatch.png";
const char* const kIconName = "fernwatch";

namespace {

// arg in single quotes for the shell.
std::string shellQuoted(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string execArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    // A reader undoes the string escaping first and the quoting second, so this doubling must come
    // last. A $ becomes \$ and then \\$; a single backslash ends as four.
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string text(const std::string& installDir) {
  const std::string launcher = std::string("/Fernwatch.app/") + BundleLayout::kLauncherEntry;
  std::string exec;
  if (installDir.empty()) {
    exec = "sh -c " + execArgument("exec \"$HOME/Applications" + launcher + "\"");
  } else if (installDir.find('%') != std::string::npos) {
    // GLib looks for the program named before it turns "%%" into "%": the
    // shell is found, and is given the path with "%".
    exec = "sh -c " + execArgument("exec " + shellQuoted(installDir + launcher));
  } else {
    exec = execArgument(installDir + launcher);
  }
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Fernwatch\n"
         "Comment=Play Fernwatch; it brings itself up to date first\n"
         "Exec=" +
         exec + "\nIcon=" + kIconName +
         "\n"
         "Terminal=false\n"
         "Categories=Game;\n";
}

}  // namespace DesktopEntry
