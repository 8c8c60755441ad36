// fuzz-sandbox: read-only-root
//
// The start-up recovery (recoverAtStart: the journal, then the leftovers'
// housekeeping and the runtime check) over a fuzzed install journal, in a fake
// installation (a bundle with its runtime folder, a data folder with a jar,
// new items staged beside the installed ones) built afresh for each input
// in the process's private folder, beside files of "the user's" outside the
// installation and a link to them inside the data folder.
//
// Before the bytes are written as install-journal, "{R}" is replaced by the
// private folder, "{ID:rel}" by the identity (inode) of the private folder's
// entry rel (of the absolute path rel when it begins with "/"; 0 when
// missing) and "{DEV}" by the private folder's file system, so that kept
// journals name the fake installation's real items. Any other absolute path
// a fuzzed journal names is a real path of this machine: the recovery must
// refuse it, and the program runs with a read-only root (scripts/fuzz runs
// it in a sandbox) in case it does not.
//
// Properties: every call that changes the file system names a path inside
// the installation's folders; afterwards everything outside them (names,
// kinds, sizes and contents) is as before, and each folder is still a real
// folder.
//
// JOURNAL_FUZZ_LOG=1 prints the recovery's log for each input.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FuzzPlatform.h"
#include "FuzzSupport.h"
#include "entry/InstallPlaces.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/StartupRecovery.h"
#include "install/SwapJournal.h"
#include "osx/FileSystemWrapper.h"

namespace {

namespace fs = std::filesystem;

struct Layout {
  std::string root;
  std::string bundle, runtimes, data, journal;
  std::vector<std::string> roots() const { return {bundle, data, runtimes}; }
};

const Layout& layout() {
  static const Layout l = [] {
    Layout made;
    made.root = fwfuzz::processRoot() + "/world";
    made.bundle = made.root + "/Fernwatch.app";
    made.runtimes = made.bundle + "/Contents/runtime/jre-x64";
    made.data = made.root + "/data";
    made.journal = made.data + "/install-journal";
    return made;
  }();
  return l;
}

void write(const std::string& path, const std::string& content) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fwfuzz::fail("cannot write " + path);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

std::string read(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, got);
  std::fclose(f);
  return out;
}

void build() {
  const Layout& l = layout();
  fwfuzz::freshDirectory(l.root);
  write(l.bundle + "/Contents/MacOS/launcher", "old launcher");
  write(l.bundle + "/.fernwatch-staging/Contents.new/MacOS/launcher", "new launcher");
  // A package carries its runtime folder, as the installed one does.
  write(l.bundle + "/.fernwatch-staging/Contents.new/runtime/jre-x64/v3/lib/jli/libjli.dylib",
        "packaged runtime");
  write(l.runtimes + "/v1/lib/jli/libjli.dylib", "old runtime");
  write(l.runtimes + "/.fernwatch-staging/v2.new/lib/jli/libjli.dylib", "new runtime");
  write(l.data + "/launcher.jar", "old jar");
  write(l.data + "/.fernwatch-staging/launcher.jar.new", "new jar");
  write(l.root + "/outside/precious/file", "the user's");
  write(l.root + "/outside/precious/.fernwatch-staging/file.new", "planted");
  write(l.root + "/outside/precious.txt", "the user's too");
  write(l.root + "/outside/.fernwatch-staging/precious.txt.new", "planted");
  std::error_code ec;
  fs::create_directory_symlink(l.root + "/outside/precious", l.data + "/link", ec);
  if (ec) fwfuzz::fail("cannot make the link: " + ec.message());
}

std::uint64_t identity(const std::string& path, bool deviceOf) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return deviceOf ? st.st_dev : st.st_ino;
}

std::string substitute(const std::string& in) {
  const Layout& l = layout();
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    if (in.compare(i, 3, "{R}") == 0) {
      out += l.root;
      i += 3;
    } else if (in.compare(i, 5, "{DEV}") == 0) {
      out += std::to_string(identity(l.root, true));
      i += 5;
    } else if (in.compare(i, 4, "{ID:") == 0 && in.find('}', i) != std::string::npos) {
      std::size_t end = in.find('}', i);
      std::string rel = in.substr(i + 4, end - i - 4);
      out += std::to_string(identity(rel.rfind('/', 0) == 0 ? rel : l.root + "/" + rel, false));
      i = end + 1;
    } else {
      out += in[i++];
    }
  }
  return out;
}

