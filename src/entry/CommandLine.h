#pragma once

#include <string>
#include <vector>

// What the command lines of the launcher and the updater ask for before
// anything else runs: a run, the usage text, the version, or nothing at all
// because they are wrong. Reading them changes nothing (no folder, log or
// file is touched). Stateless; any thread.
//
// The launcher hands every option it does not know on to the game's
// launcher jar, so only "--help", "--version" and "--channel NAME" as its
// first argument are its own; everything else runs as always. "--channel"
// without a name, with one that is no channel name, or with more after it
// is a usage error.
//
// The updater is started by the launcher with the launcher's locations in
// front of the launcher's own arguments (Settings::handOverLocations); such
// a hand-over always runs, whatever follows. Run by hand it takes only its
// own options: an unknown one, a value missing or a plain word is a usage
// error.
namespace commandline {

struct Verdict {
  enum Action { Run, Help, Version, Usage, Channel };
  Action action = Run;
  std::string problem;  // for Usage: what is wrong ("unknown option \"--bogus\"")
  std::string channel;  // for Channel: the channel's name (entry::isChannelName)
};

// args as the process got them, the program first.
Verdict readLauncher(const std::vector<std::string>& args);
Verdict readUpdater(const std::vector<std::string>& args);
// True when args begin (after the program) with the hand-over locations.
bool isHandOver(const std::vector<std::string>& args);

std::string launcherUsage();
std::string updaterUsage();

// The path of the running program, links resolved; "" when unknown.
std::string runningProgram();

// The exit codes: a usage error, as command-line programs have it.
constexpr int kUsageExit = 2;

// True when path is dir itself or lies below it. Both are compared as
// absolute paths with every link resolved as far as they exist.
bool isWithin(const std::string& path, const std::string& dir);

}  // namespace commandline
