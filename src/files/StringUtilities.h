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
};
