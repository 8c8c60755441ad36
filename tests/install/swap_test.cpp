#include "install/Swap.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "InstallFixtures.h"
#include "install/InstallPaths.h"
#include "install/Staging.h"
#include "osx/FileSystemWrapper.h"

namespace fwtest {
namespace {

// A file system that goes bad: from the nth call of renames and exchanges
// on (counted together) every one fails with EIO; with noExchange every
// exchange fails with EINVAL, as on a file system that has none.
class FailingFromNth : public osx::FileSystemWrapper {
 public:
  FailingFromNth(int n, bool noExchange)
      : FileSystemWrapper(osx::FileSystem::posix()), mN(n), mNoExchange(noExchange) {}
  osx::FsStatus rename(const std::string& from, const std::string& to) override {
    if (++mCalls >= mN) return osx::FsStatus{EIO};
    return target().rename(from, to);
  }
  osx::FsStatus exchange(const std::string& a, const std::string& b) override {
    if (mNoExchange) return osx::FsStatus{EINVAL};
    if (++mCalls >= mN) return osx::FsStatus{EIO};
    return target().exchange(a, b);
  }
  int calls() const { return mCalls; }

 private:
  int mN;
  bool mNoExchange;
  int mCalls = 0;
};

// Two items replaced (a folder and a file) and one removed, as a package
// swap does them, staged where install/Staging puts them.
struct SwapSetup {
  TempDir dir;
  LogFile log{dir / "log.txt", false, false};
  std::string journal = installpaths::journal(dir.path());
  std::string work = dir / "app/.fernwatch-staging";
  InstallRoots roots{{dir / "app"}};
  std::vector<SwapItem> items;

  SwapSetup() {
    writeTree(
        dir / "app",
        {{"runtime/lib", "old runtime"}, {"launcher", "old launcher"}, {"game/data", "old game"}});
    writeTree(work, {{"runtime.new/lib", "new runtime"}, {"launcher.new", "new launcher"}});
    items = {Staging(dir / "app/runtime").swapItem(),
             Staging(dir / "app/launcher").swapItem(),
             {dir / "app/game", "", work + "/game.old"}};
  }
  // The installed items, without the staging folder.
  std::map<std::string, std::string> app() {
    std::map<std::string, std::string> tree = readTree(dir / "app");
    std::erase_if(tree, [](const auto& entry) { return entry.first.rfind(".fernwatch", 0) == 0; });
    return tree;
  }
};

const std::map<std::string, std::string> kOld{
    {"runtime/lib", "old runtime"}, {"launcher", "old launcher"}, {"game/data", "old game"}};
const std::map<std::string, std::string> kNew{{"runtime/lib", "new runtime"},
                                              {"launcher", "new launcher"}};

TEST(Swap, AFileSystemThatFailsFromAnyStepOnEndsOldOrNewAfterRecovery) {
  for (bool noExchange : {false, true}) {
    SwapSetup clean;
    FailingFromNth counting(1000, noExchange);
    {
      osx::ScopedFileSystem installed(counting);
      ASSERT_TRUE(Swap(clean.journal, "test", clean.log).run(clean.items).ok());
    }
    ASSERT_EQ(clean.app(), kNew);
    ASSERT_TRUE(readTree(clean.work).empty());
    for (int n = 1; n <= counting.calls(); ++n) {
      SCOPED_TRACE(std::string(noExchange ? "renames" : "exchanges") + ", failing from call " +
                   std::to_string(n));
      SwapSetup s;
      FailingFromNth failing(n, noExchange);
      InstallResult result;
      {
        osx::ScopedFileSystem installed(failing);
        result = Swap(s.journal, "test", s.log).run(s.items);
      }
      bool pending = Swap::pending(s.journal);
      if (result.ok()) {
        // Only the informative step records after the last step failed.
        EXPECT_EQ(s.app(), kNew);
        EXPECT_FALSE(pending);
      } else {
        EXPECT_EQ(result.phase, InstallResult::Phase::Swap);
        if (!pending) {
          EXPECT_EQ(s.app(), kOld) << "restored without a journal";
        }
      }
      // The next start, on a file system that works again.
      EXPECT_TRUE(Swap::recover(s.journal, s.roots, s.log));
      EXPECT_FALSE(Swap::pending(s.journal));
      EXPECT_EQ(s.app(), pending || result.ok() ? kNew : kOld);
      if (pending) {
        EXPECT_TRUE(readTree(s.work).empty()) << "old items left";
      }
    }
  }
}

TEST(Swap, AJournalThatIsNotWholeIsRefusedAndAMissingStagedItemFails) {
  SwapSetup s;
  writeFile(s.journal, "fernwatch-swap 1\nstep 0\nitem\tonly a part");
  EXPECT_FALSE(Swap::recover(s.journal, s.roots, s.log));
  EXPECT_FALSE(Swap::pending(s.journal));
  EXPECT_EQ(readFile(s.journal + ".rejected"), "fernwatch-swap 1\nstep 0\nitem\tonly a part");
  EXPECT_EQ(s.app(), kOld);

  fs::remove_all(s.work + "/runtime.new");
  InstallResult result = Swap(s.journal, "test", s.log).run(s.items);
  EXPECT_EQ(result.phase, InstallResult::Phase::Swap);
  EXPECT_EQ(result.path, s.work + "/runtime.new");
  EXPECT_EQ(s.app(), kOld);
}

}  // namespace
}  // namespace fwtest
