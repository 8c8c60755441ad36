// The updater's desktop window over a toolkit that records what it is
// asked to show: the first picture, the players' lines, the bar's modes,
// and the toolkit's cancel routed to the close handler until the window
// closes. (The real toolkit is seen in tests/e2e/desktop_window_e2e_test.)
#include "updater/DesktopWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sync/Mutex.h"

namespace {

// Shared by the toolkit, which fills it on opening, and the progress object, which adds to it
// later. Only pictures is locked, since display calls may come from several threads. The other
// fields have no lock, so a test that uses them from another thread must join it before going on.
struct Recorded {
  fw::Mutex lock;
  std::string title;
  std::vector<osx::ProgressPicture> pictures GUARDED_BY(lock);
  std::function<void()> onCancel;
  bool closed = false;

  // Returns a copy, because a reference could dangle once another thread makes the vector grow.
  // The list must not be empty, which holds after a successful open, as openProgress stores the
  // first picture.
  osx::ProgressPicture last() {
    fw::MutexLock hold(lock);
    return pictures.back();
  }
};

class RecordedProgress : public osx::DesktopProgress {
 public:
  // Keeps a reference into the toolkit, so the toolkit must outlive the window. The tests declare
  // it first for that reason.
  explicit RecordedProgress(Recorded& record) : mRecord(record) {}
  void show(const osx::ProgressPicture& picture) override {
    fw::MutexLock hold(mRecord.lock);
    mRecord.pictures.push_back(picture);
  }
  void close() override { mRecord.closed = true; }

 private:
  Recorded& mRecord;
};

class RecordingToolkit : public osx::DesktopToolkit {
 public:
  std::unique_ptr<osx::DesktopProgress> openProgress(const std::string& title,
                                                     const osx::ProgressPicture& picture,
                                                     std::function<void()> onCancel) override {
    // A refusal leaves the record untouched.
    if (refuse) return nullptr;
    record.title = title;
    {
      fw::MutexLock hold(record.lock);
      record.pictures.push_back(picture);
    }
    // Kept so that a test can play the toolkit's part and call it at a time of its choosing.
    record.onCancel = std::move(onCancel);
    return std::make_unique<RecordedProgress>(record);
  }
  bool runMessageBox(const std::string&, const std::string&) override { return false; }

  Recorded record;
  // Has to be set before the window is opened, as it is read only in openProgress.
  bool refuse = false;
};

TEST(DesktopWindowTest, ShowsAtOnceAndTurnsTheTasksLinesIntoThePlayers) {
  RecordingToolkit toolkit;
  auto window = DesktopWindow::open(nullptr, toolkit);
  ASSERT_TRUE(window);
  EXPECT_EQ(toolkit.record.title, "Fernwatch updater");
  // No setter has been called yet, so this is the picture handed over on opening.
  osx::ProgressPicture first = toolkit.record.last();
  EXPECT_EQ(first.status, "Updating Fernwatch");
  EXPECT_TRUE(first.indeterminate);

  window->setStatusText("Downloading application");
  window->setIndeterminate(false);
  window->setProgress(42);
  window->setDetailText("9.42 / 22.43 MB");
  // Each setter changes one part, yet the last picture must carry all four: status, detail,
  // percent and mode.
  osx::ProgressPicture shown = toolkit.record.last();
  EXPECT_EQ(shown.status, "Downloading Fernwatch");
  EXPECT_EQ(shown.detail, "9.42 MB of 22.43 MB");
  EXPECT_EQ(shown.percent, 42);
  EXPECT_FALSE(shown.indeterminate);

  window->setStatusText("Setting up runtime");
  window->setDetailText("");
  window->setIndeterminate(true);
  shown = toolkit.record.last();
  EXPECT_EQ(shown.status, "Installing Fernwatch");
  EXPECT_EQ(shown.detail, "");
  EXPECT_TRUE(shown.indeterminate);
}

TEST(DesktopWindowTest, TheToolkitsCancelRunsTheCloseHandlerAndClosingTakesTheWindowDown) {
  RecordingToolkit toolkit;
  auto window = DesktopWindow::open(nullptr, toolkit);
  ASSERT_TRUE(window);
  // Atomic because the handler runs on the thread started below as well as being read here.
  std::atomic<int> asked{0};
  window->setOnClose([&] { ++asked; });
  // The toolkit's thread.
  std::thread([&] { toolkit.record.onCancel(); }).join();
  EXPECT_EQ(asked.load(), 1);
  // With the handler removed, a further cancel must do nothing, so the count stays at 1.
  window->setOnClose(nullptr);
  toolkit.record.onCancel();
  EXPECT_EQ(asked.load(), 1);
  window->close();
  EXPECT_TRUE(toolkit.record.closed);
}

TEST(DesktopWindowTest, TheFirstCtrlCAsksToCloseTheSecondEndsTheProgram) {
  RecordingToolkit toolkit;
  auto window = DesktopWindow::open(nullptr, toolkit);
  ASSERT_TRUE(window);
  std::atomic<int> asked{0};
  window->setOnClose([&] { ++asked; });
  window->interrupt();
  EXPECT_EQ(asked.load(), 1);
  // The statement runs in a child process, so the exit ends that child and not the test program.
  // The code 130 is the shell's convention for Ctrl-C, 128 plus signal number 2.
  EXPECT_EXIT(window->interrupt(), ::testing::ExitedWithCode(130), "");
}

TEST(DesktopWindowTest, NoWindowWhenTheToolkitCannotMakeOne) {
  RecordingToolkit toolkit;
  toolkit.refuse = true;
  EXPECT_FALSE(DesktopWindow::open(nullptr, toolkit));
}

TEST(DesktopWindowTest, DisplayCallsFromManyThreadsLeaveTheLastPictureWhole) {
  RecordingToolkit toolkit;
  auto window = DesktopWindow::open(nullptr, toolkit);
  ASSERT_TRUE(window);
  std::vector<std::thread> transport;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it. The rest is captured by reference, which
    // holds since the threads are joined before the window goes away.
    transport.emplace_back([&, t] {
      for (int i = 0; i <= 100; ++i) {
        window->setProgress(i);
        window->setDetailText(std::to_string(t) + " part");
      }
    });
  }
  for (auto& thread : transport) thread.join();
  // Sent after the joins, so it is certainly the last call, and its picture must still hold a
  // complete detail line.
  window->setProgress(100);
  osx::ProgressPicture last = toolkit.record.last();
  EXPECT_EQ(last.percent, 100);
  // Any of the four threads may have written last, so the leading digit is dropped: "2 part"
  // becomes " part".
  EXPECT_EQ(last.detail.substr(1), " part");
}

}  // namespace
