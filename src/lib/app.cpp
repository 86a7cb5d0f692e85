/*
 * Starts the application: run opens the display, notes the automation flag, builds the core state
 * and hands it to shell::run, stopping with a non-zero status at the first failure. AppCore
 * carries what these steps share. assemble_core has to succeed before register_core_services,
 * which dereferences the scope it creates.
 */
#include "app.h"

#include <gio/gio.h>
#include <pthread.h>

#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "platform/shell.h"
#include "services/drafts.h"
#include "services/fs_service.h"
#include "services/search.h"
#include "convert.h"

extern "C" GResource* quillora_ui_get_resource(void);

namespace quillora {

bool assemble_core(AppCore& core, std::string& error) {
  // pthread_create passes a single pointer, so the lambda below captures nothing and Job carries
  // its inputs and its result. Job lives in this stack frame, which the join keeps in place until
  // the thread has ended.
  struct Job {
    AppCore* core;
    std::string* error;
    bool ok = false;
  } job{&core, &error};
  auto body = [](void* data) -> void* {
    auto* j = static_cast<Job*>(data);
    g_resources_register(quillora_ui_get_resource());
    if (!g_resources_get_info("/ui/index.html", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
      *j->error = "the embedded page is missing index.html";
      return nullptr;
    }
    j->core->scope = std::make_unique<FileScope>(FileScope::user_start_folders());
    j->ok = true;
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    error = "could not create the start-up thread";
    return false;
  }
  pthread_join(thread, nullptr);
  return job.ok;
}

void register_core_services(AppCore& core, EventSink emit) {
  // The git_baseline command keeps a reference to this scope, so the FileScope must stay in place
  // while the dispatcher can still run commands.
  register_commands(core.dispatcher, *core.scope);
  core.watches = register_fs_services(core.dispatcher, *core.scope, std::move(emit));
  register_draft_services(core.dispatcher, default_drafts_folder());
  // Search gets no text for a document that fails to convert; the error message is dropped.
  register_search_service(core.dispatcher, *core.scope, [](std::string_view bytes, std::string_view kind) {
    ConvertOutcome out = converter::convert_request(bytes, true, kind);
    return out.ok ? std::optional<std::string>(std::move(out.text)) : std::nullopt;
  });
}

void page_reloading(AppCore& core) {
  // watches is null until register_core_services has run.
  if (core.watches) core.watches->clear();
}

int run(int argc, char** argv) {
  if (!shell::open_display()) return kExitNoDisplay;
  AppCore core;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--automation") core.automation = true;

  std::string error;
  if (!assemble_core(core, error)) {
    std::fprintf(stderr, "Quillora: could not assemble the application: %s\n", error.c_str());
    return 1;
  }
  return shell::run(core, argc, argv);
}

}  // namespace quillora
