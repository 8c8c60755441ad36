/*
 * Splits text at a delimiter, joins arguments into a command line and looks up option values.
 */
#include "files/StringUtilities.h"

#include <algorithm>
#include <sstream>

void StringUtilities::split(const std::string& s, char delim, std::vector<std::string>& out) {
  std::stringstream stream(s);
  std::string piece;
  while (std::getline(stream, piece, delim)) out.push_back(piece);
}

std::vector<std::string> StringUtilities::split(const std::string& s, char delim) {
  std::vector<std::string> pieces;
  split(s, delim, pieces);
  return pieces;
}

std::string StringUtilities::makeIntoLaunchString(std::list<std::string> args) {
  std::string line;
  for (const auto& arg : args) {
    // The list "a", "b c" becomes a "b c"; each argument also adds a blank, the last of which is
    // dropped after the loop.
    line += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
    line += " ";
  }
  if (!line.empty()) line.pop_back();
  return line;
}

const std::string* StringUtilities::optionValue(const std::vector<std::string>& args,
                                                const std::string& option, size_t count) {
  auto end = args.begin() + static_cast<std::ptrdiff_t>(std::min(count, args.size()));
  auto it = std::find(args.begin(), end, option);
  // The value must lie inside the window too: for -x 5 with count 1 the answer is nullptr.
  if (it == end || it + 1 == end) return nullptr;
  return &*(it + 1);
}
