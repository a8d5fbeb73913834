/*
 * Runs a language server as a child process and talks to it over two pipes, with its standard
 * error kept in a temporary file. Outgoing messages are framed and written at once; incoming bytes
 * are read only while a caller waits, when pump() cuts them into messages and queues them in
 * inbox_. The waiting calls all go through wait_for(), which takes the first message that matches
 * and leaves the others for later calls. Tests call initialize() first and end with
 * shutdown_and_exit() and wait_exit(), which stores the exit status once the process is reaped.
 */
#include "lsp/lsp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace folixa::test_support {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// The length counts bytes, not characters: a body holding one "ú" in UTF-8 counts two for it.
std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Line and character are Json rather than int so that a test can send "0", null or 1e300 as a
// position.
Json at(const std::string& uri, const Json& line, const Json& character) {
  return {{"textDocument", {{"uri", uri}}},
          {"position", {{"line", line}, {"character", character}}}};
}

// A null from a wait that ran out also gives 0, so a caller must check is_object() to tell it from
// a success.
int error_code(const Json& response) {
  return response.is_object() && response.contains("error") ? response["error"]["code"].get<int>()
                                                            : 0;
}

LspClient::LspClient(const std::string& program, const std::filesystem::path& folder,
                     const std::vector<std::string>& environment, std::uint64_t address_space)
    : folder_(folder) {
  // Standard error goes to a file of its own outside the folder, which may be the sources'.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "folixa-lsp-errors-XXXXXX").string();
  // mkstemp writes the final name over the X's in pattern. Only the name is kept; the child opens
  // the file again by path.
  const int errors_fd = mkstemp(pattern.data());
  if (errors_fd < 0) throw std::runtime_error("mkstemp");
  close(errors_fd);
  errors_path_ = pattern;
  // Named from the server's side: it reads in[0] as standard input and writes out[1] as standard
  // output.
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  if (pipe(in.data()) != 0 || pipe(out.data()) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int errors = open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errors, 2);
    // The server must not keep in[1]: holding a write end of its own input, it would never see the
    // end of that input after close_input().
    for (const int fd : {in[0], in[1], out[0], out[1], errors}) close(fd);
    if (chdir(folder.c_str()) != 0) _exit(127);
    // Cleared before the caller's assignments, so a test can still set it on purpose.
    unsetenv("SOURCE_DATE_EPOCH");
    // putenv keeps the pointer it is given, hence the copy, which lasts until exec replaces the
    // process.
    for (const std::string& assignment : environment) putenv(strdup(assignment.c_str()));
    if (address_space != 0) {
      const rlimit limit{address_space, address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  // With out[1] still open here, reading would never reach the end after the server exits.
  close(in[0]);
  close(out[1]);
  to_server_ = in[1];
  from_server_ = out[0];
  // Writing to a server that has gone then fails with an error instead of killing the test. The
  // setting holds for the whole test process.
  signal(SIGPIPE, SIG_IGN);
}

// Closing the input comes first, as the end of input may let the server finish by itself; after 5
// s wait_exit() kills it. The output pipe closes last because wait_exit() still reads from it.
LspClient::~LspClient() {
  close_input();
  if (!status_) wait_exit(5s);
  if (from_server_ >= 0) close(from_server_);
  std::error_code ignored;
  std::filesystem::remove(errors_path_, ignored);
}

void LspClient::send_raw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = write(to_server_, bytes.data() + done, bytes.size() - done);
    if (count <= 0) return;  // the server has gone: what it said is still read
    done += static_cast<std::size_t>(count);
  }
}

void LspClient::send(const Json& message) {
  send_raw(framed(message.dump()));
}

Json LspClient::request(const std::string& method, const Json& params) {
  const Json id = next_id_++;
  Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  send(message);
  return id;
}

