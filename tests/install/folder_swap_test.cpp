// The bundle's Contents replaced on a file system that cannot exchange two
// paths: the swap goes file by file, so that the bundle starts at every
// moment (its description names a program that is there), a stop at any
// step (nothing changes on disk after it, as after a kill) leaves what the
// next start's recovery turns into the new tree exactly, and a call refused
// once mid-way ends the swap with the old tree or the new one complete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "InstallFixtures.h"
#include "TestContent.h"
#include "install/InstallPaths.h"
#include "install/InstallRoots.h"
#include "install/Staging.h"
#include "install/Swap.h"
#include "osx/FileSystemWrapper.h"
#include "sync/Mutex.h"

namespace fwtest {
namespace {

// A file system that cannot exchange (EINVAL, as one without
// RENAME_EXCHANGE answers) and numbers every call that changes something.
// With stopAt, that call and every one after it fails with EIO, changing
// nothing: the disk stays as a kill there leaves it. With failAt, only that
// call fails. After each change it checks that the bundle still starts: its
// Info.plist names a program in Contents/MacOS that is there.
class NoExchangeDisk : public osx::FileSystemWrapper {
 public:
  NoExchangeDisk(std::string base, std::string contents, int stopAt = 0, int failAt = 0)
      : FileSystemWrapper(osx::FileSystem::posix()),
        mBase(std::move(base)),
        mContents(std::move(contents)),
        mStopAt(stopAt),
        mFailAt(failAt) {}

  osx::FsStatus exchange(const std::string&, const std::string&) override {
    return osx::FsStatus{EINVAL};
  }
  osx::FsStatus rename(const std::string& from, const std::string& to) override {
    if (refused("rename " + rel(from) + " -> " + rel(to))) return osx::FsStatus{EIO};
    return checked(target().rename(from, to));
  }
  osx::FsStatus unlink(const std::string& path) override {
    if (refused("unlink " + rel(path))) return osx::FsStatus{EIO};
    return checked(target().unlink(path));
  }
  osx::FsStatus removeDirectory(const std::string& path) override {
    if (refused("rmdir " + rel(path))) return osx::FsStatus{EIO};
    return checked(target().removeDirectory(path));
  }
  osx::FsStatus makeDirectory(const std::string& path, unsigned mode) override {
    if (refused("mkdir " + rel(path))) return osx::FsStatus{EIO};
    return checked(target().makeDirectory(path, mode));
  }
  osx::FsStatus setPermissions(const std::string& path, unsigned mode) override {
    if (refused("chmod " + rel(path))) return osx::FsStatus{EIO};
    return checked(target().setPermissions(path, mode));
  }
  osx::FsStatus makeLink(const std::string& linkTarget, const std::string& path) override {
    if (refused("symlink " + rel(path))) return osx::FsStatus{EIO};
    return checked(target().makeLink(linkTarget, path));
  }
  osx::FsHandle open(const std::string& path, unsigned flags, unsigned mode) override {
    if ((flags & (osx::kFsWrite | osx::kFsCreate | osx::kFsTruncate | osx::kFsAppend)) != 0 &&
        refused("open for writing " + rel(path))) {
      return osx::FsHandle{-1, EIO};
    }
    return target().open(path, flags, mode);
  }
  osx::FsStatus syncDirectory(const std::string& path) override {
    osx::FsStatus synced = target().syncDirectory(path);
    fw::MutexLock lock(mMutex);
    if (synced.ok()) mSyncs.push_back({mSteps.size(), rel(path)});
    return synced;
  }
  osx::FsSize write(int fd, const char* data, std::size_t n) override {
    if (refused("write")) return osx::FsSize{0, EIO};
    osx::FsSize written = target().write(fd, data, n);
    check();
    return written;
  }

