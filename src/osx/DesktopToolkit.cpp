#include "osx/DesktopToolkit.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "osx/GtkToolkit.h"

namespace osx {

namespace {

struct Loaded {
  DesktopToolkit* toolkit = nullptr;
  std::string failure;
};

std::string displayName() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (wayland && *wayland) return std::string("WAYLAND_DISPLAY=") + wayland;
  if (x11 && *x11) return std::string("DISPLAY=") + x11;
  return "no DISPLAY or WAYLAND_DISPLAY";
}

// The toolkit, for the toolkit's thread's wake-ups: set before the first
// post, so before the first wake-up.
std::atomic<GtkToolkit*>& published() {
  static std::atomic<GtkToolkit*> toolkit{nullptr};
  return toolkit;
}

// On the toolkit's thread, when the wake-up pipe can be read: empties it,
// then runs what was posted.
gboolean onWake(gint fd, GIOCondition, gpointer) {
  char drained[64];
  while (read(fd, drained, sizeof drained) > 0) {
  }
  if (GtkToolkit* toolkit = published().load(std::memory_order_acquire)) toolkit->runPosted();
  return G_SOURCE_CONTINUE;
}

// Loads the library and starts the toolkit's thread, which opens the
// display, watches the wake-up pipe and runs the main loop; waits until the
// display is open or known not to open. The library, the pipe and the
// toolkit are kept for the process.
Loaded load() {
  auto* gtk = new GtkLibrary;
  std::string why = gtk->open(DesktopToolkit::kSoname);
  if (!why.empty()) return {nullptr, why};
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    return {nullptr, std::string("no pipe for the desktop toolkit: ") + std::strerror(errno)};
  std::promise<bool> opened;
  std::future<bool> answer = opened.get_future();
  try {
    std::thread([gtk, &opened, readFd = wake[0]] {
      // The program sets its own locale; the toolkit must not change it
      // under the other threads.
      gtk->disable_setlocale();
      bool open = gtk->init_check(nullptr, nullptr);
      if (open) gtk->unix_fd_add(readFd, G_IO_IN, &onWake, nullptr);
      opened.set_value(open);
      if (open) gtk->main();
    }).detach();
  } catch (const std::system_error& e) {
    return {nullptr, std::string("no thread for the desktop toolkit: ") + e.what()};
  }
  if (!answer.get()) return {nullptr, "the display cannot be opened (" + displayName() + ")"};
  auto* toolkit = new GtkToolkit(*gtk, wake[1]);
  published().store(toolkit, std::memory_order_release);
  return {toolkit, ""};
}

std::atomic<bool> attempted{false};

const Loaded& loaded() {
  attempted.store(true);
  static const Loaded once = load();
  return once;
}

// What a message box's "response" signal needs: the caller's promise, kept
// once.
struct Answer {
  const GtkLibrary* gtk = nullptr;
  std::promise<void> dismissed;
  bool given = false;
};

void onResponse(GtkDialog* dialog, gint, gpointer data) {
  auto* answer = static_cast<std::shared_ptr<Answer>*>(data);
  if ((*answer)->given) return;
  (*answer)->given = true;
  (*answer)->dismissed.set_value();
  // The closure's data goes with the dialog (freeAnswer).
  (*answer)->gtk->widget_destroy(reinterpret_cast<GtkWidget*>(dialog));
}

void freeAnswer(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Answer>*>(data); }

}  // namespace

DesktopToolkit* DesktopToolkit::shared() { return loaded().toolkit; }

std::string DesktopToolkit::failure() { return attempted.load() ? loaded().failure : ""; }

void GtkToolkit::post(std::function<void()> work) {
  {
    fw::MutexLock hold(mQueueLock);
    mQueue.push_back(std::move(work));
  }
  // A full pipe already holds a wake-up; a failed write leaves the work for
  // the next one.
  char one = 1;
  ssize_t written = write(mWakeFd, &one, 1);
  (void)written;
}

void GtkToolkit::runPosted() {
  for (;;) {
    std::function<void()> work;
    {
      fw::MutexLock hold(mQueueLock);
      if (mQueue.empty()) return;
      work = std::move(mQueue.front());
      mQueue.pop_front();
    }
    work();
  }
}

std::unique_ptr<DesktopProgress> GtkToolkit::openProgress(const std::string& title,
                                                          const ProgressPicture& picture,
                                                          std::function<void()> onCancel) {
  return openGtkProgress(*this, title, picture, std::move(onCancel));
}

bool GtkToolkit::runMessageBox(const std::string& title, const std::string& text) {
  auto answer = std::make_shared<Answer>();
  answer->gtk = &mGtk;
  std::future<void> dismissed = answer->dismissed.get_future();
  post([this, answer, title, text] {
    GtkWidget* dialog = mGtk.message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                                GTK_BUTTONS_OK, "%s", text.c_str());
    auto* asWindow = reinterpret_cast<GtkWindow*>(dialog);
    mGtk.window_set_title(asWindow, title.c_str());
    mGtk.window_set_position(asWindow, GTK_WIN_POS_CENTER);
    mGtk.window_set_keep_above(asWindow, TRUE);
    mGtk.dialog_set_default_response(reinterpret_cast<GtkDialog*>(dialog), GTK_RESPONSE_OK);
    auto* data = new std::shared_ptr<Answer>(answer);
    mGtk.signal_connect_data(dialog, "response", G_CALLBACK(onResponse), data, freeAnswer,
                             GConnectFlags(0));
    mGtk.widget_show_all(dialog);
    mGtk.window_present(asWindow);
  });
  dismissed.wait();
  return true;
}

}  // namespace osx
