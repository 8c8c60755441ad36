#pragma once

// Helpers for the archive tests: log reading, sample data and fixtures made
// by public tools (xz, zip, python's zipfile) at test time.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/LogLines.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fwtest {

// n bytes that compress somewhat: numbered text lines mixed with noise.
inline std::string sampleData(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    if (rng() % 4 == 0) {
      for (int i = 0; i < 64; ++i) s.push_back(static_cast<char>(rng() & 0xff));
    } else {
      s += "line " + std::to_string(rng() % 1000) + " of the sample text\n";
    }
  }
  s.resize(n);
  return s;
}

// Runs a shell script; the test fails when it does not exit 0.
inline RunResult shell(const std::string& script, const std::string& cwd = "") {
  RunOptions options;
  options.cwd = cwd;
  RunResult r = run("/bin/sh", {"sh", "-c", script}, options);
  EXPECT_EQ(r.exitCode, 0) << script << "\n" << r.err;
  return r;
}

inline std::string publishTool() { return binDir() + "/fernwatch-publish"; }

inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Writes a ZIP archive whose entries carry exactly the given names (no
// clean-up of "..", leading slashes or backslashes), with python's zipfile.
inline void handBuiltZip(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         bool deflate = false) {
  std::string input;
  for (const auto& [name, data] : entries) input += hex(name) + ":" + hex(data) + "\n";
  const std::string script =
      "import sys, zipfile\n"
      "mode = zipfile.ZIP_DEFLATED if sys.argv[2] == '1' else zipfile.ZIP_STORED\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', mode) as z:\n"
      "    for line in sys.stdin.read().split():\n"
      "        name, data = line.split(':')\n"
      "        z.writestr(bytes.fromhex(name).decode('utf-8'), bytes.fromhex(data))\n";
  RunOptions options;
  options.input = input;
  RunResult r =
      run("/usr/bin/python3", {"python3", "-c", script, path, deflate ? "1" : "0"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace fwtest
