#pragma once

#include <list>
#include <string>
#include <vector>

// Small text helpers for paths and command lines.
class StringUtilities {
 public:
  // Appends the pieces of s between the delimiters to out, as std::getline
  // reads them: a leading delimiter gives an empty first piece, a trailing
  // one no empty last piece, the empty text no pieces.
  static void split(const std::string& s, char delim, std::vector<std::string>& out);
  static std::vector<std::string> split(const std::string& s, char delim);
  // The arguments as one command line: blank-separated, an argument with a
  // blank wrapped in double quotes (inner quotes are not escaped).
  static std::string makeIntoLaunchString(std::list<std::string> args);
  // The value of a command-line option: the element after the first one
  // equal to option among the first count elements of args (all of them
  // when count is larger). nullptr when the option is absent or is the last
  // of those elements. The result points into args.
  static const std::string* optionValue(const std::vector<std::string>& args,
                                        const std::string& option,
                                        size_t count = static_cast<size_t>(-1));
};
