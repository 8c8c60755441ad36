/*
 * Loads a GTK library at run time and fills a table of function pointers from it, so the program
 * can start on a machine without GTK. open() gets a handle from DynamicLoader, then runs each
 * symbol through resolve(), which stores the address and notes the first failure. The pointers may
 * be called only after open() has returned an empty string.
 */
#include "osx/GtkLibrary.h"

#include "osx/DynamicLoader.h"

namespace osx {

namespace {

// Resolves name into function; the first name that is missing is kept.
template <class Function>
void resolve(void* handle, const char* name, Function& function, std::string& missing) {
  // Function is deduced from the member, whose type comes from the GTK headers, so the cast gives
  // the symbol its declared signature.
  function = reinterpret_cast<Function>(DynamicLoader::symbol(handle, name));
  // Later failures do not replace the first: if gtk_main and gtk_box_new are both absent, gtk_main
  // is reported.
  if (!function && missing.empty()) missing = name;
}

}  // namespace

std::string GtkLibrary::open(const char* soname) {
  void* h = DynamicLoader::open(soname);
  if (!h) {
    std::string why = DynamicLoader::lastError();
    // The loader may have no message; the fallback keeps the result from being empty, which would
    // read as success.
    return why.empty() ? std::string(soname) + ": cannot be loaded" : why;
  }
  std::string missing;
  resolve(h, "gtk_disable_setlocale", disable_setlocale, missing);
  resolve(h, "gtk_init_check", init_check, missing);
  resolve(h, "gtk_main", main, missing);
  // GLib functions are looked up through the same handle as the GTK ones, with no separate open.
  resolve(h, "g_unix_fd_add", unix_fd_add, missing);
  resolve(h, "g_timeout_add", timeout_add, missing);
  // g_signal_connect is a macro over this function, so this is the symbol that can be looked up.
  resolve(h, "g_signal_connect_data", signal_connect_data, missing);
  resolve(h, "gtk_window_new", window_new, missing);
  resolve(h, "gtk_window_set_title", window_set_title, missing);
  resolve(h, "gtk_window_set_default_size", window_set_default_size, missing);
  resolve(h, "gtk_window_set_resizable", window_set_resizable, missing);
  resolve(h, "gtk_window_set_position", window_set_position, missing);
  resolve(h, "gtk_window_set_keep_above", window_set_keep_above, missing);
  resolve(h, "gtk_window_present", window_present, missing);
  resolve(h, "gtk_container_add", container_add, missing);
  resolve(h, "gtk_container_set_border_width", container_set_border_width, missing);
  resolve(h, "gtk_box_new", box_new, missing);
  resolve(h, "gtk_box_pack_start", box_pack_start, missing);
  resolve(h, "gtk_box_pack_end", box_pack_end, missing);
  resolve(h, "gtk_label_new", label_new, missing);
  resolve(h, "gtk_label_set_text", label_set_text, missing);
  resolve(h, "gtk_label_set_xalign", label_set_xalign, missing);
  resolve(h, "gtk_label_set_line_wrap", label_set_line_wrap, missing);
  resolve(h, "gtk_progress_bar_new", progress_bar_new, missing);
  resolve(h, "gtk_progress_bar_set_fraction", progress_bar_set_fraction, missing);
  resolve(h, "gtk_progress_bar_pulse", progress_bar_pulse, missing);
  resolve(h, "gtk_progress_bar_set_pulse_step", progress_bar_set_pulse_step, missing);
  resolve(h, "gtk_progress_bar_set_show_text", progress_bar_set_show_text, missing);
  resolve(h, "gtk_progress_bar_set_text", progress_bar_set_text, missing);
  resolve(h, "gtk_button_new_with_label", button_new_with_label, missing);
  resolve(h, "gtk_widget_show_all", widget_show_all, missing);
  resolve(h, "gtk_widget_destroy", widget_destroy, missing);
  resolve(h, "gtk_widget_set_sensitive", widget_set_sensitive, missing);
  resolve(h, "gtk_widget_set_size_request", widget_set_size_request, missing);
  resolve(h, "gtk_message_dialog_new", message_dialog_new, missing);
  resolve(h, "gtk_dialog_set_default_response", dialog_set_default_response, missing);
  // Pointers found before or after a missing one stay set, so callers must go by this string, not
  // by a null test.
  return missing.empty() ? "" : std::string(soname) + " has no " + missing;
}

}  // namespace osx
