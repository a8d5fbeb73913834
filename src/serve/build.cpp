/*
 * Runs one command as a child process with posix_spawn and follows it through a pipe and waitpid.
 * start() hands the child the pipe's writing end and keeps the non-blocking reading end, which
 * read_output() drains whenever the caller finds it ready. finished() and stop() both record the
 * wait status in status_, and once it is set neither touches the pid again.
 */
#include "serve/build.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

#include "serve/messages.h"
#include "textio/files.h"

namespace folixa::serve {

struct Build::Process {
  pid_t pid;
  UniqueFd output;
};

namespace {

// posix_spawn's attributes and file actions, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes{};
  posix_spawn_file_actions_t actions{};
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::variant<Build, std::string> Build::start(const std::vector<std::string>& command) {
  std::array<int, 2> pipe_ends{};
  if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) return std::string(std::strerror(errno));
  // Both ends are owned from here, so each return closes the parent's writer; while that stayed
  // open, read_output() would never see the end of the output.
  UniqueFd reader(pipe_ends[0]);
  UniqueFd writer(pipe_ends[1]);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is a system call
  fcntl(reader.get(), F_SETFL, O_NONBLOCK);

  SpawnSetup setup;
  // A group of its own, so that stopping it stops whatever it started; no signal blocked
  // and the default action for those this program handles or ignores.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP}) {
    sigaddset(&defaults, signal_number);
  }
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child's pid its group id as well, which is what lets stop() signal the group
  // as -pid.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies on 1 and 2 survive exec although the pipe was opened with O_CLOEXEC. They must be
  // made before the closing of 3 and up, which takes the writer too.
  posix_spawn_file_actions_adddup2(&setup.actions, writer.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, writer.get(), 2);
  // Nothing else of this process (sockets of the server among them) reaches the build.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& argument : command) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): exec takes char*, writes nothing
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno.
  const int error =
      posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), ::environ);
  if (error != 0) return std::string(std::strerror(error));
  return Build(std::make_unique<Process>(Process{pid, std::move(reader)}));
}

Build::Build(std::unique_ptr<Process> process)
    : process_(std::move(process)), started_(std::chrono::steady_clock::now()) {}

Build::Build(Build&& other) noexcept = default;

Build::~Build() {
  // A moved-from Build has no process_ and must stop nothing.
  if (process_ && !status_) stop(std::chrono::milliseconds(2000));
}

Waitable Build::output() const {
  return process_->output.get();
}

// A member all the same: on Windows it is the process's handle.
Waitable Build::ended() const {  // NOLINT(readability-convert-member-functions-to-static)
  return kNothing;
}

// Reads until the pipe is empty (EAGAIN, true) or until end of file or another error (false).
bool Build::read_output(std::string& into) {
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = read(process_->output.get(), buffer.data(), buffer.size());
    if (got > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

std::optional<int> Build::finished() {
  if (status_) return status_;
  int status = 0;
  const pid_t done = waitpid(process_->pid, &status, WNOHANG);
  // waitpid gives 0 while the child runs. Success reaps it, after which the system may reuse the
  // pid, so the status is kept.
  if (done == process_->pid) status_ = status;
  return status_;
}

int Build::stop(std::chrono::milliseconds grace) {
  if (finished()) return *status_;
  kill(-process_->pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!finished()) {
    kill(-process_->pid, SIGKILL);
    int status = 0;
    // This wait may block, since SIGKILL cannot be caught or ignored.
    waitpid(process_->pid, &status, 0);
    status_ = status;
  }
  return *status_;
}

std::string status_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) return serve_messages::killed_by(WTERMSIG(wait_status));
  return serve_messages::exit_status(WEXITSTATUS(wait_status));
}

bool succeeded(int wait_status) {
  // Both tests are needed: a child killed by signal 9 has wait status 9, whose exit-code bits are
  // 0.
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

}  // namespace folixa::serve
