// The desktop progress window of GTK 3 (see DesktopToolkit.h): the callers
// leave the newest picture in a shared state; a timer on the toolkit's
// thread draws it when it changed.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "osx/GtkToolkit.h"
#include "sync/Mutex.h"

namespace osx {

namespace {

// About 30 drawings a second; the indeterminate bar moves every third tick.
const guint kTickMs = 33;
const unsigned kPulseTicks = 3;
const auto kCloseWait = std::chrono::seconds(1);
const auto kOpenWait = std::chrono::seconds(2);

// Shared by the callers and the toolkit's thread; the widgets and the
// handler are the toolkit thread's own.
struct ProgressState {
  const GtkLibrary* gtk = nullptr;
  fw::Mutex lock;
  ProgressPicture picture GUARDED_BY(lock);
  bool dirty GUARDED_BY(lock) = true;
  bool closing GUARDED_BY(lock) = false;
  // Held while the cancel handler runs, so that close() can wait for it.
  fw::Mutex cancelLock;
  std::function<void()> onCancel GUARDED_BY(cancelLock);
  std::promise<void> closed;

  GtkWidget* window = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* detail = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* cancel = nullptr;
  unsigned ticks = 0;
  bool wasIndeterminate = false;
};

using StateRef = std::shared_ptr<ProgressState>;

void cancelled(ProgressState& state) {
  {
    fw::MutexLock hold(state.lock);
    if (state.closing) return;
  }
  state.gtk->widget_set_sensitive(state.cancel, FALSE);
  fw::MutexLock hold(state.cancelLock);
  if (state.onCancel) state.onCancel();
}

void onCancelClicked(GtkButton*, gpointer data) { cancelled(**static_cast<StateRef*>(data)); }

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  cancelled(**static_cast<StateRef*>(data));
  return TRUE;  // the window stays until the update ends
}

void freeRef(gpointer data, GClosure*) { delete static_cast<StateRef*>(data); }

void connect(const GtkLibrary& gtk, GtkWidget* widget, const char* signal, GCallback callback,
             const StateRef& state) {
  gtk.signal_connect_data(widget, signal, callback, new StateRef(state), freeRef, GConnectFlags(0));
}

void draw(ProgressState& state, const ProgressPicture& picture) {
  const GtkLibrary& gtk = *state.gtk;
  gtk.label_set_text(reinterpret_cast<GtkLabel*>(state.status), picture.status.c_str());
  gtk.label_set_text(reinterpret_cast<GtkLabel*>(state.detail), picture.detail.c_str());
  auto* bar = reinterpret_cast<GtkProgressBar*>(state.bar);
  if (picture.indeterminate) {
    gtk.progress_bar_set_text(bar, "");
  } else {
    int percent = std::clamp(picture.percent, 0, 100);
    gtk.progress_bar_set_fraction(bar, percent / 100.0);
    gtk.progress_bar_set_text(bar, (std::to_string(percent) + " %").c_str());
  }
  state.wasIndeterminate = picture.indeterminate;
}

// Draws the picture when it changed since the last drawing; false when the
// window is closing instead.
bool drawChanged(ProgressState& state) {
  ProgressPicture picture;
  {
    fw::MutexLock hold(state.lock);
    if (state.closing) return false;
    if (!state.dirty) return true;
    state.dirty = false;
    picture = state.picture;
  }
  draw(state, picture);
  return true;
}

// The timer: draws a changed picture, moves the indeterminate bar, and
// takes the window down once it is closing.
gboolean tick(gpointer data) {
  ProgressState& state = **static_cast<StateRef*>(data);
  if (!drawChanged(state)) {
    state.gtk->widget_destroy(state.window);
    state.closed.set_value();
    delete static_cast<StateRef*>(data);
    return G_SOURCE_REMOVE;
  }
  if (state.wasIndeterminate && ++state.ticks % kPulseTicks == 0)
    state.gtk->progress_bar_pulse(reinterpret_cast<GtkProgressBar*>(state.bar));
  return G_SOURCE_CONTINUE;
}

GtkWidget* leftLabel(const GtkLibrary& gtk) {
  GtkWidget* label = gtk.label_new("");
  gtk.label_set_xalign(reinterpret_cast<GtkLabel*>(label), 0);
  gtk.label_set_line_wrap(reinterpret_cast<GtkLabel*>(label), TRUE);
  return label;
}

// On the toolkit's thread: the widgets, on screen at once.
void build(const StateRef& state, const std::string& title) {
  const GtkLibrary& gtk = *state->gtk;
  state->window = gtk.window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = reinterpret_cast<GtkWindow*>(state->window);
  gtk.window_set_title(window, title.c_str());
  gtk.window_set_default_size(window, 440, -1);
  gtk.window_set_resizable(window, FALSE);
  gtk.window_set_position(window, GTK_WIN_POS_CENTER);
  gtk.container_set_border_width(reinterpret_cast<GtkContainer*>(state->window), 16);
  GtkWidget* column = gtk.box_new(GTK_ORIENTATION_VERTICAL, 8);
  auto* box = reinterpret_cast<GtkBox*>(column);
  state->status = leftLabel(gtk);
  state->detail = leftLabel(gtk);
  state->bar = gtk.progress_bar_new();
  auto* bar = reinterpret_cast<GtkProgressBar*>(state->bar);
  gtk.progress_bar_set_show_text(bar, TRUE);
  gtk.progress_bar_set_pulse_step(bar, 0.08);
  gtk.widget_set_size_request(state->bar, 400, -1);
  GtkWidget* buttons = gtk.box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  state->cancel = gtk.button_new_with_label("Cancel");
  gtk.box_pack_end(reinterpret_cast<GtkBox*>(buttons), state->cancel, FALSE, FALSE, 0);
  gtk.box_pack_start(box, state->status, FALSE, FALSE, 0);
  gtk.box_pack_start(box, state->detail, FALSE, FALSE, 0);
  gtk.box_pack_start(box, state->bar, FALSE, FALSE, 0);
  gtk.box_pack_start(box, buttons, FALSE, FALSE, 4);
  gtk.container_add(reinterpret_cast<GtkContainer*>(state->window), column);
  connect(gtk, state->cancel, "clicked", G_CALLBACK(onCancelClicked), state);
  connect(gtk, state->window, "delete-event", G_CALLBACK(onDeleteEvent), state);
  drawChanged(*state);
  gtk.timeout_add(kTickMs, &tick, new StateRef(state));
  gtk.widget_show_all(state->window);
  gtk.window_present(window);
}

class GtkProgress : public DesktopProgress {
 public:
  explicit GtkProgress(StateRef state) : mState(std::move(state)) {}
  ~GtkProgress() override { close(); }