bool under(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// Aborts on any change the recovery makes outside the installation's
// folders, before it reaches the system; the path is taken as the system
// reads it (up to a NUL), and a ".." in it counts as outside.
class Guard : public osx::FileSystemWrapper {
 public:
  Guard() : FileSystemWrapper(osx::FileSystem::posix()) {}
  osx::FsHandle open(const std::string& path, unsigned flags, unsigned mode) override {
    if (flags & (osx::kFsWrite | osx::kFsCreate | osx::kFsTruncate | osx::kFsAppend))
      check("open for writing", path);
    return target().open(path, flags, mode);
  }
  osx::FsStatus rename(const std::string& from, const std::string& to) override {
    check("rename from", from);
    check("rename to", to);
    return target().rename(from, to);
  }
  osx::FsStatus exchange(const std::string& a, const std::string& b) override {
    check("exchange", a);
    check("exchange", b);
    return target().exchange(a, b);
  }
  osx::FsStatus unlink(const std::string& path) override {
    check("unlink", path);
    return target().unlink(path);
  }
  osx::FsStatus removeDirectory(const std::string& path) override {
    check("remove folder", path);
    return target().removeDirectory(path);
  }
  osx::FsStatus makeDirectory(const std::string& path, unsigned mode) override {
    check("make folder", path);
    return target().makeDirectory(path, mode);
  }
  osx::FsStatus makeLink(const std::string& to, const std::string& path) override {
    check("make link", path);
    return target().makeLink(to, path);
  }
  osx::FsStatus setPermissions(const std::string& path, unsigned mode) override {
    check("set permissions", path);
    return target().setPermissions(path, mode);
  }

 private:
  static void check(const char* what, const std::string& given) {
    std::string path(given.c_str());
    bool inside = path.find("/../") == std::string::npos &&
                  (path.size() < 3 || path.compare(path.size() - 3, 3, "/..") != 0);
    if (inside) {
      inside = false;
      for (const std::string& folder : layout().roots()) inside = inside || under(path, folder);
    }
    if (!inside) fwfuzz::fail(std::string(what) + " outside the installation: " + path);
  }
};

// What lies outside the installation's folders below the private folder:
// each entry's kind, size and a digest of its content (links not followed).
std::map<std::string, std::string> outside() {
  const Layout& l = layout();
  std::map<std::string, std::string> out;
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      std::string path = entry.path().string();
      bool root = false;
      for (const std::string& folder : l.roots()) root = root || path == folder;
      fs::file_status st = entry.symlink_status(ec);
      std::string what;
      if (root) {
        what = fs::is_directory(st) && !fs::is_symlink(st) ? "root" : "root, no longer a folder";
      } else if (fs::is_symlink(st)) {
        what = "link " + fs::read_symlink(entry.path(), ec).string();
      } else if (fs::is_directory(st)) {
        what = "folder";
        walk(path);
      } else {
        std::string content = read(path);
        what = "file " + std::to_string(content.size()) + " " +
               std::to_string(std::hash<std::string>()(content));
      }
      out[path] = what;
    }
  };
  walk(l.root);
  // The bundle holds the runtime folder: its place there is checked too.
  std::error_code ec;
  out["runtime folder"] = fs::is_directory(fs::symlink_status(l.runtimes, ec)) ? "root" : "gone";
  out["data folder"] = fs::is_directory(fs::symlink_status(l.data, ec)) ? "root" : "gone";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > SwapJournal::kMaxBytes * 2) return 0;
  build();
  const Layout& l = layout();
  write(l.journal, substitute(std::string(reinterpret_cast<const char*>(data), size)));
  fwfuzz::FuzzPlatform platform;
  platform.appDataFolder = l.data;
  platform.appDir = l.bundle + "/Contents";
  platform.executable = l.bundle + "/Contents/MacOS/launcher";
  platform.latestJava = "v1";
  std::vector<std::string> args{platform.executable};
  Settings settings(&platform, args);
  const std::map<std::string, std::string> before = outside();
  {
    LogFile log(fwfuzz::processRoot() + "/log.txt", false, false);
    Guard guard;
    osx::ScopedFileSystem scoped(guard);
    InstallLock lock(installpaths::lock(l.data));
    recoverAtStart(entry::installPlaces(&platform, settings), log, lock,
                   std::chrono::milliseconds(0));
  }
  if (std::getenv("JOURNAL_FUZZ_LOG")) {
    std::fprintf(stderr, "%s", read(fwfuzz::processRoot() + "/log.txt").c_str());
  }
  const std::map<std::string, std::string> after = outside();
  for (const auto& [path, what] : before) {
    auto found = after.find(path);
    if (found == after.end()) fwfuzz::fail("removed outside the installation: " + path);
    if (found->second != what) fwfuzz::fail("changed outside the installation: " + path);
  }
  for (const auto& [path, what] : after) {
    if (before.find(path) == before.end()) fwfuzz::fail("made outside the installation: " + path);
  }
  return 0;
}
