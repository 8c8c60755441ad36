#pragma once

#include <string>

// The desktop entry "Fernwatch.desktop" that bundle writes beside
// Fernwatch.app, for a player to add the game to the desktop's menu
// (xdg-desktop-menu install) once the bundle is where it will stay, and the
// icon it names ("fernwatch", installed from the bundle's
// Contents/Resources/fernwatch.png with xdg-icon-resource). Pure functions;
// any thread.
namespace DesktopEntry {

// The entry's file name and the icon's place in the bundle and theme name.
extern const char* const kFileName;   // "Fernwatch.desktop"
extern const char* const kIconEntry;  // "Contents/Resources/fernwatch.png"
extern const char* const kIconName;   // "fernwatch"

// The entry's text: Name, Exec naming the bundle's launcher, Icon,
// Categories=Game. installDir is the folder the player keeps Fernwatch.app
// in, an absolute path; "" means the player's own Applications folder,
// $HOME/Applications, which Exec then reaches through the shell (an entry
// names no variable itself).
std::string text(const std::string& installDir);

// arg as one argument of an Exec line: in double quotes, with ", `, $ and
// \ escaped by a backslash and % doubled, then with each backslash doubled
// for the entry's string value.
std::string execArgument(const std::string& arg);

}  // namespace DesktopEntry
