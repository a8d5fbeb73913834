// The HTTP side: the served folder over HTTP/1.1 (GET and HEAD), the reload script, the event
// stream, and the checks every request passes first.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "serve/events.h"

namespace httplib {
class Server;
}

namespace folixa::serve {

// The bounds of what the server holds at once.
struct Limits {
  std::size_t workers = 64;        // connections being served
  std::size_t waiting = 64;        // accepted connections waiting for a worker
  std::size_t event_streams = 32;  // of the workers, at most this many hold an event stream
  std::size_t max_headers = 100;   // header fields of a request
  std::size_t max_header_bytes = std::size_t{32} * 1024;
  int read_timeout_s = 5;
  int keep_alive_s = 5;
};

class PreviewServer {
 public:
  PreviewServer(EventHub& hub, std::string bind, Limits limits);
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;
  ~PreviewServer();

  // Binds to `port`, or when it is taken to the first free one of the `tries` after it
  // (port 0: any free port). The port bound, or nothing.
  std::optional<int> bind(int port, int tries);
  // Starts answering requests for the folder whose real path is `root`.
  void serve(std::string root);
  // Stops listening and waits for every connection to end.
  void stop();

 private:
  struct Site;
  EventHub& hub_;
  std::string bind_;
  Limits limits_;
  int port_ = 0;
  std::unique_ptr<Site> site_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
};

}  // namespace folixa::serve