  // The changing calls made or refused so far, described.
  std::vector<std::string> steps() {
    fw::MutexLock lock(mMutex);
    return mSteps;
  }
  // The changes after which the bundle would not have started.
  std::vector<std::string> unstartable() {
    fw::MutexLock lock(mMutex);
    return mUnstartable;
  }
  int refusals() {
    fw::MutexLock lock(mMutex);
    return mRefusals;
  }
  // The folders synced, each with the number of changing calls before it.
  std::vector<std::pair<std::size_t, std::string>> syncs() {
    fw::MutexLock lock(mMutex);
    return mSyncs;
  }

 private:
  std::string rel(const std::string& path) const {
    return path.rfind(mBase + "/", 0) == 0 ? path.substr(mBase.size() + 1) : path;
  }
  bool refused(const std::string& what) {
    fw::MutexLock lock(mMutex);
    int n = static_cast<int>(mSteps.size()) + 1;
    mSteps.push_back(what);
    bool refuse = (mStopAt != 0 && n >= mStopAt) || n == mFailAt;
    if (refuse) ++mRefusals;
    return refuse;
  }
  osx::FsStatus checked(osx::FsStatus status) {
    check();
    return status;
  }
  void check() {
    std::string program = readFile(mContents + "/Info.plist");
    struct stat st {};
    bool starts = !program.empty() && lstat((mContents + "/MacOS/" + program).c_str(), &st) == 0 &&
                  S_ISREG(st.st_mode);
    fw::MutexLock lock(mMutex);
    if (!starts) mUnstartable.push_back(mSteps.empty() ? "?" : mSteps.back());
  }

  const std::string mBase;
  const std::string mContents;
  const int mStopAt;
  const int mFailAt;
  fw::Mutex mMutex;
  std::vector<std::string> mSteps GUARDED_BY(mMutex);
  std::vector<std::string> mUnstartable GUARDED_BY(mMutex);
  std::vector<std::pair<std::size_t, std::string>> mSyncs GUARDED_BY(mMutex);
  int mRefusals GUARDED_BY(mMutex) = 0;
};

// One entry of a tree: a folder ("d"), a file ("f") or a link ("l", content
// its target), with its permission bits.
struct Entry {
  std::string rel;
  char kind;
  std::string content;
  unsigned mode = 0644;
};

void writeEntries(const std::string& root, const std::vector<Entry>& entries) {
  fs::create_directories(root);
  for (const Entry& e : entries) {
    std::string path = root + "/" + e.rel;
    fs::create_directories(fs::path(path).parent_path());
    if (e.kind == 'd') fs::create_directories(path);
    if (e.kind == 'f') writeFile(path, e.content);
    if (e.kind == 'l') fs::create_symlink(e.content, path);
    if (e.kind != 'l') chmod(path.c_str(), e.mode);
  }
}

// Every entry below root, links not followed: kind, permissions, content.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    fs::file_status st = it->symlink_status();
    std::string mode = std::to_string(static_cast<int>(st.permissions()) & 0777);
    if (fs::is_symlink(st)) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "folder " + mode;
    } else {
      out[rel] = "file " + mode + " " + readFile(it->path().string());
    }
  }
  return out;
}

const std::vector<Entry> kOldContents{
    {"Info.plist", 'f', "launcher"},
    {"MacOS/launcher", 'f', "old launcher", 0755},
    {"Fernwatch Updater.app/Contents/Info.plist", 'f', "nativeUpdater"},
    {"Fernwatch Updater.app/Contents/MacOS/nativeUpdater", 'f', "old updater", 0755},
    {"runtime/jre-x64/v1/bin/java", 'f', "old java", 0755},
    {"runtime/jre-x64/v1/lib/jli/libjli.dylib", 'f', "old library"},
    {"Resources/icon.icns", 'f', "icon"},
    {"game/data.bin", 'f', "game data"},
    {"docs/readme.txt", 'f', "old docs"},  // a folder that becomes a file
    {"notes", 'f', "old notes"},           // a file that becomes a folder
    {"current", 'l', "runtime/jre-x64/v1"},
};

