// A worker thread that runs bridge work one piece after another, in the order it arrived,
// and answers each request with what its work returned (an internal error if it threw).
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>

#include "bridge/message.h"

namespace quillora {

class SerialWorker {
 public:
  SerialWorker() : pool_(g_thread_pool_new(&SerialWorker::run, nullptr, 1, FALSE, nullptr)) {}
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  // Workers live as long as the process: their threads may still be answering at exit.

  void post(std::function<Reply()> work, Responder respond) {
    g_thread_pool_push(pool_, new Job{std::move(work), std::move(respond)}, nullptr);
  }

 private:
  struct Job {
    std::function<Reply()> work;
    Responder respond;
  };
  static void run(gpointer data, gpointer) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    Reply reply;
    try {
      reply = job->work();
    } catch (const std::exception& e) {
      reply = Reply::error(std::string("Internal error: ") + e.what());
    } catch (...) {
      reply = Reply::error("Internal error");
    }
    job->respond(std::move(reply));
  }

  GThreadPool* pool_;
};

}  // namespace quillora
