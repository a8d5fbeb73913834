#include "serve/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "textio/ascii.h"
#include "textio/files.h"

namespace folixa::serve {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string address_text(const sockaddr_storage& address, int& port) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET6) {
    const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &inet6->sin6_addr, text.data(), text.size());
    port = ntohs(inet6->sin6_port);
  } else {
    const auto* inet = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &inet->sin_addr, text.data(), text.size());
    port = ntohs(inet->sin_port);
  }
  return text.data();
}

int milliseconds_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

// cpp-httplib runs each accepted connection as a task; here the task only passes the
// connection on, so it runs on the accepting thread itself.
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override {}
};

}  // namespace

// A connection and the bytes read from it that no request has taken yet. It is cpp-httplib's
// stream while a worker answers it: reads come from those bytes first.
struct ConnectionServer::Connection final : public httplib::Stream {
  Connection(int socket, std::string address, const Limits& limits,
             const std::atomic<bool>& stopping)
      : fd(socket), client(std::move(address)), limits_(limits), stopping_(stopping) {}

  [[nodiscard]] bool is_readable() const override {
    return start < buffer.size() || wait_for(POLLIN, std::chrono::seconds(limits_.read_timeout_s));
  }
  [[nodiscard]] bool is_writable() const override {
    return !stopping_ && wait_for(POLLOUT, std::chrono::seconds(limits_.read_timeout_s));
  }
  ssize_t read(char* ptr, size_t size) override {
    if (start == buffer.size() && !is_readable()) return -1;
    if (start < buffer.size()) {
      const std::size_t count = std::min(size, buffer.size() - start);
      std::memcpy(ptr, buffer.data() + start, count);
      start += count;
      return static_cast<ssize_t>(count);
    }
    return recv(fd.get(), ptr, size, MSG_DONTWAIT);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    // Blocking once it may write, as cpp-httplib sends: its timeout bounds the send.
    return send(fd.get(), ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ip = address_text(address, port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ip = address_text(address, port);
    }
  }
  [[nodiscard]] socket_t socket() const override { return fd.get(); }

  [[nodiscard]] bool wait_for(short events, std::chrono::milliseconds limit) const {
    pollfd ready{fd.get(), events, 0};
    return poll(&ready, 1, static_cast<int>(limit.count())) > 0 && (ready.revents & events) != 0;
  }

  // Where the head that starts the buffer ends (past its empty line), if it is all there.
  [[nodiscard]] std::optional<std::size_t> head_end() {
    const std::size_t from = std::max(start, scanned);
    const std::size_t found = buffer.find(kHeadEnd, from);
    if (found == std::string::npos) {
      scanned = buffer.size() >= kHeadEnd.size() ? buffer.size() - kHeadEnd.size() + 1 : 0;
      return std::nullopt;
    }
    return found + kHeadEnd.size();
  }

  // Reads the fields of the complete head that starts the buffer that this server takes
  // from cpp-httplib: a Range field is taken out (the server answers ranges itself), and a
  // request that brings a body ends its connection, as the body is never read.
  void take_head(std::size_t end) {
    range.reset();
    brings_body = false;
    std::size_t line = buffer.find('\n', start);
    while (line != std::string::npos && line + 1 < end) {
      const std::size_t begin = line + 1;
      const std::size_t next = buffer.find('\n', begin);
      const std::string_view text(buffer.data() + begin, next - begin);
      const std::size_t colon = text.find(':');
      const std::string_view name = colon == std::string_view::npos ? text : text.substr(0, colon);
      const std::string_view value = colon == std::string_view::npos
                                         ? std::string_view()
                                         : trimmed_field(text.substr(colon + 1));
      if (same_ignoring_case(name, "range")) {
        // Two Range fields are no range at all.
        range = range ? std::optional<std::string>(std::string()) : std::string(value);
        buffer.erase(begin, next + 1 - begin);
        end -= next + 1 - begin;
        line = begin - 1;
        continue;
      }
      if ((same_ignoring_case(name, "content-length") && value != "0") ||
          same_ignoring_case(name, "transfer-encoding")) {
        brings_body = true;
      }
      line = next;
    }
  }

  // Drops what requests have taken from the buffer.
  void compact() {
    buffer.erase(0, start);
    scanned = scanned > start ? scanned - start : 0;
    start = 0;
  }

  UniqueFd fd;
  std::string client;  // the address it comes from
  std::string buffer;
  std::size_t start = 0;    // the first byte no request has taken
  std::size_t scanned = 0;  // where the search for the head's end goes on
  // When the wait for this request began, and when its head's first byte came.
  Clock::time_point waiting_since = Clock::now();
  std::optional<Clock::time_point> head_began;
  bool answered_any = false;
  std::size_t requests = 0;
  std::optional<std::string> range;  // the request's Range field
  bool brings_body = false;

 private:
  const Limits& limits_;
  const std::atomic<bool>& stopping_;
};

struct ConnectionServer::State {
  explicit State(const Limits& given) : limits(given) {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) == 0) {
      wake_read = UniqueFd(ends[0]);
      wake_write = UniqueFd(ends[1]);
    }
  }

  void wake() const {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_write.get(), &byte, 1);
  }
  void drain_wake() const {
    std::array<char, 64> bytes{};
    while (::read(wake_read.get(), bytes.data(), bytes.size()) > 0) {
    }
  }

  // When the wait of a connection ends: a whole head within its deadline from its first
  // byte (from its opening, for a new connection); an idle kept-alive connection gets the
  // keep-alive time to start its next one.
  [[nodiscard]] Clock::time_point deadline(const Connection& connection) const {
    const auto head = std::chrono::seconds(limits.head_deadline_s);
    if (!connection.answered_any) return connection.waiting_since + head;
    if (connection.head_began) return *connection.head_began + head;
    return connection.waiting_since + std::chrono::seconds(limits.keep_alive_s);
  }

  Limits limits;
  std::atomic<bool> stopping = false;
  UniqueFd wake_read;
  UniqueFd wake_write;
  std::mutex mutex;
  std::condition_variable work;
  // Handed to the reading thread: new connections, and connections whose request is
  // answered and that wait for the next one.
  std::vector<std::unique_ptr<Connection>> arrivals;
  // Complete heads waiting for a worker.
  std::deque<std::unique_ptr<Connection>> ready;
  // The connections of each client that are ready or with a worker.
  std::map<std::string, std::size_t> busy;
  std::size_t busy_total = 0;
  std::thread reader;
  std::vector<std::thread> workers;
};