// The new Contents, whose description names program.
std::vector<Entry> newContents(const std::string& program) {
  return {
      {"Info.plist", 'f', program},
      {"MacOS/" + program, 'f', "new launcher", 0755},
      {"Fernwatch Updater.app/Contents/Info.plist", 'f', "nativeUpdater"},
      {"Fernwatch Updater.app/Contents/MacOS/nativeUpdater", 'f', "new updater", 0755},
      {"runtime/jre-x64/v2/bin/java", 'f', "new java", 0755},
      {"runtime/jre-x64/v2/lib/jli/libjli.dylib", 'f', "new library"},
      {"runtime/jre-x64/v2/lib/modules", 'f', randomBytes(40000, 5)},
      {"runtime/jre-x64/v2/legal", 'l', "lib"},
      {"Frameworks", 'd', "", 0700},
      {"Frameworks/helper.dylib", 'f', "helper"},
      {"docs", 'f', "new docs"},
      {"notes/today.txt", 'f', "new notes"},
  };
}

// A bundle with the old Contents installed and the new one staged beside it
// (its unchanged icon a second name of the installed one, as the per-file
// stage links it), the new tree also written apart for comparison, and a
// data folder for the journal.
struct Bundle {
  TempDir dir;
  std::string bundle = dir / "Fernwatch.app";
  std::string contents = bundle + "/Contents";
  std::string data = dir / "data";
  std::string journal = installpaths::journal(data);
  InstallRoots roots{{bundle, data, contents + "/runtime/jre-x64"}};
  LogFile log{dir / "log.txt", false, false};
  SwapItem item;
  std::map<std::string, std::string> oldTree;
  std::map<std::string, std::string> newTree;

