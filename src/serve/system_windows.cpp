// folixa-serve's calls of the system on Windows: Winsock's addresses and sockets, waiting on
// handles, the console's requests to stop, the local time.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>

#include "serve/system.h"

namespace folixa::serve {

bool is_ipv4_address(const std::string& text) {
  IN_ADDR any{};
  return inet_pton(AF_INET, text.c_str(), &any) == 1;
}

bool is_ipv6_address(const std::string& text) {
  IN6_ADDR any{};
  return inet_pton(AF_INET6, text.c_str(), &any) == 1;
}

void prepare_listening_socket(Socket socket) {
  // SO_REUSEADDR on Windows would let another server take the port from under this one.
  const BOOL on = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
             sizeof on);
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

UniqueSocket::~UniqueSocket() {
  if (socket_ != kNoSocket) closesocket(socket_);
}

std::ptrdiff_t receive_now(Socket socket, char* buffer, std::size_t size, bool& transient) {
  // Asked only once the socket is ready to read, so that recv does not wait.
  const int got = recv(socket, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  const int error = got < 0 ? WSAGetLastError() : 0;
  transient = error == WSAEWOULDBLOCK || error == WSAEINTR;
  return got;
}

std::ptrdiff_t send_some(Socket socket, const char* data, std::size_t size, bool /*wait*/) {
  return send(socket, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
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
  int length = sizeof peer;
  return getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
         address_of(peer, address, port);
}

bool local_address(Socket socket, std::string& address, int& port) {
  sockaddr_storage own{};
  int length = sizeof own;
  return getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length) == 0 &&
         address_of(own, address, port);
}

void listen_with_queue(Socket socket, int length) {
  listen(socket, length);
}

std::vector<bool> wait_for_sockets(std::span<const Socket> sockets, bool writing, int timeout_ms) {
  const short wanted = writing ? POLLOUT : POLLIN;
  std::vector<WSAPOLLFD> fds;
  fds.reserve(sockets.size());
  for (const Socket socket : sockets) fds.push_back({socket, wanted, 0});
  WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  std::vector<bool> ready;
  ready.reserve(fds.size());
  for (const WSAPOLLFD& fd : fds) ready.push_back((fd.revents & (wanted | POLLHUP | POLLERR)) != 0);
  return ready;
}

// Winsock waits on sockets alone: the wake is a datagram that a loopback socket sends itself.
Wakeup::Wakeup() : read_(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)), write_(kNoSocket) {
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  u_long nonblocking = 1;
  if (bind(read_, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0 &&
      getsockname(read_, reinterpret_cast<sockaddr*>(&self), &length) == 0 &&
      connect(read_, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0) {
    ioctlsocket(read_, static_cast<long>(FIONBIO), &nonblocking);
    SetHandleInformation(reinterpret_cast<HANDLE>(read_), HANDLE_FLAG_INHERIT, 0);
  }
}

Wakeup::~Wakeup() {
  closesocket(read_);
}

void Wakeup::wake() const {
  const char byte = 0;
  send(read_, &byte, 1, 0);
}

void Wakeup::drain() const {
  std::array<char, 64> bytes{};
  while (recv(read_, bytes.data(), static_cast<int>(bytes.size()), 0) > 0) {
  }
}

std::vector<bool> wait_for_any(std::span<const Waitable> things, int timeout_ms) {
  std::vector<HANDLE> handles;
  for (const Waitable thing : things) {
    if (thing != kNothing) handles.push_back(reinterpret_cast<HANDLE>(thing));
  }
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (handles.empty()) {
    Sleep(timeout);
  } else {
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
  }
  std::vector<bool> ready;
  ready.reserve(things.size());
  for (const Waitable thing : things) {
    ready.push_back(thing != kNothing &&
                    WaitForSingleObject(reinterpret_cast<HANDLE>(thing), 0) == WAIT_OBJECT_0);
  }
  return ready;
}

namespace {

// What the console's handler, on a thread of its own, tells the main loop.
struct Requests {
  HANDLE asked = nullptr;  // set once a request came
  HANDLE done = nullptr;   // set once the main loop has stopped what it ran
  std::atomic<bool> stop{false};
};

Requests& requests() {
  static Requests only;  // the handler's only way in
  return only;
}

BOOL WINAPI on_request(DWORD event) {
  Requests& state = requests();
  state.stop = true;
  SetEvent(state.asked);
  // The system ends the process once the handler returns from a closed console's event: the
  // build is stopped first, a few seconds at most.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    constexpr DWORD kLongestStop = 4000;
    WaitForSingleObject(state.done, kLongestStop);
  }
  return TRUE;
}

}  // namespace

StopRequests::StopRequests() {
  Requests& state = requests();
  state.asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  waitable_ = reinterpret_cast<Waitable>(state.asked);
  SetConsoleCtrlHandler(on_request, TRUE);
}

StopRequests::~StopRequests() {
  SetEvent(requests().done);
}

Waitable StopRequests::ready() const {
  return waitable_;
}

bool StopRequests::stop_asked() {  // NOLINT(readability-convert-member-functions-to-static)
  return requests().stop;
}

std::string local_time_of_day() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::array<char, 16> text{};
  const int length = std::snprintf(text.data(), text.size(), "%02u:%02u:%02u", now.wHour,
                                   now.wMinute, now.wSecond);
  return {text.data(), static_cast<std::size_t>(length)};
}

}  // namespace folixa::serve