namespace {

enum class Received { kWaiting, kComplete, kGone, kTooLarge };

}  // namespace

ConnectionServer::ConnectionServer(const Limits& limits) : state_(std::make_unique<State>(limits)) {
  new_task_queue = [] { return new InlineQueue; };
}

void ConnectionServer::start() {
  State& state = *state_;
  // cpp-httplib listens with a backlog of 5: past that, a burst of new connections (a page
  // and its resources, or many slow clients) waits for the client's retry of its handshake,
  // a second and more. Listening again on the bound socket widens the queue.
  ::listen(svr_sock_, static_cast<int>(state.limits.connections));

  state.reader = std::thread([&state] {
    std::vector<std::unique_ptr<Connection>> waiting;
    const auto drop_oldest = [&waiting](const std::string* client) {
      auto oldest = waiting.end();
      for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (client != nullptr && (*it)->client != *client) continue;
        if (oldest == waiting.end() || (*it)->waiting_since < (*oldest)->waiting_since) oldest = it;
      }
      if (oldest == waiting.end()) return false;
      waiting.erase(oldest);
      return true;
    };
    const auto receive = [&state](Connection& connection) {
      // Never more than one byte past the bound of a head is held.
      std::array<char, 16384> bytes{};
      const std::size_t held = connection.buffer.size() - connection.start;
      const std::size_t room =
          state.limits.max_header_bytes + 1 - std::min(held, state.limits.max_header_bytes);
      const ssize_t got =
          recv(connection.fd.get(), bytes.data(), std::min(room, bytes.size()), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return Received::kGone;
      }
      if (got < 0) return Received::kWaiting;
      if (!connection.head_began) connection.head_began = Clock::now();
      connection.buffer.append(bytes.data(), static_cast<std::size_t>(got));
      if (connection.head_end()) return Received::kComplete;
      return connection.buffer.size() - connection.start > state.limits.max_header_bytes
                 ? Received::kTooLarge
                 : Received::kWaiting;
    };
    std::vector<pollfd> fds;
    for (;;) {
      std::vector<std::unique_ptr<Connection>> arrived;
      {
        const std::lock_guard lock(state.mutex);
        if (state.stopping) break;
        arrived.swap(state.arrivals);
        // Admission: a client over its bound, or the server over its own, loses the
        // connection that has waited longest for its head; when none of them waits, the
        // new one is refused.
        for (std::unique_ptr<Connection>& connection : arrived) {
          if (connection->answered_any) {
            waiting.push_back(std::move(connection));
            continue;
          }
          const auto busy = state.busy.find(connection->client);
          const std::size_t of_client = (busy == state.busy.end() ? 0 : busy->second) +
                                        static_cast<std::size_t>(std::count_if(
                                            waiting.begin(), waiting.end(), [&](const auto& held) {
                                              return held->client == connection->client;
                                            }));
          if (of_client >= state.limits.per_client && !drop_oldest(&connection->client)) continue;
          if (waiting.size() + state.busy_total >= state.limits.connections &&
              !drop_oldest(nullptr)) {
            continue;
          }
          waiting.push_back(std::move(connection));
        }
      }
      fds.assign(1, pollfd{state.wake_read.get(), POLLIN, 0});
      Clock::time_point now = Clock::now();
      int timeout = -1;
      for (const std::unique_ptr<Connection>& connection : waiting) {
        fds.push_back(pollfd{connection->fd.get(), POLLIN, 0});
        const int left = milliseconds_until(state.deadline(*connection), now);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
      poll(fds.data(), fds.size(), timeout);
      state.drain_wake();
      now = Clock::now();
      std::vector<std::unique_ptr<Connection>> still;
      still.reserve(waiting.size());
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        std::unique_ptr<Connection>& connection = waiting[i];
        const short events = fds[i + 1].revents;
        Received result = Received::kWaiting;
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) result = receive(*connection);
        if (result == Received::kComplete) {
          const std::lock_guard lock(state.mutex);
          ++state.busy[connection->client];
          ++state.busy_total;
          state.ready.push_back(std::move(connection));
          state.work.notify_one();
        } else if (result == Received::kTooLarge) {
          constexpr std::string_view kTooLarge =
              "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n";
          send(connection->fd.get(), kTooLarge.data(), kTooLarge.size(),
               MSG_NOSIGNAL | MSG_DONTWAIT);
        } else if (result == Received::kWaiting && now < state.deadline(*connection)) {
          still.push_back(std::move(connection));
        }
      }
      waiting.swap(still);
    }
  });

  for (std::size_t i = 0; i < state.limits.workers; ++i) {
    state.workers.emplace_back([this, &state] {
      for (;;) {
        std::unique_ptr<Connection> connection;
        {
          std::unique_lock lock(state.mutex);
          state.work.wait(lock, [&state] { return state.stopping || !state.ready.empty(); });
          if (state.ready.empty()) return;
          connection = std::move(state.ready.front());
          state.ready.pop_front();
        }
        const bool open = answer(*connection);
        const std::lock_guard lock(state.mutex);
        if (--state.busy[connection->client] == 0) state.busy.erase(connection->client);
        --state.busy_total;
        if (open && !state.stopping) {
          state.arrivals.push_back(std::move(connection));
          state.wake();
        }
      }
    });
  }
}

