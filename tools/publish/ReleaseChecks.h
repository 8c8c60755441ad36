#pragma once

#include <string>

// Whether a release can run: checks of a launcher jar and a runtime home
// that both the release builder (on its inputs) and the verifier (on what
// is served, once unpacked) make. Free functions, no state, any thread;
// each answers "" when all is well, otherwise one line naming the problem.
namespace ReleaseChecks {

// The class the launcher starts in the jar.
extern const char* const kMainClass;

// A ZIP archive holding mainClass as a class file.
std::string jarProblem(const std::string& jar, const std::string& mainClass = kMainClass);

// A runtime home with its launch library, lib/jli/libjli.dylib.
std::string runtimeProblem(const std::string& runtimeHome);

// The outcome of comparing the modules a jar needs with those of a runtime.
struct ModuleCheck {
  std::string problem;  // "" unless modules are missing
  std::string note;     // what was asked and found, or why nothing was checked
};

// Asks jdeps --print-module-deps which modules the jar needs and compares
// them with the MODULES line of the runtime's "release" file. jdeps is
// taken from the runtime itself when it has one (a full JDK), otherwise
// from $JAVA_HOME/bin, otherwise from PATH; the note names the one asked.
// Without jdeps, without a module list in the runtime, or when jdeps
// cannot read the jar, the note says so and problem stays "" (nothing
// known to be missing). Runs jdeps as a child process and waits for it.
ModuleCheck checkModules(const std::string& jar, const std::string& runtimeHome);

}  // namespace ReleaseChecks
