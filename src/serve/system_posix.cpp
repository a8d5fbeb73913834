/*
 * Treats sockets, a pipe and pending signals alike as descriptors, so that poll does the waiting
 * for each of them. A wake from another thread or a signal makes a descriptor readable; the
 * waiting thread then calls drain or stop_asked to take what came. Both read until nothing is
 * left, which relies on their descriptors being non-blocking. StopRequests has to be made before
 * other threads start, because a new thread inherits the signal mask of the one that creates it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "serve/system.h"

namespace folixa::serve {

bool is_ipv4_address(const std::string& text) {
  in_addr any{};
  // inet_pton returns 1 only for a complete numeric address, so "localhost" and the short form
  // "127.1" both give false.
  return inet_pton(AF_INET, text.c_str(), &any) == 1;
}

bool is_ipv6_address(const std::string& text) {
  in6_addr any{};
  return inet_pton(AF_INET6, text.c_str(), &any) == 1;
}

void prepare_listening_socket(Socket socket) {
  const int descriptor = static_cast<int>(socket);
  const int on = 1;
  setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is a system call
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

UniqueSocket::~UniqueSocket() {
  if (socket_ != kNoSocket) close(static_cast<int>(socket_));
}

std::ptrdiff_t receive_now(Socket socket, char* buffer, std::size_t size, bool& transient) {
  const ssize_t got = recv(static_cast<int>(socket), buffer, size, MSG_DONTWAIT);
  // errno means something only after a failed call, hence the test of got first; at 0, the peer's
  // end, transient is false.
  transient = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  return got;
}

std::ptrdiff_t send_some(Socket socket, const char* data, std::size_t size, bool wait) {
  // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE, whose default
  // action would end the process.
  return send(static_cast<int>(socket), data, size, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
}

namespace {

bool address_of(const sockaddr_storage& address, std::string& text, int& port) {
  std::array<char, INET6_ADDRSTRLEN> written{};
  if (address.ss_family == AF_INET6) {
    const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &inet6->sin6_addr, written.data(), written.size());
    port = ntohs(inet6->sin6_port);
  } else {
    const auto* inet = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &inet->sin_addr, written.data(), written.size());
    port = ntohs(inet->sin_port);
  }
  text = written.data();
  return true;
}

}  // namespace

bool peer_address(Socket socket, std::string& address, int& port) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
         address_of(peer, address, port);
}

bool local_address(Socket socket, std::string& address, int& port) {
  sockaddr_storage own{};
  socklen_t length = sizeof own;
  return getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&own), &length) == 0 &&
         address_of(own, address, port);
}

void listen_with_queue(Socket socket, int length) {
  listen(static_cast<int>(socket), length);
}

std::vector<bool> wait_for_sockets(std::span<const Socket> sockets, bool writing, int timeout_ms) {
  const short wanted = writing ? POLLOUT : POLLIN;
  std::vector<pollfd> fds;
  fds.reserve(sockets.size());
  // revents starts at 0, so when poll times out or a signal interrupts it, every socket is
  // reported as not ready.
  for (const Socket socket : sockets) fds.push_back({static_cast<int>(socket), wanted, 0});
  poll(fds.data(), fds.size(), timeout_ms);
  std::vector<bool> ready;
  ready.reserve(fds.size());
  // poll reports POLLHUP and POLLERR without being asked; counting them as ready lets the caller's
  // next read or write discover the end or the error.
  for (const pollfd& fd : fds) ready.push_back((fd.revents & (wanted | POLLHUP | POLLERR)) != 0);
  return ready;
}

Wakeup::Wakeup() {
  std::array<int, 2> ends{-1, -1};
  // O_NONBLOCK matters at both ends: drain stops once the pipe is empty, and wake does not block
  // when it is full.
  pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC);
  read_ = static_cast<Socket>(ends[0]);
  write_ = static_cast<Socket>(ends[1]);
}

Wakeup::~Wakeup() {
  close(static_cast<int>(read_));
  close(static_cast<int>(write_));
}

void Wakeup::wake() const {
  const char byte = 0;
  // A write refused by a full pipe loses nothing, since the bytes already there keep the read end
  // ready.
  [[maybe_unused]] const ssize_t ignored = write(static_cast<int>(write_), &byte, 1);
}

void Wakeup::drain() const {
  std::array<char, 64> bytes{};
  while (read(static_cast<int>(read_), bytes.data(), bytes.size()) > 0) {
  }
}

std::vector<bool> wait_for_any(std::span<const Waitable> things, int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(things.size());
  // poll skips negative descriptors and leaves their revents at 0, so kNothing (-1) keeps its
  // place in the result and is never ready.
  for (const Waitable thing : things) fds.push_back({static_cast<int>(thing), POLLIN, 0});
  poll(fds.data(), fds.size(), timeout_ms);
  std::vector<bool> ready;
  ready.reserve(fds.size());
  for (const pollfd& fd : fds) ready.push_back((fd.revents & (POLLIN | POLLHUP)) != 0);
  return ready;
}

namespace {

// The signals read from a descriptor in the main loop; blocked in every thread (the server's
// start after this), unblocked again in the build.
sigset_t requests() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

StopRequests::StopRequests() {
  const sigset_t set = requests();
  // Blocking comes before signalfd: an unblocked SIGINT would take its default action and end the
  // process instead of waiting to be read.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waitable_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopRequests::~StopRequests() {
  if (waitable_ >= 0) close(static_cast<int>(waitable_));
}

Waitable StopRequests::ready() const {
  return waitable_;
}

// Not const: it takes the signals that came.
bool StopRequests::stop_asked() {  // NOLINT(readability-make-member-function-const)
  bool stop = false;
  signalfd_siginfo info{};
  while (read(static_cast<int>(waitable_), &info, sizeof info) ==
         static_cast<ssize_t>(sizeof info)) {
    // Accumulated over all the signals read, so a SIGCHLD that follows a SIGINT does not cancel
    // the stop; SIGCHLD alone gives false.
    stop = stop || info.ssi_signo != SIGCHLD;
  }
  return stop;
}

std::string local_time_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  std::array<char, 16> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%H:%M:%S", &parts);
  return {text.data(), length};
}

}  // namespace folixa::serve
