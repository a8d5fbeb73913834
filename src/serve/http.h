// The HTTP side: the served folder over HTTP/1.1 (GET and HEAD), the reload script, the event
// stream, and the checks every request passes first.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "serve/events.h"

namespace folixa::serve {

class ConnectionServer;

// The bounds of what the server holds at once. Memory: a connection holds at most its
// request head (max_header_bytes) while it waits, and a worker one block of a file (64 KiB)
// while it sends; pages and files are sent from the file, never held whole. So all
// requests together hold at most connections x 32 KiB + workers x 64 KiB, 20 MiB.
struct Limits {
  std::size_t workers = 64;        // requests being answered at once
  std::size_t event_streams = 32;  // of the workers, at most this many hold an event stream
  // Open connections, of all clients and of one: past either, the connection that has
  // waited longest for its request head is closed to make room. Below the 1024 descriptors
  // a process gets by default, with room for the builds.
  std::size_t connections = 512;
  std::size_t per_client = 256;
  std::size_t max_headers = 100;  // header fields of a request
  std::size_t max_header_bytes = std::size_t{32} * 1024;
  std::size_t requests_per_connection = 1000;
  // A whole request head must come within this, from its first byte (from the opening, for
  // a new connection): however slowly a client sends, it holds no worker and no place for
  // longer. Generous for a person typing a request by hand into a terminal.
  int head_deadline_s = 10;
  int read_timeout_s = 5;  // each write of a response, and each read of a body
  int keep_alive_s = 5;    // an idle connection between two requests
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
  std::unique_ptr<ConnectionServer> server_;
  std::thread listener_;
  std::atomic<bool> listener_ended_ = false;
};

}  // namespace folixa::serve
