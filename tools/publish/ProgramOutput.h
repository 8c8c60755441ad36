#pragma once

#include <string>
#include <vector>

// What a helper program (jdeps) said: its exit status and its standard
// output and error together.
struct ProgramOutput {
  bool started = false;  // false: the program could not be started
  int exitCode = -1;     // exit status; 128 + signal when killed
  std::string text;      // standard output and error, interleaved
};

// Runs program (a path) with arguments (arguments[0] is its argv[0]), with
// standard input from /dev/null, never through a shell, and waits for it.
// Blocks the calling thread; keeps no state.
ProgramOutput runProgram(const std::string& program, const std::vector<std::string>& arguments);
