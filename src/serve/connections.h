// The preview server's connections. cpp-httplib gives each connection a worker for as long
// as it is open, waits for a request head with a timeout per read (so a client sending one
// byte every few seconds holds its worker for ever) and forgets what it read past one
// request (so pipelined requests go unanswered). Here no connection holds a worker while
// its request head comes in: one thread waits on all of them, gives each head a deadline
// for the whole of it, bounds the connections of each client, and hands every complete
// head to a fixed pool of workers, which answer it with cpp-httplib's own parsing and
// routing, pipelined requests in order.
#pragma once

#include <httplib.h>

#include <memory>

#include "serve/http.h"

namespace folixa::serve {

class ConnectionServer final : public httplib::Server {
 public:
  explicit ConnectionServer(const Limits& limits);
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;
  ~ConnectionServer() override;

  // Starts the threads that read heads and answer requests (with the signal mask of the
  // caller's thread).
  void start();
  // Ends every connection and joins the workers; the listening socket is stopped first.
  void close_connections();

 private:
  struct Connection;
  struct State;
  // Called by cpp-httplib's accepting thread for every new connection: it goes to the
  // thread that reads heads, and the accepting thread returns at once.
  bool process_and_close_socket(socket_t sock) override;
  // Answers the requests whose heads are complete in `connection`'s buffer; true when the
  // connection stays open for the next one.
  bool answer(Connection& connection);

  std::unique_ptr<State> state_;
};

}  // namespace folixa::serve
