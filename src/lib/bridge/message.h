// Request and reply shapes of the bridge between the page and the native shell.
// Nothing here knows GTK or WebKit: handlers take a Request and answer through a Responder,
// which the transport finishes on the main thread exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillora {

using Json = nlohmann::json;

struct Request {
  std::string name;                            // command or service name, matched exactly
  std::string body;                            // raw bytes as sent
  std::map<std::string, std::string> headers;  // names lower-cased
  bool from_main_view = false;                 // set by the transport after checking origin and view

  std::optional<std::string> header(std::string_view lower_name) const {
    auto it = headers.find(std::string(lower_name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
  bool is_json() const {
    auto ct = header("content-type");
    return ct && ct->rfind("application/json", 0) == 0;
  }
  // The JSON named arguments, or a discarded value when the body is not a JSON object.
  Json json_args() const {
    if (!is_json()) return Json(Json::value_t::discarded);
    Json j = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return Json(Json::value_t::discarded);
    return j;
  }
};

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body = "null";

  static Reply json(const Json& value) {
    return {200, "application/json", value.dump(-1, ' ', false, Json::error_handler_t::replace)};
  }
  static Reply null() { return {200, "application/json", "null"}; }
  static Reply text(std::string s) { return {200, "text/plain; charset=utf-8", std::move(s)}; }
  static Reply bytes(std::string b, std::string type = "application/octet-stream") {
    return {200, std::move(type), std::move(b)};
  }
  // A failure: the page's invoke rejects with this one-line message.
  static Reply error(std::string message) {
    for (auto& c : message)
      if (c == '\n' || c == '\r') c = ' ';
    return {400, "text/plain; charset=utf-8", std::move(message)};
  }
  bool ok() const { return status >= 200 && status < 300; }
};

// Finishes a request. May be called from any thread, exactly once.
using Responder = std::function<void(Reply)>;
using Handler = std::function<void(const Request&, Responder)>;

}  // namespace quillora
