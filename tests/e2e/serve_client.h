// Talking to folixa-serve end to end: the program started in a folder, its console read,
// requests written byte for byte on loopback, its event stream listened to.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace folixa::test_support {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline int lines_of(const std::filesystem::path& file) {
  const std::string text = slurp(file);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Waits up to `limit` for `done` to hold, checking every 10 ms.
template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A connection to the server on loopback.
class Connection {
 public:
  explicit Connection(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(fd_); }

  bool send_all(const std::string& bytes) const {
    return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(bytes.size());
  }
  // Reads until `done(received)` or the end of the stream or `limit`.
  template <typename Done>
  void read_until(Done done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done(received_)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return;
      char buffer[65536];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  std::string& received() { return received_; }
  // Whether the server has closed the connection.
  bool ended() {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return false;
    char byte = 0;
    return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  [[nodiscard]] std::string header(const std::string& name) const {
    const std::regex line("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase);
    std::smatch match;
    return std::regex_search(head, match, line) ? match[1].str() : "";
  }
};

// One request, written as given, answered on a connection closed after it.
inline Reply send_request(int port, const std::string& request) {
  Connection connection(port);
  Reply reply;
  if (!connection.send_all(request)) return reply;
  // Until the whole reply is in: its head and as many bytes as it says, or the end.
  connection.read_until(
      [](const std::string& bytes) {
        const std::size_t end = bytes.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::smatch length;
        const std::string head = bytes.substr(0, end);
        if (!std::regex_search(head, length,
                               std::regex("\r\nContent-Length: ([0-9]+)", std::regex::icase))) {
          return false;
        }
        return bytes.size() >= end + 4 + std::stoul(length[1].str());
      },
      5s);
  const std::string& bytes = connection.received();
  const std::size_t end = bytes.find("\r\n\r\n");
  if (bytes.size() < 12 || end == std::string::npos) return reply;
  reply.status = std::stoi(bytes.substr(9, 3));
  reply.head = bytes.substr(0, end + 2);
  reply.body = bytes.substr(end + 4);
  return reply;
}

inline std::string request(const std::string& method, const std::string& target, int port,
                           const std::string& extra = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n" + extra + "\r\n";
}

// folixa-serve running in a folder, its console collected; at the end stopped as a user
// stops it, with Ctrl-C (so that its coverage data is written), and killed only when that
// fails within a bounded wait.
class Server {
 public:
  static constexpr int kConsoleRoom = 1 << 20;

  Server(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
         const char* program = FOLIXA_SERVE_BIN) {
    int pipe_ends[2];
    EXPECT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_ends[1], 1);
      dup2(pipe_ends[1], 2);
      if (chdir(folder.c_str()) != 0) _exit(127);
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipe_ends[1]);
    output_ = pipe_ends[0];
    fcntl(output_, F_SETFL, O_NONBLOCK);
    // Room for what a build writes between two looks at the console, so that the server
    // seldom waits on it.
    fcntl(output_, F_SETPIPE_SZ, kConsoleRoom);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() {
    if (!status_) {
      kill(pid_, SIGINT);
      if (wait() < 0) {
        ADD_FAILURE() << "folixa-serve did not end on SIGINT";
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    close(output_);
  }

  // The console so far.
  const std::string& console() {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(output_, buffer, sizeof buffer)) > 0)
      console_.append(buffer, static_cast<std::size_t>(got));
    return console_;
  }
  // The port of the URL it prints once it serves.
  int port() {
    std::smatch match;
    const std::regex url("sirviendo \\S+ en http://127\\.0\\.0\\.1:([0-9]+)/");
    eventually([&] { return std::regex_search(console(), match, url) || exited(); });
    const std::string text = console();
    return std::regex_search(text, match, url) ? std::stoi(match[1].str()) : 0;
  }
  bool exited() {
    if (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    }
    return status_.has_value();
  }
  // The exit status once it ends within `limit`, or -1.
  int wait(std::chrono::milliseconds limit = 10s) {
    if (!eventually([&] { return exited(); }, limit)) return -1;
    console();
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
  }
  void signal(int number) const { kill(pid_, number); }
  // Its peak resident size so far, in KiB (VmHWM); 0 once it has ended.
  [[nodiscard]] std::uint64_t peak_memory_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string console_;
  std::optional<int> status_;
};

// The events of one listener on /__folixa/events.
class Events {
 public:
  explicit Events(int port) : connection_(port) {
    connection_.send_all("GET /__folixa/events HTTP/1.1\r\nHost: localhost:" +
                         std::to_string(port) + "\r\nAccept: text/event-stream\r\n\r\n");
    connection_.read_until(
        [](const std::string& bytes) { return bytes.find("retry:") != std::string::npos; }, 5s);
  }
  // Whether the server took the stream.
  [[nodiscard]] bool open() { return connection_.received().starts_with("HTTP/1.1 200"); }
  // The next event's JSON, or null when none comes within `limit`.
  nlohmann::json next(std::chrono::milliseconds limit = 10s) {
    std::string& bytes = connection_.received();
    const auto complete = [this](const std::string& text) {
      const std::size_t start = text.find("data: ", consumed_);
      return start != std::string::npos && text.find("\n\n", start) != std::string::npos;
    };
    connection_.read_until(complete, limit);
    if (!complete(bytes)) return nullptr;
    const std::size_t start = bytes.find("data: ", consumed_) + 6;
    const std::size_t end = bytes.find("\n\n", start);
    consumed_ = end + 2;
    return nlohmann::json::parse(bytes.substr(start, end - start));
  }

 private:
  Connection connection_;
  std::size_t consumed_ = 0;
};

}  // namespace folixa::test_support
