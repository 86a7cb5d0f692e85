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
// The page's command table lists the same ids and keys (a page unit test compares them).
inline constexpr std::array<CustomItem, 15> kCustomItems{{
    {"new_file", "New", "<Control>n"},
    {"open_file", "Open…", "<Control>o"},
    {"open_folder", "Open Folder…", "<Control><Shift>o"},
    {"save_file", "Save", "<Control>s"},
    {"save_file_as", "Save As…", "<Control><Shift>s"},
    {"export_pdf", "Export PDF…", "<Control>p"},
    {"close_tab", "Close Tab", "<Control>w"},
    {"find", "Find", "<Control>f"},
    {"find_in_folder", "Find in Folder", "<Control><Shift>f"},
    {"toggle_sidebar", "Sidebar", "<Control>backslash"},
    {"toggle_edit", "Edit Mode", "<Control>e"},
    {"toggle_review", "Review Changes", "<Control><Shift>d"},
    {"toggle_focus", "Focus Mode", "F8"},
    {"toggle_theme", "Next Theme", "<Control><Shift>t"},
    {"show_shortcuts", "Keyboard Shortcuts", "<Control>slash"},
}};

struct MenuHandlers {
  std::function<void(const std::string& id)> on_custom;  // handle_menu_event
  std::function<GtkWindow*()> window;                    // the window `main`, or nullptr
  std::function<void(const char* command)> editing;      // web view editing command
  std::function<void()> quit;                            // Quit: asks about unsaved work first
};

// Builds the menu model and installs its actions and accelerators on the application.
// Returns nullptr with `error` set when an item cannot be built.
GMenuModel* create_menu(GtkApplication* app, MenuHandlers handlers, GError** error);

// The menu's keyboard shortcuts, on the window. They act only on keys the page leaves
// alone: a key first goes to the web view and reaches these shortcuts after the page has
// handled every key typed before it, so a command never overtakes the typing that preceded it
// (Ctrl+S saves what was typed), and the page keeps keys its text fields need.
void install_shortcuts(GtkWindow* window);

}  // namespace quillora
