// The window's life around its page: the window is shown once the page is ready to take
// input, events the page reacts to wait until it listens, and quitting or closing the window
// first lets the page settle documents with unsaved changes.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/dispatcher.h"
#include "platform/gtk/web_host.h"

namespace quillora {

class WindowLifecycle {
 public:
  // How long a page may take before the window is shown anyway, so that a page that failed
  // to start still leaves a window to close.
  static constexpr unsigned kShowAnywayMs = 8000;
  // How long the page may take to answer a ping after a quit request before it is taken to be
  // stuck: the window then quits anyway and ends the page's process, which would otherwise
  // keep running after the window has gone. A page that answers keeps the quit in its hands
  // (it may be asking about unsaved documents).
  static constexpr unsigned kStuckPageMs = 5000;

  WindowLifecycle(GtkApplication* app, GtkWindow* window, WebHost& host);
  ~WindowLifecycle();
  WindowLifecycle(const WindowLifecycle&) = delete;
  WindowLifecycle& operator=(const WindowLifecycle&) = delete;

  // The most a page may hand over to the page that replaces it.
  static constexpr std::size_t kMaxHandOverBytes = 1024 * 1024;

  // window_ready: the page has subscribed to its events and shows its first state;
  // window_finish_quit {quit}: the page's answer to a quit request;
  // window_renew_page {handOver}: the page asks to be replaced by a fresh page in a new
  // process, handing over what that page needs to go on where it left off;
  // window_take_hand_over: the new page takes that hand-over (null when there is none).
  void register_commands(Dispatcher& dispatcher);

  // Emits an event that matters only to a page that listens (menu commands, notices):
  // queued while the page is loading, in order, and delivered once it is ready.
  void emit_when_ready(const std::string& event, const Json& payload);

  // Brings the window forward, or has it shown as soon as the page is ready.
  void present();

  // Quit, or a request to close the window: the page is asked first (event
  // `quit-requested`), and the application ends only when the page answers that it may,
  // or when there is no page that could hold unsaved work.
  void request_quit();

  // A page that loads anew is not ready until it says so.
  void page_reloading();

  // The session or a person ending the process (SIGTERM, SIGINT, SIGHUP): there is no one to
  // ask, so the page's process is ended with the app. Drafts are already journaled.
  void end_now();

 private:
  void page_ready(const std::string& background);
  // Ends the page's process and loads the page afresh in a new one. A page that has held a
  // document of gigabytes gives its memory back only page by page, which past a point makes
  // the process stall for many seconds; a new process starts with nothing to give back.
  void renew_page(std::string hand_over);
  void show();
  void quit_now();
  // Pings the page after a quit request and quits anyway when it does not answer in time.
  void watch_for_stuck_page();
  // Ctrl+Q reaches the page first, in order after the keys typed before it; a page stuck in a
  // long task never hands it back, so the key itself starts the watch for a stuck page.
  void watch_quit_key();

  GtkApplication* app_;
  GtkWindow* window_;
  WebHost& host_;
  bool ready_ = false;
  bool shown_ = false;
  bool quitting_ = false;
  guint show_anyway_ = 0;
  guint stuck_check_ = 0;
  bool page_answered_ = false;
  GObjectPtr<GCancellable> ping_;
  std::vector<std::pair<std::string, Json>> queued_;
  std::optional<std::string> hand_over_;
  guint renew_source_ = 0;
  bool renewing_ = false;
};

}  // namespace quillora