ConnectionServer::~ConnectionServer() {
  close_connections();
}

void ConnectionServer::close_connections() {
  State& state = *state_;
  {
    const std::lock_guard lock(state.mutex);
    if (state.stopping && !state.reader.joinable()) return;
    state.stopping = true;
  }
  state.wake();
  state.work.notify_all();
  if (state.reader.joinable()) state.reader.join();
  for (std::thread& worker : state.workers) {
    if (worker.joinable()) worker.join();
  }
  const std::lock_guard lock(state.mutex);
  state.arrivals.clear();
  state.ready.clear();
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int port = 0;
  std::string client;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    client = address_text(address, port);
  }
  State& state = *state_;
  auto connection =
      std::make_unique<Connection>(sock, std::move(client), state.limits, state.stopping);
  {
    const std::lock_guard lock(state.mutex);
    if (state.stopping) return true;  // the connection closes with it
    state.arrivals.push_back(std::move(connection));
  }
  state.wake();
  return true;
}

bool ConnectionServer::answer(Connection& connection) {
  State& state = *state_;
  for (;;) {
    const std::optional<std::size_t> end = connection.head_end();
    if (!end) {
      connection.compact();
      connection.waiting_since = Clock::now();
      connection.head_began.reset();
      if (!connection.buffer.empty()) connection.head_began = connection.waiting_since;
      return true;
    }
    connection.take_head(*end);
    ++connection.requests;
    const bool last = state.stopping || connection.brings_body ||
                      connection.requests >= state.limits.requests_per_connection;
    bool closed = false;
    const bool written =
        process_request(connection, last, closed, [&connection](httplib::Request& req) {
          if (connection.range) req.headers.emplace("Range", *connection.range);
        });
    connection.answered_any = true;
    if (!written || closed || last) return false;
  }
}

}  // namespace folixa::serve
