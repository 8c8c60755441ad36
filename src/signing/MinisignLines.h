#pragma once

#include <string>
#include <vector>

namespace signing {

// Splits the text of a minisign file into its lines: "\n" ends a line,
// every "\r" before it is dropped (so no line read ends in one, and a
// comment written back reads the same), and an empty last piece (after the
// final newline) is no line. Stateless; safe on any thread.
std::vector<std::string> minisignLines(const std::string& text);

// True when line starts with prefix; then rest holds what follows it.
bool minisignLineAfter(const std::string& line, const std::string& prefix, std::string& rest);

}  // namespace signing
