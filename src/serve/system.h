// The calls of the system that folixa-serve makes beyond textio's, one implementation for
// POSIX systems (system_posix.cpp) and one for Windows (system_windows.cpp): addresses and
// sockets, the main loop's waiting, the requests to stop, the local time of day.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folixa::serve {

// Whether `text` is an IPv4 address in dotted decimal ("127.0.0.1") or an IPv6 one ("::1").
bool is_ipv4_address(const std::string& text);
bool is_ipv6_address(const std::string& text);

// A socket as the system numbers it: a descriptor, or Winsock's SOCKET.
using Socket = std::uintptr_t;
// Before a listening socket is bound: a port another server holds is seen as taken (on Linux
// only SO_REUSEADDR, which leaves a port of a server that has ended free at once; on Windows
// SO_EXCLUSIVEADDRUSE), and no build inherits it.
void prepare_listening_socket(Socket socket);

// No socket: -1 as a descriptor, INVALID_SOCKET in Winsock.
inline constexpr Socket kNoSocket = ~Socket{0};

// Owns a socket, and closes it on scope exit.
class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(Socket socket) : socket_(socket) {}
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  ~UniqueSocket();
  [[nodiscard]] Socket get() const { return socket_; }

 private:
  Socket socket_ = kNoSocket;
};

// Reads what has come on a socket, without waiting: the bytes read, 0 once the peer has
// ended, or -1, with `transient` telling whether it is only that nothing has come yet.
std::ptrdiff_t receive_now(Socket socket, char* buffer, std::size_t size, bool& transient);
// Sends what the system takes (all of it unless `wait` is false, when it takes no more than
// its buffer holds), with no signal when the peer has gone; -1 on an error.
std::ptrdiff_t send_some(Socket socket, const char* data, std::size_t size, bool wait);
// The address and port at the peer's end of a connected socket, and at this end; false when
// the system cannot tell.
bool peer_address(Socket socket, std::string& address, int& port);
bool local_address(Socket socket, std::string& address, int& port);
// Listens on a bound socket with a queue of `length` connections.
void listen_with_queue(Socket socket, int length);
// Waits up to `timeout_ms` (negative: no limit) until one of `sockets` can be read, or written
// when `writing`, or has ended; for each, whether it is ready.
std::vector<bool> wait_for_sockets(std::span<const Socket> sockets, bool writing, int timeout_ms);

// What wakes a thread that waits on sockets: a socket of its own (on Linux a pipe's end) that
// is ready to read once woken.
class Wakeup {
 public:
  Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  ~Wakeup();
  [[nodiscard]] Socket socket() const { return read_; }
  void wake() const;
  // Takes the wakes that came, so that it waits again.
  void drain() const;

 private:
  Socket read_;
  Socket write_;
};

// What the main loop waits on: a descriptor that poll watches, or on Windows an event's or a
// process's handle. kNothing is never ready.
using Waitable = std::intptr_t;
inline constexpr Waitable kNothing = -1;
// Waits until one of `things` is ready, or `timeout_ms` has passed (negative: no limit); for
// each, whether it is ready (a descriptor that has data or has reached its end, a handle that
// is signalled).
std::vector<bool> wait_for_any(std::span<const Waitable> things, int timeout_ms);

// The requests to stop that a user sends (Ctrl-C, SIGTERM, a closed terminal; on Windows
// Ctrl-C, Ctrl-Break, a closed console), and on Linux SIGCHLD too: made before any thread,
// so that every thread leaves them to ready().
class StopRequests {
 public:
  StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;
  ~StopRequests();
  // Ready when a request came, or (Linux) a child ended.
  [[nodiscard]] Waitable ready() const;
  // Takes what came; true when it was a request to stop.
  bool stop_asked();

 private:
  Waitable waitable_ = kNothing;
};

// The local time of day, "14:03:07".
std::string local_time_of_day();

}  // namespace folixa::serve
