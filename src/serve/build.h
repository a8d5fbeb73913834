// The build command, run with its output on a pipe, in a process group of its own (on Windows
// in a job object), so that stopping it stops whatever it started.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "serve/system.h"

namespace folixa::serve {

class Build {
 public:
  // Starts `command` (looked up on PATH) with standard input on the null device and standard
  // output and error on one pipe; the reason when it cannot be started.
  static std::variant<Build, std::string> start(const std::vector<std::string>& command);

  Build(Build&& other) noexcept;
  Build& operator=(Build&&) = delete;
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;
  // A build still running is stopped.
  ~Build();

  // Ready when output is pending (or at its end).
  [[nodiscard]] Waitable output() const;
  // Ready once the command has ended, where the stop requests do not tell it (on Linux,
  // SIGCHLD does): kNothing there.
  [[nodiscard]] Waitable ended() const;
  // Appends what output is pending to `into`; false once the output has ended.
  bool read_output(std::string& into);
  // How the command ended, once it has (without waiting for it), else nothing: a wait status
  // on Linux, the exit code on Windows.
  std::optional<int> finished();
  // Stops the whole process group: SIGTERM, then SIGKILL after `grace` (on Windows Ctrl-Break,
  // then the whole job ended); returns how it ended.
  int stop(std::chrono::milliseconds grace);
  [[nodiscard]] std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  struct Process;  // the running command, as the system knows it
  explicit Build(std::unique_ptr<Process> process);

  std::unique_ptr<Process> process_;
  std::chrono::steady_clock::time_point started_;
  std::optional<int> status_;
};

// How a build's end, as finished() tells it, reads on the console.
std::string status_text(int status);
bool succeeded(int status);

}  // namespace folixa::serve
