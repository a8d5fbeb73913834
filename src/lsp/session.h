// What the server knows while it serves, and the way out to the editor: the site the
// features work on, the cancelled requests, the server's own requests to the editor. Shared
// by the reader, the dispatcher and the checker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "expander/clock.h"
#include "lsp/channel.h"
#include "lsp/protocol.h"
#include "lsp/site.h"

namespace folixa::lsp {

// The requests that have come and are not answered yet, by their id's JSON text, and
// whether the editor has cancelled them. A cancellation of any other id (one answered
// already, the common race, or one never asked) is dropped, so that what is held never
// outgrows the requests in progress.
class Cancellations {
 public:
  // A request has come.
  void begin(const Json& id);
  void cancel(const Json& id);
  [[nodiscard]] bool cancelled(const Json& id) const;
  // The request has been answered.
  void forget(const Json& id);
  // How many requests are held.
  [[nodiscard]] std::size_t held() const;

 private:
  struct Pending {
    std::size_t count = 0;  // requests of this id in progress: a client may reuse one
    bool cancelled = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Pending> ids_;
};

struct Session {
  Session(FrameWriter& out, ByteSink& log_sink, const Reloj& clock)
      : writer(out), site(log_sink, clock) {}

  FrameWriter& writer;
  Site site;
  Cancellations cancellations;

  void send(const Json& message);
  void log_line(std::string_view line) { site.log_line(line); }
  // Sends a request of the server's; `on_result` runs on the dispatcher with the result
  // (null after an error response).
  void request(std::string_view method, Json params, std::function<void(const Json&)> on_result);
  // The answer to one of the server's requests; false when it answers none.
  bool answered(const Json& id, const Json& result);

 private:
  std::mutex requests_mutex_;
  std::int64_t next_request_ = 1;
  std::map<std::int64_t, std::function<void(const Json&)>> pending_;
};

}  // namespace folixa::lsp
