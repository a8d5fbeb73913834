// The checker's thread: works out the findings of the open documents and publishes them,
// while the dispatcher goes on answering.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "lsp/answers.h"
#include "lsp/documents.h"
#include "lsp/session.h"
#include "lsp/work_queue.h"

namespace folixa::lsp {

// Works out what the check of a document publishes.
using Analysis = std::function<CheckOutcome(const DocumentPtr& document)>;

class CheckQueue {
 public:
  // Without `threaded`, each check runs at once, on the caller's thread.
  CheckQueue(Session& session, Analysis analysis, bool threaded);
  CheckQueue(const CheckQueue&) = delete;
  CheckQueue& operator=(const CheckQueue&) = delete;
  ~CheckQueue();

  // Checks the latest version of the document `uri` soon; a document asked for again before
  // its check starts is checked once.
  void request(const std::string& uri);
  // Publishes no findings for `uri`, closed: after any check of it still under way.
  void clear(const std::string& uri);
  // Ends the thread after the check under way, if any: the checks not started yet are
  // dropped, since the editor that asked for them has gone or said exit.
  void stop();

 private:
  struct Job {
    std::string uri;
    bool clear = false;
  };
  void run();
  void perform(const Job& job);
  void publish(const Publication& publication);

  Session& session_;
  Analysis analysis_;
  WorkQueue<Job> jobs_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace folixa::lsp