void LspClient::notify(const std::string& method, const Json& params) {
  Json message{{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  send(message);
}

Json LspClient::call(const std::string& method, const Json& params,
                     std::chrono::milliseconds limit) {
  return response(request(method, params), limit);
}

// Does at most one read, then queues every complete message. True also covers a wait in which
// nothing came; false means the output has ended.
bool LspClient::pump(std::chrono::milliseconds limit) {
  if (ended_) return false;
  pollfd ready{from_server_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return true;
  char chunk[65536];
  const ssize_t count = read(from_server_, chunk, sizeof chunk);
  if (count <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(count));
  for (;;) {
    const std::size_t blank = buffer_.find("\r\n\r\n");
    if (blank == std::string::npos) break;
    const std::string header = buffer_.substr(0, blank);
    const std::size_t field = header.find("Content-Length: ");
    if (field == std::string::npos) throw std::runtime_error("header without length: " + header);
    const std::size_t length = std::stoul(header.substr(field + 16));
    // An incomplete body stays in the buffer with its header until a later read. For
    // "Content-Length: 5" the blank line is found at 17, so 17 + 4 + 5 = 26 bytes are needed.
    if (buffer_.size() < blank + 4 + length) break;
    inbox_.push_back(Json::parse(buffer_.substr(blank + 4, length)));
    buffer_.erase(0, blank + 4 + length);
  }
  return true;
}

// The inbox is searched before the clock is checked, so a message already queued is found even
// with a limit of 0.
Json LspClient::wait_for(const std::function<bool(const Json&)>& wanted,
                         std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    for (auto at = inbox_.begin(); at != inbox_.end(); ++at) {
      if (wanted(*at)) {
        Json found = std::move(*at);
        inbox_.erase(at);
        return found;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return nullptr;
    if (!pump(std::min<std::chrono::milliseconds>(left, 100ms)) && inbox_.empty()) return nullptr;
    // After the end of the output nothing more can come, so the wait stops early unless a queued
    // message still matches.
    if (ended_ && std::none_of(inbox_.begin(), inbox_.end(), wanted)) return nullptr;
  }
}

Json LspClient::response(const Json& id, std::chrono::milliseconds limit) {
  return wait_for(
      [&](const Json& message) {
        // A request from the server may carry the same id as one of ours; having a method tells it
        // apart from a response.
        return message.contains("id") && message["id"] == id && !message.contains("method");
      },
      limit);
}

Json LspClient::diagnostics(const std::string& uri, const std::function<bool(const Json&)>& wanted,
                            std::chrono::milliseconds limit) {
  return wait_for(
      [&](const Json& message) {
        return message.value("method", "") == "textDocument/publishDiagnostics" &&
               message["params"]["uri"] == uri && wanted(message["params"]);
      },
      limit);
}

// Empties the inbox, so later waits cannot find these messages.
std::vector<Json> LspClient::received(std::chrono::milliseconds settle) {
  const auto deadline = Clock::now() + settle;
  while (Clock::now() < deadline && pump(10ms)) {
  }
  pump(0ms);
  std::vector<Json> all(inbox_.begin(), inbox_.end());
  inbox_.clear();
  return all;
}

Json LspClient::initialize(const Json& capabilities, const Json& options) {
  Json params{{"processId", nullptr}, {"rootUri", uri("")}, {"capabilities", capabilities}};
  if (!options.is_null()) params["initializationOptions"] = options;
  Json answer = call("initialize", params);
  notify("initialized", Json::object());
  return answer;
}

void LspClient::shutdown_and_exit() {
  call("shutdown", nullptr);
  notify("exit", nullptr);
}

void LspClient::close_input() {
  if (to_server_ >= 0) close(to_server_);
  // The -1 lets the destructor call this again without closing a descriptor twice.
  to_server_ = -1;
}

int LspClient::wait_exit(std::chrono::milliseconds limit) {
  if (status_) return *status_;
  const auto deadline = Clock::now() + limit;
  int raw = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw, 0);
      status_ = -1;
      return -1;
    }
    // Reading here also paces the loop, and it keeps a server blocked on a full output pipe from
    // never exiting.
    pump(10ms);
  }
  while (pump(0ms) && !ended_) {
  }
  // A signal is reported as the shell does: 11 gives 139. A server killed at the limit gives -1
  // instead.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *status_;
}

// Works only while the server runs; once it is reaped its status file is gone and the result is 0.
std::uint64_t LspClient::peak_memory_kb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}

std::string LspClient::errors() const {
  std::ifstream in(errors_path_, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string LspClient::uri(const std::string& name) const {
  std::string path = (folder_ / name).lexically_normal().string();
  // An empty name leaves a trailing slash on the folder, dropped here unless the path is the root
  // itself.
  if (name.empty() && path.size() > 1 && path.back() == '/') path.pop_back();
  return "file://" + path;
}

}  // namespace folixa::test_support
