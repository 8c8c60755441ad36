/*
 * Judges the arguments of the launcher and the updater and answers with a Verdict, whose default
 * is a plain run. The launcher's reader looks for its own options in first place and lets the rest
 * through, while the updater's reader walks the whole line unless it begins with a hand-over. The
 * path helpers at the end resolve links before they answer, so two spellings of one place compare
 * equal.
 */
#include "entry/CommandLine.h"

#include <algorithm>
#include <iterator>

#include "entry/Channel.h"
#include "entry/Settings.h"
#include "install/FileTree.h"
#include "osx/PathString.h"
#include "osx/ProcessInfo.h"

namespace commandline {

namespace {

// The updater's own options run by hand: those taking a value, and flags.
const char* const kValueOptions[] = {
    "--workDir",    "--tmpDir",      "--nativeExecutable",     "--nativeStartupPath",
    "--nativePath", "--manifestUrl", "--nativeLauncherVersion"};
const char* const kFlags[] = {"--clean", "--help", "--version"};

bool oneOf(const std::string& arg, const char* const* first, const char* const* last) {
  return std::find_if(first, last, [&arg](const char* known) { return arg == known; }) != last;
}

// An absolute path with its longest existing start resolved (links
// followed) and the rest appended as written.
std::string resolved(const std::string& path) {
  // Takes names off the end until what is left resolves. If "/a" is a link to "/b" and holds no
  // "new", "/a/new/x" fails twice, rest grows to "x" and then "new/x", and "/a" gives "/b/new/x".
  std::string absolute = osx::PathString::standardizingPath(filetree::absolute(path));
  std::string rest;
  std::string head = absolute;
  while (!head.empty() && head != "/") {
    bool ok = false;
    std::string real = osx::PathString::resolvingPath(head, ok);
    // The root already ends in a slash, so it is joined without another one.
    if (ok) return real == "/" ? "/" + rest : real + (rest.empty() ? "" : "/" + rest);
    size_t slash = head.rfind('/');
    std::string name = head.substr(slash + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  return "/" + rest;
}

}  // namespace

// An option further along is not looked at: "--help" in second place still gives a run and stays
// among the arguments.
Verdict readLauncher(const std::vector<std::string>& args) {
  if (args.size() < 2) return {};
  if (args[1] == "--help") return {Verdict::Help, "", ""};
  if (args[1] == "--version") return {Verdict::Version, "", ""};
  if (args[1] == "--channel") {
    if (args.size() < 3) return {Verdict::Usage, "option \"--channel\" needs a value", ""};
    if (!entry::isChannelName(args[2]))
      return {Verdict::Usage,
              "\"" + args[2] +
                  "\" is no channel name: 1 to 32 of a-z, 0-9 and '-' "
                  "(\"default\" for the default channel)",
              ""};
    // Program, option and name make exactly three arguments. The name is checked before this, so a
    // bad name is reported ahead of a surplus argument.
    if (args.size() > 3) return {Verdict::Usage, "unexpected argument \"" + args[3] + "\"", ""};
    return {Verdict::Channel, "", args[2]};
  }
  return {};
}

// The shape is built with empty values because just the option names, at its even places, are
// compared. With a shape of four entries, args needs at least five, and args[1] and args[3] must
// match; the values may be anything.
bool isHandOver(const std::vector<std::string>& args) {
  const std::vector<std::string> shape = Settings::handOverLocations("", "");
  if (args.size() < shape.size() + 1) return false;
  for (size_t i = 0; i < shape.size(); i += 2) {
    if (args[i + 1] != shape[i]) return false;
  }
  return true;
}

// Goes from left to right and the first decisive argument wins: "--clean foo --help" is an error
// about "foo", not a request for help.
Verdict readUpdater(const std::vector<std::string>& args) {
  // Must come first: the launcher's own arguments follow the locations and may hold options the
  // loop below would refuse.
  if (isHandOver(args)) return {};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") return {Verdict::Help, "", ""};
    if (arg == "--version") return {Verdict::Version, "", ""};
    // Help and version have returned by now, so of the flags just "--clean" gets here; it gives a
    // run.
    if (oneOf(arg, std::begin(kFlags), std::end(kFlags))) continue;
    if (oneOf(arg, std::begin(kValueOptions), std::end(kValueOptions))) {
      if (i + 1 == args.size()) return {Verdict::Usage, "option \"" + arg + "\" needs a value", ""};
      // Steps over the value unseen, so it may begin with a dash: in "--tmpDir --help" the second
      // word is the folder.
      ++i;
      continue;
    }
    if (arg.rfind("-", 0) == 0) return {Verdict::Usage, "unknown option \"" + arg + "\"", ""};
    return {Verdict::Usage, "unexpected argument \"" + arg + "\"", ""};
  }
  return {};
}

std::string launcherUsage() {
  return "Usage: launcher [options]\n"
         "Starts Fernwatch, bringing it up to date first when a new release is published.\n"
         "\n"
         "  --workDir DIR      the game's folder (default: the data folder,\n"
         "                     ~/Library/Application Support/fernwatch)\n"
         "  --tmpDir DIR       where downloads are kept while they arrive\n"
         "  --manifestUrl URL  the manifest to update from\n"
         "  --channel NAME     update from the release channel NAME from now on\n"
         "                     (\"default\" for the default one), and end\n"
         "  --help             print this and end\n"
         "  --version          print the release and end\n"
         "\n"
         "Every other option is handed on to the game as given. The log of the run is\n"
         "nativelog.txt in the data folder; nativelog.previous.txt is the run before.\n";
}

// The text is separate from kValueOptions and kFlags, which decide what readUpdater accepts; a new
// option has to be added to both.
std::string updaterUsage() {
  return "Usage: nativeUpdater [options]\n"
         "Brings a Fernwatch installation up to date and starts it again. The game's\n"
         "launcher starts it when an update is needed; run by hand, name the\n"
         "installation with --nativePath and --nativeStartupPath.\n"
         "\n"
         "  --nativePath APP           the application to start again (Fernwatch.app)\n"
         "  --nativeStartupPath DIR    its Contents folder, which is brought up to date\n"
         "  --nativeExecutable FILE    its launcher program\n"
         "  --workDir DIR              the game's folder (default: the data folder,\n"
         "                             ~/Library/Application Support/fernwatch)\n"
         "  --tmpDir DIR               where downloads are kept while they arrive\n"
         "  --manifestUrl URL          the manifest to update from\n"
         "  --clean                    remove the installed game, runtime, tools and logs\n"
         "                             from the Contents folder, say what was removed, and end\n"
         "  --help                     print this and end\n"
         "  --version                  print the release and end\n"
         "\n"
         "The log of the run is nativeupdaterlog.txt in the data folder;\n"
         "nativeupdaterlog.previous.txt is the run before.\n";
}

std::string runningProgram() {
  char path[4096];
  uint32_t size = sizeof(path);
  if (osx::getExecutablePath(path, &size) != 0) return "";
  bool ok = false;
  std::string real = osx::PathString::resolvingPath(path, ok);
  // Without a resolved form the path is returned as the system gave it; "" is kept for a failed
  // query, such as a path too long for the buffer.
  return ok ? real : path;
}

bool isWithin(const std::string& path, const std::string& dir) {
  std::string inner = resolved(path);
  std::string outer = resolved(dir);
  if (inner == outer) return true;
  // The root needs its own case, as the test below looks for a slash after outer, and in "/a" the
  // character after "/" is "a".
  if (outer == "/") return true;
  // The slash keeps "/a/bc" from counting as inside "/a/b". The size test comes first so that the
  // index is in range.
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

}  // namespace commandline
