// The build command, run in a process group of its own with its output on a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "textio/files.h"

namespace folixa::serve {

class Build {
 public:
  // Starts `command` (looked up on PATH) with standard input on /dev/null and standard
  // output and error on one pipe; the reason when it cannot be started.
  static std::variant<Build, std::string> start(const std::vector<std::string>& command);

  Build(Build&& other) noexcept;
  Build& operator=(Build&&) = delete;
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;
  // A build still running is stopped.
  ~Build();

  // Ready to read when output is pending (or at its end).
  [[nodiscard]] int output_fd() const { return output_.get(); }
  // Appends what output is pending to `into`; false once the output has ended.
  bool read_output(std::string& into);
  // The wait status once the command has ended (without waiting for it), else nothing.
  std::optional<int> finished();
  // Stops the whole process group: SIGTERM, then SIGKILL after `grace`; returns its status.
  int stop(std::chrono::milliseconds grace);
  [[nodiscard]] std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  Build(pid_t pid, UniqueFd output);

  pid_t pid_;
  UniqueFd output_;
  std::chrono::steady_clock::time_point started_;
  std::optional<int> status_;
};

// How a wait status reads on the console.
std::string status_text(int wait_status);
bool succeeded(int wait_status);

}  // namespace folixa::serve
