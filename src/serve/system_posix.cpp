#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <ctime>

#include "serve/system.h"

namespace folixa::serve {

bool is_ipv4_address(const std::string& text) {
  in_addr any{};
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

std::vector<bool> wait_for_any(std::span<const Waitable> things, int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(things.size());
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
