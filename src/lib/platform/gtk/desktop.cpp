/*
 * Connects the process to the display and fills GTK's stock About dialog, with kAppId naming both
 * program and icon; the dialog needs the session opened first.
 */
#include "platform/gtk/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillora/version.h"

namespace quillora {

bool open_desktop_session() {
  g_set_prgname(kAppId);
  if (!gtk_init_check()) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    // An empty variable counts as unset: with WAYLAND_DISPLAY empty and DISPLAY ":0", the message
    // names ":0".
    const char* name = wayland && *wayland ? wayland : x11 && *x11 ? x11 : nullptr;
    if (name) std::fprintf(stderr, "quillora: cannot open display: %s\n", name);
    else std::fprintf(stderr, "quillora: cannot open display\n");
    return false;
  }
  gtk_window_set_default_icon_name(kAppId);
  return true;
}

void show_about_dialog(GtkWindow* parent) {
  // GTK knows the common licences' names and texts; any other is shown by its identifier.
  const bool mit = std::string_view(kLicense) == "MIT";
  // The null after "license" is a value, so it does not end the argument list; only a null in a
  // name's place does.
  gtk_show_about_dialog(parent, "program-name", "Quillora", "version", kVersion, "comments", kDescription,
                        "logo-icon-name", kAppId, "website", "https://quillora.app/", "copyright",
                        "© The Quillora developers", "license", mit ? nullptr : kLicense, "license-type",
                        mit ? GTK_LICENSE_MIT_X11 : GTK_LICENSE_CUSTOM, nullptr);
}

}  // namespace quillora
