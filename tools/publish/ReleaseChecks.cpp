/*
 * Judges a launcher jar and a runtime home before they are paired, from the file system, the jar's
 * ZIP directory and the output of a jdeps child process. The jar and runtime checks stand alone
 * and stop at the first problem found. The module check reads the runtime's own list first, then
 * looks for a jdeps, then runs it and compares two sets of names. A step that cannot be completed
 * ends that check with a note and an empty problem, so callers must read the note to tell "nothing
 * missing" from "not checked". Nothing is kept between calls.
 */
#include "ReleaseChecks.h"

#include <minizip/unzip.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "ProgramOutput.h"

namespace fs = std::filesystem;

namespace ReleaseChecks {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to this source file.
const char* const kMainClass = "net.fernwatch.launcher.Main";

namespace {

// The regular-file test is needed because access() with X_OK also succeeds for a directory that
// can be searched. The error_code overload turns a failed lookup into false instead of an
// exception.
bool isExecutable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// The jdeps to ask and how it was found, or an empty path.
std::pair<fs::path, std::string> findJdeps(const std::string& runtimeHome) {
  fs::path own = fs::path(runtimeHome) / "bin/jdeps";
  if (isExecutable(own)) return {own, "the runtime's own"};
  if (const char* javaHome = std::getenv("JAVA_HOME"); javaHome && *javaHome) {
    fs::path candidate = fs::path(javaHome) / "bin/jdeps";
    if (isExecutable(candidate)) return {candidate, "JAVA_HOME's"};
  }
  if (const char* path = std::getenv("PATH")) {
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      // An empty PATH element traditionally means the current directory; it is skipped, so a jdeps
      // lying there is not picked up through it.
      if (dir.empty()) continue;
      fs::path candidate = fs::path(dir) / "jdeps";
      if (isExecutable(candidate)) return {candidate, "PATH's"};
    }
  }
  return {};
}

// Appending the first separator flushes the last part without extra code after the loop, so
// separators must not be empty. Empty parts are dropped and duplicates merge: "b,a,,b" with ","
// gives {a, b}.
std::set<std::string> split(const std::string& text, const std::string& separators) {
  std::set<std::string> parts;
  std::string part;
  for (char c : text + separators.substr(0, 1)) {
    if (separators.find(c) != std::string::npos) {
      if (!part.empty()) parts.insert(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// The modules the runtime's release file lists; false when it lists none.
bool runtimeModules(const std::string& runtimeHome, std::set<std::string>& modules) {
  std::ifstream in(fs::path(runtimeHome) / "release");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MODULES=", 0) != 0) continue;
    // Skips the 8 characters of "MODULES=". A line MODULES="java.base java.sql" loses its quotes
    // and splits into two names; the first such line decides the result.
    std::string value = line.substr(8);
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    modules = split(value, " \t\r");
    return !modules.empty();
  }
  return false;
}

std::string join(const std::set<std::string>& parts) {
  std::string out;
  for (auto& part : parts) out += (out.empty() ? "" : ",") + part;
  return out;
}

// jdeps' answer: the last line that looks like a module list.
bool parseModuleDeps(const std::string& text, std::set<std::string>& modules) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Warnings normally contain a space, capital or colon and are skipped here, while
    // "java.base,java.sql" passes. Each accepted line replaces the set, so the last one wins.
    if (line.empty() ||
        line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.,") != std::string::npos)
      continue;
    modules = split(line, ",");
  }
  return !modules.empty();
}

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "no output" : line;
}

}  // namespace

std::string jarProblem(const std::string& jar, const std::string& mainClass) {
  std::error_code ec;
  if (!fs::is_regular_file(jar, ec)) return "launcher jar not found: " + jar;
  unzFile archive = unzOpen64(jar.c_str());
  if (archive == nullptr) return "not a jar (no ZIP archive): " + jar;
  std::string entry = mainClass;
  // ZIP entries use slashes: net.fernwatch.launcher.Main is looked up as
  // net/fernwatch/launcher/Main.class. The final argument 1 makes the match case-sensitive, as
  // Java class names are.
  std::replace(entry.begin(), entry.end(), '.', '/');
  bool found = unzLocateFile(archive, (entry + ".class").c_str(), 1) == UNZ_OK;
  unzClose(archive);
  if (!found) return "the jar has no main class " + mainClass + ": " + jar;
  return "";
}

std::string runtimeProblem(const std::string& runtimeHome) {
  std::error_code ec;
  if (!fs::is_directory(runtimeHome, ec)) return "runtime not found: " + runtimeHome;
  if (!fs::is_regular_file(fs::path(runtimeHome) / "lib/jli/libjli.dylib", ec))
    return "not a runtime home (no launch library lib/jli/libjli.dylib): " + runtimeHome;
  return "";
}

ModuleCheck checkModules(const std::string& jar, const std::string& runtimeHome) {
  ModuleCheck check;
  std::set<std::string> available;
  if (!runtimeModules(runtimeHome, available)) {
    check.note = "modules not checked: the runtime's release file lists no MODULES";
    return check;
  }
  auto [jdeps, origin] = findJdeps(runtimeHome);
  if (jdeps.empty()) {
    check.note = "modules not checked: no jdeps (not in the runtime, JAVA_HOME or PATH)";
    return check;
  }
  const std::string asked = origin + " jdeps " + jdeps.string();
  // jdeps is a short run: the quick compiler alone and one garbage collector
  // thread take the same time as the machine's defaults and well under half
  // its processor time (about 1.5 s against 4 s for a small jar).
  ProgramOutput answer =
      runProgram(jdeps.string(), {"jdeps", "-J-XX:TieredStopAtLevel=1", "-J-XX:+UseSerialGC",
                                  "--ignore-missing-deps", "--print-module-deps", jar});
  std::set<std::string> needed;
  // The order matters: output is parsed only after a start and a zero exit code, so error text is
  // never taken for a module list.
  if (!answer.started || answer.exitCode != 0 || !parseModuleDeps(answer.text, needed)) {
    check.note = "modules not checked: " + asked + " could not read the jar (" +
                 firstLine(answer.text) + ")";
    return check;
  }
  // The comparison goes one way: needing {java.base, java.sql} with only java.base available
  // leaves java.sql missing, while surplus runtime modules are no problem.
  std::set<std::string> missing;
  for (auto& module : needed)
    if (!available.count(module)) missing.insert(module);
  check.note = "the jar needs " + join(needed) + " (asked " + asked + "), the runtime has " +
               join(available);
  if (!missing.empty())
    check.problem =
        "the runtime lacks modules the jar needs: " + join(missing) + " (" + check.note + ")";
  return check;
}

}  // namespace ReleaseChecks
