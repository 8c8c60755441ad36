// A fresh installation traced with strace: every item swapped in was
// written to disk before the swap moved it (a sync of each of its staged
// files and folders, under the names they had then: the unpack syncs each
// file while the download goes on, before its folder is renamed into the
// staged item, and a file whose mode is set after its sync is synced
// again), and the folder it was moved into was synced after the move, so
// that a power loss right after an update finds the old or the new
// installation on disk, never files that are empty.
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "E2eFixture.h"

namespace e2e {
namespace {

// One traced call: its process, name, the paths of its arguments (the
// quoted ones, and the files strace -y names for descriptors), its result.
struct Traced {
  std::string name;
  std::vector<std::string> paths;
  std::string result;
  bool exchange = false;  // a rename that exchanged its two paths
};

std::string unquote(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The calls of a trace written with strace -f -y (lines "<pid> name(args)
// = result"); a call split by another thread's ("<unfinished ...>") gets
// the result of its "<... name resumed>" line.
std::vector<Traced> readTrace(const std::string& text) {
  static const std::regex call(R"(^(\d+) +([a-z0-9_]+)\((.*)$)");
  static const std::regex resumed(R"(^(\d+) +<\.\.\. ([a-z0-9_]+) resumed>.*= (-?\d+).*$)");
  static const std::regex quoted(R"xx("((?:[^"\\]|\\.)*)")xx");
  static const std::regex descriptor(R"(\d+<([^>]*)>)");
  static const std::regex ending(R"(\) += (-?\d+).*$)");
  std::vector<Traced> calls;
  std::map<std::string, std::size_t> open;  // pid -> unfinished call
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, resumed)) {
      auto it = open.find(m[1].str());
      if (it != open.end()) calls[it->second].result = m[3].str();
      continue;
    }
    if (!std::regex_match(line, m, call)) continue;
    Traced traced{m[2].str(), {}, "", false};
    std::string args = m[3].str();
    traced.exchange = args.find("RENAME_EXCHANGE") != std::string::npos;
    for (auto q = std::sregex_iterator(args.begin(), args.end(), quoted);
         q != std::sregex_iterator(); ++q) {
      traced.paths.push_back(unquote((*q)[1].str()));
    }
    if (traced.paths.empty()) {
      std::smatch d;
      if (std::regex_search(args, d, descriptor)) traced.paths.push_back(d[1].str());
    }
    std::smatch e;
    if (std::regex_search(args, e, ending)) {
      traced.result = e[1].str();
    } else if (args.find("<unfinished ...>") != std::string::npos) {
      open[m[1].str()] = calls.size();
    }
    calls.push_back(traced);
  }
  return calls;
}

bool isRename(const Traced& t) {
  return t.name == "rename" || t.name == "renameat" || t.name == "renameat2";
}
std::string parentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// path as named after a rename of from to to (itself, or what it holds).
std::optional<std::string> renamed(const std::string& path, const std::string& from,
                                   const std::string& to) {
  if (path == from) return to;
  if (path.starts_with(from + "/")) return to + path.substr(from.size());
  return std::nullopt;
}

// The paths synced by the calls before end, as they are named at end
// (following every rename since the sync), leaving out those whose mode was
// set after their last sync.
std::set<std::string> syncedBefore(const std::vector<Traced>& calls, std::size_t end) {
  std::set<std::string> synced;
  for (std::size_t j = 0; j < end; ++j) {
    const Traced& call = calls[j];
    if (call.result != "0" || call.paths.empty()) continue;
    if (call.name == "fsync") {
      synced.insert(call.paths[0]);
    } else if (call.name == "chmod" || call.name == "fchmodat") {
      synced.erase(call.paths[0]);
    } else if (isRename(call) && call.paths.size() == 2) {
      std::set<std::string> moved;
      for (const std::string& path : synced) {
        std::optional<std::string> there = renamed(path, call.paths[0], call.paths[1]);
        if (!there && call.exchange) there = renamed(path, call.paths[1], call.paths[0]);
        if (!there && renamed(path, call.paths[1], call.paths[1])) continue;  // replaced
        moved.insert(there.value_or(path));
      }
      synced = std::move(moved);
    }
  }
  return synced;
}

class InstallDurabilityTest : public EndToEndTest {};

TEST_F(InstallDurabilityTest, SwappedItemsAreOnDiskBeforeTheSwapAndTheirFoldersAfter) {
  auto strace = fwtest::run("/usr/bin/strace", {"strace", "-f", "-o", "/dev/null", "/bin/true"});
  if (strace.exitCode != 0) {
    GTEST_SKIP() << "strace cannot trace here (scripts/setup installs it): " << strace.err;
  }
  publishOrFail(ReleaseRecipe{});
  const std::string trace = root + "/trace.txt";
  std::map<std::string, std::string> env = {
      {"HOME", home},
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"},
      {"TSAN_OPTIONS", "suppressions=" + fwtest::sourceDir() + "/tests/e2e/jvm.tsan.supp"}};
  std::string program = bundle + "/Contents/MacOS/launcher";
  ChainResult result = runChain("/usr/bin/strace",
                                {"strace", "-f", "-qq", "-y", "-s", "4096", "-o", trace, "-e",
                                 "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,chmod,"
                                 "fchmodat",
                                 program, "--manifestUrl", manifestUrl()},
                                env, 180, root);
  ASSERT_FALSE(result.timedOut) << result.output;
  ASSERT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  std::vector<Traced> calls = readTrace(fwtest::readFile(trace));

  // The swap's moves: a staged item ("<staging>/<name>.new") renamed or
  // exchanged onto its final place beside the staging folder.
  std::set<std::string> swapped;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Traced& move = calls[i];
    if (!isRename(move) || move.paths.size() != 2 || move.result != "0") continue;
    const std::string& staged = move.paths[0];
    const std::string staging = parentOf(staged);
    if (fs::path(staging).filename() != ".fernwatch-staging" || !staged.ends_with(".new")) continue;
    const std::string name = fs::path(staged).filename().string();
    if (move.paths[1] != parentOf(staging) + "/" + name.substr(0, name.size() - 4)) continue;
    SCOPED_TRACE("the swap of " + move.paths[1]);
    swapped.insert(move.paths[1]);
    const std::set<std::string> synced = syncedBefore(calls, i);
    // What the swap put in place, by the staged names it had.
    std::vector<std::string> staged_entries{staged};
    if (fs::is_directory(move.paths[1])) {
      for (const auto& entry : fs::recursive_directory_iterator(move.paths[1])) {
        if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory())) continue;
        staged_entries.push_back(staged + entry.path().string().substr(move.paths[1].size()));
      }
    }
    for (const std::string& entry : staged_entries) {
      EXPECT_TRUE(synced.count(entry)) << "not synced before it was moved: " << entry;
    }
    bool after = false;
    for (std::size_t j = i + 1; j < calls.size(); ++j) {
      const Traced& sync = calls[j];
      if (sync.name == "fsync" && sync.result == "0" && !sync.paths.empty() &&
          sync.paths[0] == parentOf(move.paths[1])) {
        after = true;
        break;
      }
    }
    EXPECT_TRUE(after) << "its folder was not synced after the move";
  }
  // The jar and the bundle's contents (the launcher and the runtime in it).
  EXPECT_TRUE(swapped.count(data + "/launcher.jar")) << fwtest::readFile(trace);
  EXPECT_TRUE(swapped.count(bundle + "/Contents")) << fwtest::readFile(trace);
}

}  // namespace
}  // namespace e2e
