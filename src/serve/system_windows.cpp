// folixa-serve's calls of the system on Windows: Winsock's addresses and sockets, waiting on
// handles, the console's requests to stop, the local time.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <atomic>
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
