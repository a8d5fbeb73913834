/*
 * Starts programs inside a fresh temporary folder and turns how they end and what they print into
 * an Outcome. A plain run forks and executes the program directly, while one with an input command
 * goes through a shell; both send standard output and error to files in the folder, which are read
 * back and then deleted. Runs with faults take the plain path with extra environment assignments.
 * A held run keeps its output in a second folder, where the files "held" and "go" pass control
 * between program and test, so a test calls held(), interferes, then calls finish().
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace folixa::test_support {

namespace {

// Makes one shell word of any text: a single quote closes the quoting, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'. Empty text gives '', which still counts as an argument.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    if (c == '\'') {
      result += "'\\''";
    } else {
      result += c;
    }
  }
  return result + "'";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Lowers the file-size limit for what starts while it lasts: the children of std::system.
class FileSizeLimited {
 public:
  // Children inherit the limit through fork and exec, so this process lowers its own and the
  // destructor puts it back.
  FileSizeLimited() {
    getrlimit(RLIMIT_FSIZE, &previous_);
    set_limit();
  }
  FileSizeLimited(const FileSizeLimited&) = delete;
  FileSizeLimited& operator=(const FileSizeLimited&) = delete;
  ~FileSizeLimited() { setrlimit(RLIMIT_FSIZE, &previous_); }
  // In a child about to start a program.
  static void set_limit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Lowers only the soft limit, so that the destructor may raise it again without privileges. A
    // limit already below kFileSizeLimit is kept: unlimited becomes 1 GiB, 1 MiB stays 1 MiB.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kFileSizeLimit) {
      limit.rlim_cur = kFileSizeLimit;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
  }

 private:
  rlimit previous_{};
};

// In a child process: starts `program` in `folder`, its output in the files `out` and `err`,
// with `assignments` added to its environment and SOURCE_DATE_EPOCH taken out, under the
// file-size limit. Never returns.
[[noreturn]] void start_in_child(const std::string& folder, const std::string& out,
                                 const std::string& err, std::vector<std::string>& assignments,
                                 const std::string& program, std::vector<char*>& argv) {
  // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open is a system call
  const int stdout_file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Both files are opened before the chdir, so their paths are resolved from the test's own
  // working folder.
  const int stderr_file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // NOLINTEND(cppcoreguidelines-pro-type-vararg)
  if (stdout_file < 0 || stderr_file < 0 || chdir(folder.c_str()) != 0) _exit(127);
  dup2(stdout_file, 1);
  dup2(stderr_file, 2);
  close(stdout_file);
  close(stderr_file);
  unsetenv("SOURCE_DATE_EPOCH");
  // putenv keeps the pointer instead of copying, so the strings must stay alive and unmoved until
  // the exec. Of two assignments to one name, the later wins.
  for (std::string& assignment : assignments) putenv(assignment.data());
  FileSizeLimited::set_limit();
  execvp(program.c_str(), argv.data());
  // Reached only when the exec fails; 127 is also what a shell reports for a command it cannot
  // find. _exit skips the exit handlers and stream buffers copied from the test process.
  _exit(127);
}

// The pointers lead into the strings of `words`, which must not change or go away before the exec.
// The extra slot holds the null pointer that ends the list.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "folixa-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

Sandbox::~Sandbox() {
  // With an error code, remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void Sandbox::write(const std::string& name, const std::string& bytes) const {
  // For "site/page.html" this makes "site" first; for a bare name the parent is the sandbox
  // itself, which already exists.
  std::filesystem::create_directories((dir_ / name).parent_path());
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void Sandbox::sparse(const std::string& name, std::uintmax_t size) const {
  // resize_file needs an existing file; growing it from empty leaves a hole that reads as NUL
  // bytes.
  write(name, "");
  std::filesystem::resize_file(dir_ / name, size);
}

std::string Sandbox::read(const std::string& name) const {
  return slurp(dir_ / name);
}

bool Sandbox::exists(const std::string& name) const {
  return std::filesystem::exists(dir_ / name);
}

std::vector<std::string> Sandbox::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    // A search that may match only at position 0 is a prefix test; it leaves out the files that
    // capture a run's output.
    if (name.rfind(".run-", 0) != 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Outcome Sandbox::run(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& input_command,
                     const std::vector<std::string>& environment) const {
  // These names are fixed, so runs through the same sandbox must follow one another. A HeldRun
  // captures elsewhere, which lets a test call run() while it holds.
  const std::string out = (dir_ / ".run-stdout").string();
  const std::string err = (dir_ / ".run-stderr").string();
  int raw = 0;
  if (!input_command.empty()) {
    // The pipeline binds tighter than &&, so both of its sides and the redirections work inside
    // the folder. The input command is left unquoted for the shell to interpret, and the status is
    // that of the last command, the program.
    std::string command = "cd " + quoted(dir_.string()) + " && " + input_command + " | ";
    // env gives the assignments to the program alone; the input command does not see them.
    command += "env -u SOURCE_DATE_EPOCH";
    for (const auto& assignment : environment) command += " " + quoted(assignment);
    command += " " + quoted(program);
    for (const auto& argument : arguments) command += " " + quoted(argument);
    command += " > .run-stdout 2> .run-stderr";
    // Must live until std::system returns, and restores the test's own limit at the end of this
    // block.
    const FileSizeLimited limited;
    raw = std::system(command.c_str());
  } else {
    // Started directly, without a shell: a table of thousands of runs stays quick.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argv_of(words);
    // A copy, because putenv needs writable strings that last until the exec.
    std::vector<std::string> assignments = environment;
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) start_in_child(dir_.string(), out, err, assignments, program, argv);
    waitpid(child, &raw, 0);
  }
  Outcome outcome;
  // Both branches leave a wait status in `raw`. A directly started program that a signal ends
  // gives -1.
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.console = slurp(dir_ / ".run-stdout");
  outcome.errors = slurp(dir_ / ".run-stderr");
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

Outcome Sandbox::run_with_faults(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& faults) const {
  // The sanitizers' runtime wants to be loaded first; the shim comes before it here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The added option comes after the caller's own, so those are kept and this one has the last
  // word.
  std::vector<std::string> environment = {
      std::string("LD_PRELOAD=") + FOLIXA_FAULT_SHIM,
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
  environment.insert(environment.end(), faults.begin(), faults.end());
  // The empty input command selects the direct start, so no shell is loaded with the shim.
  return run(program, arguments, "", environment);
}

Outcome Sandbox::run_into_broken_pipe(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      int descriptor) const {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  // Closed before the fork, so that no process holds a reading end and writes to the pipe fail
  // from the first.
  close(ends[0]);
  const std::string out = (dir_ / ".run-stdout").string();
  const std::string err = (dir_ / ".run-stderr").string();
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = argv_of(words);
  const pid_t child = fork();
  if (child == 0) {
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open is a system call
    const int stdout_file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int stderr_file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    if (stdout_file < 0 || stderr_file < 0 || chdir(dir_.c_str()) != 0) _exit(127);
    dup2(stdout_file, 1);
    dup2(stderr_file, 2);
    // Comes after the two redirections: descriptor 1 then replaces the capture file and the
    // console reads back empty, while descriptor 3 leaves both captures in place.
    dup2(ends[1], descriptor);
    FileSizeLimited::set_limit();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(ends[1]);
  int raw = 0;
  waitpid(child, &raw, 0);
  Outcome outcome;
  // SIGPIPE, number 13, gives 141 here, where run() would give -1.
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  outcome.console = slurp(out);
  outcome.errors = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

namespace {

// How long a held run is waited for at each step before the test gives up on it.
constexpr auto kHeldRunLimit = std::chrono::seconds(60);

std::filesystem::path private_folder(const char* pattern) {
  std::string name = (std::filesystem::temp_directory_path() / pattern).string();
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return name;
}

}  // namespace

// Returns as soon as the child is forked, without waiting for it to hold. The control folder lies
// outside the sandbox, so neither the marker files nor the captured output show up in its listing.
HeldRun::HeldRun(const Sandbox& box, const std::string& program,
                 const std::vector<std::string>& arguments, const std::string& written, int write,
                 const std::vector<std::string>& environment, const std::vector<int>& ignored)
    : control_(private_folder("folixa-held-XXXXXX")),
      out_(control_ / "stdout"),
      err_(control_ / "stderr") {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> assignments = {
      std::string("LD_PRELOAD=") + FOLIXA_FAULT_SHIM,
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0",
      "FOLIXA_FAULT_HOLD=" + written + ":" + std::to_string(write) + ":" + control_.string()};
  assignments.insert(assignments.end(), environment.begin(), environment.end());
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = argv_of(words);
  const std::string folder = box.dir().string();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Whatever the test runner blocks or ignores, and no core file from SIGQUIT.
    sigset_t none;
    // A blocked signal mask and ignored signals both survive an exec, so they are reset here, in
    // the child.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(number, SIG_DFL);
    // Follows the reset to defaults, which would otherwise undo it.
    for (const int number : ignored) std::signal(number, SIG_IGN);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    start_in_child(folder, out_.string(), err_.string(), assignments, program, argv);
  }
  child_ = child;
}

HeldRun::~HeldRun() {
  // A positive child_ means the process has not been reaped; after that its number may belong to
  // another process. It is killed and reaped before its control folder is removed.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(control_, ignored);
}

bool HeldRun::held() const {
  const auto until = std::chrono::steady_clock::now() + kHeldRunLimit;
  while (!std::filesystem::exists(control_ / "held")) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Reaping the child here stores its status in status_, so finish() can still report how it
    // ended.
    if (child_ > 0 && waitpid(child_, &status_, WNOHANG) == child_) {
      child_ = -1;  // it ended without holding
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void HeldRun::signal(int number) const {
  if (child_ > 0) kill(child_, number);
}

Outcome HeldRun::finish() {
  // Opening the stream is enough to create the empty file that lets the program go on.
  std::ofstream(control_ / "go").flush();
  const auto until = std::chrono::steady_clock::now() + kHeldRunLimit;
  while (child_ > 0 && waitpid(child_, &status_, WNOHANG) == 0) {
    // The loop continues after the kill until the child is reaped, so a run that overstays reports
    // 128 + 9 = 137.
    if (std::chrono::steady_clock::now() > until) kill(child_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Tells signal() and the destructor that no process is left to act on.
  child_ = -1;
  const int raw = status_;
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  outcome.console = slurp(out_);
  outcome.errors = slurp(err_);
  return outcome;
}

void expect_one_page_of_two_whole(const Sandbox& box) {
  EXPECT_EQ(box.read("a.status"), "0\n");
  EXPECT_EQ(box.read("b.status"), "0\n");
  const std::string out = box.read("out");
  EXPECT_TRUE(out == box.read("a") || out == box.read("b"))
      << "a mix: " << out.find('A') << " " << out.find('B') << " of " << out.size();
  // The exact list also catches a temporary file that either run left behind.
  EXPECT_EQ(box.listing(),
            (std::vector<std::string>{"a", "a.status", "b", "b.status", "m", "out"}));
}

}  // namespace folixa::test_support
