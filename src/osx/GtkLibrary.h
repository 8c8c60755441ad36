#pragma once

// Inside src/osx only: the GTK 3 and GLib functions the desktop toolkit
// calls, resolved by name from the loaded library (see DesktopToolkit.h).
// Only GtkLibrary.cpp, DesktopToolkit.cpp and DesktopProgressGtk.cpp include
// this; the headers give the types, nothing is linked.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <string>

namespace osx {

struct GtkLibrary {
  // Opens the library and resolves every function; "" on success, otherwise
  // what the loader said or the first function missing (all pointers are
  // then unusable).
  std::string open(const char* soname);

  decltype(&gtk_disable_setlocale) disable_setlocale = nullptr;
  decltype(&gtk_init_check) init_check = nullptr;
  decltype(&gtk_main) main = nullptr;
  decltype(&g_unix_fd_add) unix_fd_add = nullptr;
  decltype(&g_timeout_add) timeout_add = nullptr;
  decltype(&g_signal_connect_data) signal_connect_data = nullptr;
  decltype(&gtk_window_new) window_new = nullptr;
  decltype(&gtk_window_set_title) window_set_title = nullptr;
  decltype(&gtk_window_set_default_size) window_set_default_size = nullptr;
  decltype(&gtk_window_set_resizable) window_set_resizable = nullptr;
  decltype(&gtk_window_set_position) window_set_position = nullptr;
  decltype(&gtk_window_set_keep_above) window_set_keep_above = nullptr;
  decltype(&gtk_window_present) window_present = nullptr;
  decltype(&gtk_container_add) container_add = nullptr;
  decltype(&gtk_container_set_border_width) container_set_border_width = nullptr;
  decltype(&gtk_box_new) box_new = nullptr;
  decltype(&gtk_box_pack_start) box_pack_start = nullptr;
  decltype(&gtk_box_pack_end) box_pack_end = nullptr;
  decltype(&gtk_label_new) label_new = nullptr;
  decltype(&gtk_label_set_text) label_set_text = nullptr;
  decltype(&gtk_label_set_xalign) label_set_xalign = nullptr;
  decltype(&gtk_label_set_line_wrap) label_set_line_wrap = nullptr;
  decltype(&gtk_progress_bar_new) progress_bar_new = nullptr;
  decltype(&gtk_progress_bar_set_fraction) progress_bar_set_fraction = nullptr;
  decltype(&gtk_progress_bar_pulse) progress_bar_pulse = nullptr;
  decltype(&gtk_progress_bar_set_pulse_step) progress_bar_set_pulse_step = nullptr;
  decltype(&gtk_progress_bar_set_show_text) progress_bar_set_show_text = nullptr;
  decltype(&gtk_progress_bar_set_text) progress_bar_set_text = nullptr;
  decltype(&gtk_button_new_with_label) button_new_with_label = nullptr;
  decltype(&gtk_widget_show_all) widget_show_all = nullptr;
  decltype(&gtk_widget_destroy) widget_destroy = nullptr;
  decltype(&gtk_widget_set_sensitive) widget_set_sensitive = nullptr;
  decltype(&gtk_widget_set_size_request) widget_set_size_request = nullptr;
  decltype(&gtk_message_dialog_new) message_dialog_new = nullptr;
  decltype(&gtk_dialog_set_default_response) dialog_set_default_response = nullptr;
};

}  // namespace osx
