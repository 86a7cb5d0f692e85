// The names the page calls and the names the shell answers are one list: the dispatcher,
// assembled as the application assembles it for its window, registers exactly the commands
// of the page's protocol (ui/bridge/protocol.ts). The test build's diagnostic commands are
// registered separately and are not part of it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "app.h"
#include "glib/gobject_ptr.h"
#include "platform/gtk/application.h"

namespace quillora {
namespace {

// The keys of `interface Commands` in protocol.ts: one command per line, indented by two
// spaces.
std::set<std::string> protocol_commands(const std::string& file) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << "cannot read " << file;
  const std::regex key(R"(^  ([a-z_][a-z0-9_]*)\??:)");
  std::set<std::string> names;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line.rfind("export interface Commands {", 0) == 0;
      continue;
    }
    if (line.rfind("}", 0) == 0) break;
    std::smatch m;
    if (std::regex_search(line, m, key)) names.insert(m[1]);
  }
  return names;
}

class WindowBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The web view keeps its data under the user's folders: a private home for the test.
    GCharPtr home(g_dir_make_tmp("quillora-protocol-XXXXXX", nullptr));
    ASSERT_TRUE(home);
    home_ = home.get();
    g_setenv("HOME", home_.c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), TRUE);
    ASSERT_TRUE(gtk_init_check()) << "no display (run under xvfb-run)";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
  }
  std::string home_;
};

TEST_F(WindowBridge, DispatcherRegistersExactlyTheProtocolCommands) {
  const std::set<std::string> page = protocol_commands(QUILLORA_PROTOCOL_TS);
  ASSERT_GT(page.size(), 10u) << "protocol.ts changed shape: no commands read from it";

  AppCore core;
  core.scope = std::make_unique<FileScope>(FileScope::user_start_folders());
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  WebHost host(window, core.dispatcher, [](const std::string&) { return AssetResult{}; }, false);
  auto app = adopt(gtk_application_new("app.quillora.protocoltest", G_APPLICATION_NON_UNIQUE));
  WindowLifecycle lifecycle(app.get(), window, host);
  register_core_services(core, [](const std::string&, const Json&) {});
  register_window_bound_services(core.dispatcher, host, lifecycle, *core.scope);

  const std::set<std::string> shell = core.dispatcher.names();
  for (const auto& name : page) EXPECT_TRUE(shell.count(name)) << "the page calls " << name << ", the shell has no such command";
  for (const auto& name : shell) EXPECT_TRUE(page.count(name)) << "the shell registers " << name << ", protocol.ts does not name it";
  gtk_window_destroy(window);
}

}  // namespace
}  // namespace quillora