  explicit Bundle(const std::string& program) {
    fs::create_directories(data);
    writeEntries(contents, kOldContents);
    Staging staging(contents);
    EXPECT_TRUE(staging.prepare().ok());
    writeEntries(staging.stagedPath(), newContents(program));
    fs::create_directories(staging.stagedPath() + "/Resources");
    fs::create_hard_link(contents + "/Resources/icon.icns",
                         staging.stagedPath() + "/Resources/icon.icns");
    item = staging.swapItem();
    std::vector<Entry> reference = newContents(program);
    reference.push_back({"Resources/icon.icns", 'f', "icon"});
    writeEntries(dir / "reference", reference);
    oldTree = snapshot(contents);
    newTree = snapshot(dir / "reference");
  }
  NoExchangeDisk disk(int stopAt = 0, int failAt = 0) {
    return NoExchangeDisk(dir.path(), contents, stopAt, failAt);
  }
  InstallResult swapOn(NoExchangeDisk& disk) {
    osx::ScopedFileSystem installed(disk);
    return Swap(journal, "package", log).run({item});
  }
  bool recoverOn(NoExchangeDisk& disk) {
    osx::ScopedFileSystem installed(disk);
    return Swap::recover(journal, roots, log);
  }
  // Nothing of the swap is left: no journal, no staged or set-aside tree.
  void expectNoLeftovers() {
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(journal + ".rejected"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(item.stagedPath)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(item.asidePath)));
    EXPECT_EQ(readFile(dir / "log.txt").find("Refusing"), std::string::npos);
  }
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Whether a rename of the clean run put a staged file in place under its
// own name (file by file, not the whole folder).
bool renamedByFiles(const std::vector<std::string>& steps, const std::string& program) {
  for (const std::string& step : steps) {
    if (step.find("rename ") == 0 &&
        step.find("Contents.new/MacOS/" + program + " -> ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Every folder of the new tree was synced after the last rename into it and
// before the staged tree's folders were removed.
void expectFoldersSynced(NoExchangeDisk& disk, const std::map<std::string, std::string>& tree) {
  std::vector<std::string> steps = disk.steps();
  std::size_t firstRemoval = steps.size();
  for (std::size_t i = 0; i < steps.size() && firstRemoval == steps.size(); ++i) {
    if (steps[i].rfind("rmdir Fernwatch.app/.fernwatch-staging/", 0) == 0) firstRemoval = i;
  }
  ASSERT_LT(firstRemoval, steps.size());
  std::vector<std::string> folders{""};
  for (const auto& [rel, what] : tree) {
    if (what.rfind("folder ", 0) == 0) folders.push_back("/" + rel);
  }
  for (const std::string& folder : folders) {
    const std::string path = "Fernwatch.app/Contents" + folder;
    std::size_t lastRename = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::size_t arrow = steps[i].find(" -> " + path + "/");
      if (steps[i].rfind("rename ", 0) == 0 && arrow != std::string::npos &&
          steps[i].find('/', arrow + 5 + path.size()) == std::string::npos) {
        lastRename = i + 1;
      }
    }
    bool synced = false;
    for (const auto& [before, synced_path] : disk.syncs()) {
      synced = synced || (synced_path == path && before >= lastRename && before <= firstRemoval);
    }
    EXPECT_TRUE(synced) << "not synced after its renames: " << path;
  }
}

// The description names the same program as before, and another one.
const char* const kPrograms[] = {"launcher", "fernwatch"};

TEST(FolderSwap, EveryStopLeavesABundleThatStartsAndRecoveryMakesTheNewTree) {
  for (const char* program : kPrograms) {
    std::vector<std::string> steps;
    {
      Bundle clean(program);
      NoExchangeDisk disk = clean.disk();
      ASSERT_TRUE(clean.swapOn(disk).ok());
      ASSERT_EQ(snapshot(clean.contents), clean.newTree);
      EXPECT_EQ(disk.unstartable(), std::vector<std::string>{}) << joined(disk.steps());
      clean.expectNoLeftovers();
      steps = disk.steps();
      ASSERT_TRUE(renamedByFiles(steps, program)) << joined(steps);
      expectFoldersSynced(disk, clean.newTree);
    }
    for (std::size_t n = 1; n <= steps.size(); ++n) {
      SCOPED_TRACE(std::string(program) + ", stopped at step " + std::to_string(n) + ": " +
                   steps[n - 1]);
      Bundle b(program);
      NoExchangeDisk stopped = b.disk(static_cast<int>(n));
      b.swapOn(stopped);
      EXPECT_EQ(stopped.unstartable(), std::vector<std::string>{});
      bool pending = Swap::pending(b.journal);
      if (!pending) {
        EXPECT_EQ(snapshot(b.contents), b.oldTree) << "changed without a journal";
      }
      // The next start, on the same file system, working again.
      NoExchangeDisk next = b.disk();
      EXPECT_TRUE(b.recoverOn(next));
      EXPECT_EQ(next.unstartable(), std::vector<std::string>{}) << joined(next.steps());
      if (pending) {
        EXPECT_EQ(snapshot(b.contents), b.newTree);
        b.expectNoLeftovers();
      }
    }
  }
}

// A start whose recovery is itself stopped at each of its steps, after a
// swap stopped at a few points along the way: the start after it finishes.
TEST(FolderSwap, ARecoveryStoppedAtEachStepIsFinishedByTheNextStart) {
  std::size_t swapSteps = 0;
  {
    Bundle clean("fernwatch");
    NoExchangeDisk disk = clean.disk();
    ASSERT_TRUE(clean.swapOn(disk).ok());
    swapSteps = disk.steps().size();
  }
  for (std::size_t n : {swapSteps / 4, swapSteps / 2, swapSteps * 3 / 4}) {
    bool finished = false;
    for (int m = 1; !finished && m < 400; ++m) {
      Bundle b("fernwatch");
      NoExchangeDisk stopped = b.disk(static_cast<int>(n));
      b.swapOn(stopped);
      ASSERT_TRUE(Swap::pending(b.journal));
      NoExchangeDisk interrupted = b.disk(m);
      bool recovered = b.recoverOn(interrupted);
      finished = interrupted.refusals() == 0;
      std::vector<std::string> recoverySteps = interrupted.steps();
      SCOPED_TRACE("swap stopped at step " + std::to_string(n) + ", recovery at step " +
                   std::to_string(m) + ": " +
                   (finished ? "(not stopped)" : recoverySteps[static_cast<std::size_t>(m) - 1]));
      EXPECT_EQ(interrupted.unstartable(), std::vector<std::string>{});
      if (finished) {
        EXPECT_TRUE(recovered);
      } else {
        NoExchangeDisk next = b.disk();
        EXPECT_TRUE(b.recoverOn(next));
        EXPECT_EQ(next.unstartable(), std::vector<std::string>{});
      }
      EXPECT_EQ(snapshot(b.contents), b.newTree);
      b.expectNoLeftovers();
    }
    EXPECT_TRUE(finished);
  }
}

TEST(FolderSwap, ACallRefusedOnceMidWayEndsTheSwapOldOrNewAndTheStartWorks) {
  std::size_t steps = 0;
  {
    Bundle clean("fernwatch");
    NoExchangeDisk disk = clean.disk();
    ASSERT_TRUE(clean.swapOn(disk).ok());
    steps = disk.steps().size();
  }
  int putBack = 0;
  int wentForward = 0;
  for (std::size_t n = 1; n <= steps; ++n) {
    Bundle b("fernwatch");
    NoExchangeDisk refusing = b.disk(0, static_cast<int>(n));
    InstallResult result = b.swapOn(refusing);
    SCOPED_TRACE("refused step " + std::to_string(n) + ": " + refusing.steps()[n - 1]);
    EXPECT_EQ(refusing.unstartable(), std::vector<std::string>{});
    std::map<std::string, std::string> after = snapshot(b.contents);
    if (result.ok()) {
      EXPECT_EQ(after, b.newTree);
    } else {
      EXPECT_EQ(after, b.oldTree) << result.describe();
      EXPECT_FALSE(Swap::pending(b.journal)) << result.describe();
      ++putBack;
    }
    if (readFile(b.dir / "log.txt").find("after installed files were replaced; finishing it") !=
        std::string::npos) {
      ++wentForward;
      EXPECT_TRUE(result.ok()) << result.describe();
    }
    // The next start finds a complete installation and changes nothing.
    NoExchangeDisk next = b.disk();
    EXPECT_TRUE(b.recoverOn(next));
    EXPECT_EQ(snapshot(b.contents), after);
    EXPECT_FALSE(fs::exists(b.journal));
  }
  EXPECT_GT(putBack, 0);
  EXPECT_GT(wentForward, 0);
}

// Journals of the second form, as the swap wrote them for a folder before it
// went file by file, are finished as before on a file system that cannot
// exchange: one left before the first step now goes file by file.
TEST(FolderSwap, SecondFormJournalsOfAFolderAreFinished) {
  struct Case {
    const char* name;
    bool setAside;
  };
  for (const Case& c : {Case{"not begun", false}, Case{"old Contents set aside", true}}) {
    SCOPED_TRACE(c.name);
    Bundle b("fernwatch");
    struct stat staged {};
    struct stat installed {};
    ASSERT_EQ(lstat(b.item.stagedPath.c_str(), &staged), 0);
    ASSERT_EQ(lstat(b.contents.c_str(), &installed), 0);
    writeFile(b.journal,
              "fernwatch-swap 2\nstep 0\nitem\t" + b.contents + "\t" + b.item.stagedPath + "\t" +
                  b.item.asidePath + "\t" + std::to_string(staged.st_ino) + "\t" +
                  std::to_string(installed.st_ino) + "\t" + std::to_string(staged.st_dev) + "\n");
    if (c.setAside) fs::rename(b.contents, b.item.asidePath);

    NoExchangeDisk next = b.disk();
    EXPECT_TRUE(b.recoverOn(next));

    EXPECT_EQ(snapshot(b.contents), b.newTree);
    b.expectNoLeftovers();
    if (!c.setAside) {
      EXPECT_EQ(next.unstartable(), std::vector<std::string>{});
      EXPECT_TRUE(renamedByFiles(next.steps(), "fernwatch")) << joined(next.steps());
    }
  }
}

}  // namespace
}  // namespace fwtest