  void show(const ProgressPicture& picture) override {
    fw::MutexLock hold(mState->lock);
    if (picture == mState->picture) return;
    mState->picture = picture;
    mState->dirty = true;
  }

  void close() override {
    {
      fw::MutexLock hold(mState->lock);
      if (mState->closing) return;
      mState->closing = true;
    }
    {
      fw::MutexLock hold(mState->cancelLock);
      mState->onCancel = nullptr;
    }
    mClosed.wait_for(kCloseWait);
  }

  void setClosed(std::future<void> closed) { mClosed = std::move(closed); }

 private:
  StateRef mState;
  std::future<void> mClosed;
};

}  // namespace

std::unique_ptr<DesktopProgress> openGtkProgress(GtkToolkit& toolkit, const std::string& title,
                                                 const ProgressPicture& picture,
                                                 std::function<void()> onCancel) {
  auto state = std::make_shared<ProgressState>();
  state->gtk = &toolkit.gtk();
  {
    fw::MutexLock hold(state->lock);
    state->picture = picture;
  }
  {
    fw::MutexLock hold(state->cancelLock);
    state->onCancel = std::move(onCancel);
  }
  auto window = std::make_unique<GtkProgress>(state);
  window->setClosed(state->closed.get_future());
  auto built = std::make_shared<std::promise<void>>();
  std::future<void> shown = built->get_future();
  toolkit.post([state, title, built] {
    build(state, title);
    built->set_value();
  });
  // The caller goes on once the toolkit's thread is done with making the
  // window (and with reading the process's locale and fonts for it).
  shown.wait_for(kOpenWait);
  return window;
}

}  // namespace osx
