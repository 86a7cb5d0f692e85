// The application menu bar: standard items performed by the toolkit and the web view,
// and custom items whose activation is forwarded to the page as `menu-event`.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <array>
#include <functional>
#include <string>

namespace quillora {

struct CustomItem {
  const char* id;
  const char* label;
  const char* accel;  // GTK accelerator, or nullptr
};

// Every custom item, in menu order; their ids are the complete set of `menu-event` payloads.
inline constexpr std::array<CustomItem, 10> kCustomItems{{
    {"new_file", "New File", "<Control>n"},
    {"open_file", "Open File...", "<Control>o"},
    {"open_folder", "Open Folder...", "<Control><Shift>o"},
    {"save_file", "Save", "<Control>s"},
    {"export_pdf", "Export PDF...", "<Control>p"},
    {"close_tab", "Close Tab", "<Control>w"},
    {"toggle_edit", "Toggle Edit Mode", "<Control>e"},
    {"toggle_sidebar", "Toggle Sidebar", "<Control>backslash"},
    {"toggle_theme", "Toggle Theme", "<Control><Shift>t"},
    {"toggle_review", "Toggle Review Changes", "<Control><Shift>d"},
}};

struct MenuHandlers {
  std::function<void(const std::string& id)> on_custom;  // handle_menu_event
  std::function<GtkWindow*()> window;                    // the window `main`, or nullptr
  std::function<void(const char* command)> editing;      // web view editing command
};

// Builds the menu model and installs its actions and accelerators on the application.
// Returns nullptr with `error` set when an item cannot be built.
GMenuModel* create_menu(GtkApplication* app, MenuHandlers handlers, GError** error);

}  // namespace quillora
