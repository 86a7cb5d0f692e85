#include "commands.h"

#include <glib.h>

#include <thread>

#include "convert.h"
#include "git/git_baseline.h"
#include "glib/gobject_ptr.h"
#include "intake/pending_files.h"
#include "policy/paths.h"

namespace quillora {
namespace {

// Runs work on its own thread so the window keeps responding; the responder is thread-safe.
template <typename F>
void off_main_thread(Responder respond, F work) {
  std::thread([respond = std::move(respond), work = std::move(work)]() mutable {
    Reply reply;
    try {
      reply = work();
    } catch (const std::exception& e) {
      reply = Reply::error(std::string("Internal error: ") + e.what());
    } catch (...) {
      reply = Reply::error("Internal error");
    }
    respond(std::move(reply));
  }).detach();
}

}  // namespace

void register_commands(Dispatcher& d, const FileScope& scope) {
  d.add("convert_to_markdown", [](const Request& r, Responder respond) {
    const bool raw = !r.is_json();
    std::optional<std::string> kind = r.header("x-kind");
    // The body is moved into the worker; a 50 MB document must not be copied twice.
    auto body = std::make_shared<std::string>(r.body);
    off_main_thread(std::move(respond), [body, raw, kind]() {
      std::optional<std::string_view> header;
      if (kind) header = *kind;
      converter::ConvertOutcome out = converter::convert_request(*body, raw, header);
      return out.ok ? Reply::text(std::move(out.text)) : Reply::error(std::move(out.text));
    });
  });

  d.add("git_baseline", [&scope](const Request& r, Responder respond) {
    Json args = r.json_args();
    if (args.is_discarded() || !args.contains("path") || !args["path"].is_string())
      return respond(Reply::error("git_baseline needs a path"));
    std::string path = path_from_page(args["path"].get<std::string>());
    // The committed text of a file is as private as the file: a path outside the folders the
    // user opened gets the same refusal as a read.
    if (auto refusal = scope.check(path)) return respond(Reply::error(std::move(*refusal)));
    off_main_thread(std::move(respond), [path]() {
      auto text = git_baseline(path);
      return text ? Reply::json(*text) : Reply::null();
    });
  });

  register_intake_command(d);
}

void register_test_commands(Dispatcher& d, EventSink emit) {
  d.add("test_echo", [](const Request& r, Responder respond) {
    GCharPtr b64(g_base64_encode(reinterpret_cast<const guchar*>(r.body.data()), r.body.size()));
    Json out{{"kind", r.header("x-kind").value_or("")}, {"size", r.body.size()}, {"base64", b64.get()}};
    respond(Reply::json(out));
  });
  d.add("test_emit", [emit](const Request& r, Responder respond) {
    Json args = r.json_args();
    if (args.is_discarded() || !args.contains("event") || !args["event"].is_string())
      return respond(Reply::error("test_emit needs an event"));
    emit(args["event"].get<std::string>(), args.value("payload", Json()));
    respond(Reply::null());
  });
}

}  // namespace quillora
