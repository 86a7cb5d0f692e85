/*
 * Builds the menu bar model, registers the application actions behind it and binds their keys. A
 * menu item carries only an action name and perhaps a string target; activating it runs a callback
 * that passes the call on to the matching handler. The accelerators in the model are labels, and
 * install_shortcuts does the real binding from the same tables, so the two agree. The actions must
 * be on the application before a shortcut can reach them.
 */
#include "platform/gtk/menu.h"

#include <memory>

#include "platform/gtk/desktop.h"
#include "platform/gtk/gobject_ptr.h"

namespace quillora {
namespace {

const CustomItem* find_item(const std::string& id) {
  for (const auto& item : kCustomItems)
    if (id == item.id) return &item;
  return nullptr;
}

// The id must be in kCustomItems, as the lookup result is used unchecked. The id also becomes the
// string target, which is how the single "menu" action tells its items apart: "save_file"
// activates app.menu with "save_file".
GMenuItem* custom(const char* id) {
  const CustomItem* item = find_item(id);
  GMenuItem* mi = g_menu_item_new(item->label, nullptr);
  g_menu_item_set_action_and_target_value(mi, "app.menu", g_variant_new_string(id));
  if (item->accel) g_menu_item_set_attribute(mi, "accel", "s", item->accel);
  return mi;
}

// Takes over the caller's reference: the menu copies what it needs from the item, so the item can
// go at once.
void append(GMenu* section, GMenuItem* item) {
  g_menu_append_item(section, item);
  g_object_unref(item);
}

// Read both by standard(), for the label, and by install_shortcuts, for the binding, so a change
// here reaches both.
const std::pair<const char*, const char*> kStandardAccels[] = {{"app.quit", "<Control>q"}, {"app.fullscreen", "F11"}};

// An action missing from kStandardAccels simply shows no key: "app.quit" gets Ctrl+Q, "app.about"
// gets none.
GMenuItem* standard(const char* label, const char* action) {
  GMenuItem* mi = g_menu_item_new(label, action);
  for (const auto& [name, accel] : kStandardAccels)
    if (g_strcmp0(name, action) == 0) g_menu_item_set_attribute(mi, "accel", "s", accel);
  return mi;
}

// A submenu made of sections; sections render with separators between them.
GMenu* submenu(std::initializer_list<std::initializer_list<GMenuItem*>> sections) {
  GMenu* menu = g_menu_new();
  for (auto items : sections) {
    GMenu* section = g_menu_new();
    for (GMenuItem* item : items) append(section, item);
    // The menu keeps its own reference to the section, so ours is dropped right after. The null
    // label leaves the section without a heading.
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  }
  return menu;
}

struct Context {
  MenuHandlers handlers;
};

// Names are given here without a prefix, while menus and shortcuts use "app." for the
// application's actions: "edit" is reached as "app.edit". The context is passed as a bare pointer,
// so it must live as long as the action can fire. A null param type means that the action takes no
// target.
void add_action(GtkApplication* app, const char* name, const GVariantType* param,
                void (*activate)(GSimpleAction*, GVariant*, gpointer), Context* ctx) {
  GSimpleAction* action = g_simple_action_new(name, param);
  g_signal_connect(action, "activate", G_CALLBACK(activate), ctx);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
}

}  // namespace

// Without an application it sets the error and returns null before anything is registered.
// Otherwise the caller receives the one reference to the new model. Any handler may be left empty;
// each callback checks before it calls.
GMenuModel* create_menu(GtkApplication* app, MenuHandlers handlers, GError** error) {
  if (!app) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "no application");
    return nullptr;
  }
  // The context lives as long as the application: the menu never changes after install.
  auto* ctx = new Context{std::move(handlers)};
  g_object_set_data_full(G_OBJECT(app), "quillora-menu-context", ctx,
                         [](gpointer p) { delete static_cast<Context*>(p); });

  add_action(app, "menu", G_VARIANT_TYPE_STRING,
             [](GSimpleAction*, GVariant* param, gpointer data) {
               auto* c = static_cast<Context*>(data);
               if (c->handlers.on_custom) c->handlers.on_custom(g_variant_get_string(param, nullptr));
             },
             ctx);
  add_action(app, "about", nullptr,
             [](GSimpleAction*, GVariant*, gpointer data) {
               auto* c = static_cast<Context*>(data);
               show_about_dialog(c->handlers.window ? c->handlers.window() : nullptr);
             },
             ctx);
  add_action(app, "quit", nullptr,
             [](GSimpleAction*, GVariant*, gpointer data) {
               auto* c = static_cast<Context*>(data);
               // Without a quit handler the application ends directly, with nothing asked first.
               if (c->handlers.quit) c->handlers.quit();
               else g_application_quit(g_application_get_default());
             },
             ctx);
  add_action(app, "edit", G_VARIANT_TYPE_STRING,
             [](GSimpleAction*, GVariant* param, gpointer data) {
               auto* c = static_cast<Context*>(data);
               if (c->handlers.editing) c->handlers.editing(g_variant_get_string(param, nullptr));
             },
             ctx);
  add_action(app, "fullscreen", nullptr,
             [](GSimpleAction*, GVariant*, gpointer data) {
               auto* c = static_cast<Context*>(data);
               // The window is looked up at each activation rather than stored, so a window that
               // is gone gives null and nothing happens.
               if (GtkWindow* w = c->handlers.window ? c->handlers.window() : nullptr) {
                 if (gtk_window_is_fullscreen(w)) gtk_window_unfullscreen(w); else gtk_window_fullscreen(w);
               }
             },
             ctx);

  // The command string is the target of app.edit and arrives unchanged at the editing handler, so
  // one action serves all the editing items.
  auto edit_item = [](const char* label, const char* command, const char* accel) {
    GMenuItem* mi = g_menu_item_new(label, nullptr);
    g_menu_item_set_action_and_target_value(mi, "app.edit", g_variant_new_string(command));
    // Shown only: the web view performs these keys itself inside its text fields.
    g_menu_item_set_attribute(mi, "accel", "s", accel);
    return mi;
  };

  // Laid out as GNOME applications do: the window buttons are the toolkit's own, so there is
  // no Hide, Minimize or Zoom here, and Close Tab rather than Close Window owns Ctrl+W.
  GMenu* bar = g_menu_new();
  GMenu* file_menu = submenu({{custom("new_file"), custom("open_file"), custom("open_folder")},
                              {custom("save_file"), custom("save_file_as"), custom("export_pdf")},
                              {custom("close_tab"), standard("Quit", "app.quit")}});
  GMenu* edit_menu = submenu({{edit_item("Undo", WEBKIT_EDITING_COMMAND_UNDO, "<Control>z"),
                               edit_item("Redo", WEBKIT_EDITING_COMMAND_REDO, "<Control><Shift>z")},
                              {edit_item("Cut", WEBKIT_EDITING_COMMAND_CUT, "<Control>x"),
                               edit_item("Copy", WEBKIT_EDITING_COMMAND_COPY, "<Control>c"),
                               edit_item("Paste", WEBKIT_EDITING_COMMAND_PASTE, "<Control>v")},
                              {edit_item("Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL, "<Control>a")},
                              {custom("find"), custom("find_in_folder")}});
  GMenu* view_menu = submenu({{custom("toggle_sidebar"), custom("toggle_edit"), custom("toggle_review"),
                               custom("toggle_focus"), custom("toggle_theme")},
                              {standard("Full Screen", "app.fullscreen")}});
  GMenu* help_menu = submenu({{custom("show_shortcuts"), standard("About Quillora", "app.about")}});

  const std::pair<const char*, GMenu*> menus[] = {
      {"File", file_menu}, {"Edit", edit_menu}, {"View", view_menu}, {"Help", help_menu}};
  for (const auto& [title, menu] : menus) {
    // The bar now holds each submenu, and the reference from submenu() is given up. The order of
    // the array is the order on the bar.
    g_menu_append_submenu(bar, title, G_MENU_MODEL(menu));
    g_object_unref(menu);
  }

  return G_MENU_MODEL(bar);
}

// In the bubble phase the focused widget sees a key first, and a shortcut fires only for a key it
// left unhandled. This lets the page act on a key before the menu does.
void install_shortcuts(GtkWindow* window) {
  GtkEventController* controller = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_BUBBLE);
  // Nothing is released here: the shortcut takes the trigger and the action, the controller takes
  // the shortcut, and the window takes the controller at the end.
  auto add = [controller](const char* accel, const char* action, GVariant* target) {
    GtkShortcut* shortcut = gtk_shortcut_new(gtk_shortcut_trigger_parse_string(accel), gtk_named_action_new(action));
    if (target) gtk_shortcut_set_arguments(shortcut, target);
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller), shortcut);
  };
  // Items without an accelerator are skipped. The others pass their id as the target, just as the
  // menu item does, so key and click reach the same handler call.
  for (const auto& item : kCustomItems)
    if (item.accel) add(item.accel, "app.menu", g_variant_new_string(item.id));
  for (const auto& [action, accel] : kStandardAccels) add(accel, action, nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), controller);
}

}  // namespace quillora
