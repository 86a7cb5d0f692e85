// Routes a bridge request to the command or service registered under its exact name.
#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include "bridge/message.h"

namespace quillora {

// Pushes a named event with a JSON payload to every listener in the page. Thread-safe:
// the transport hops to the main thread. Lost when the page has no listener.
using EventSink = std::function<void(const std::string& event, const Json& payload)>;

class Dispatcher {
 public:
  void add(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }
  bool has(const std::string& name) const { return handlers_.count(name) != 0; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& [name, handler] : handlers_) out.insert(name);
    return out;
  }

  // Every request is answered exactly once, also when the name is unknown or the
  // handler misbehaves by throwing.
  void dispatch(const Request& request, Responder respond) const {
    auto it = handlers_.find(request.name);
    if (it == handlers_.end()) {
      respond(Reply::error("Unknown command: " + request.name));
      return;
    }
    try {
      it->second(request, respond);
    } catch (const std::exception& e) {
      respond(Reply::error(std::string("Internal error: ") + e.what()));
    } catch (...) {
      respond(Reply::error("Internal error"));
    }
  }

 private:
  std::unordered_map<std::string, Handler> handlers_;
};

}  // namespace quillora
