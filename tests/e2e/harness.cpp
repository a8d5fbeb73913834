#include "e2e/harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace folixa::test_support {

namespace {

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

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "folixa-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void Sandbox::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories((dir_ / name).parent_path());
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void Sandbox::sparse(const std::string& name, std::uintmax_t size) const {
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
    if (name.rfind(".run-", 0) != 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Outcome Sandbox::run(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& input_command,
                     const std::vector<std::string>& environment) const {
  std::string command = "cd " + quoted(dir_.string()) + " && ";
  if (!input_command.empty()) command += input_command + " | ";
  command += "env -u SOURCE_DATE_EPOCH";
  for (const auto& assignment : environment) command += " " + quoted(assignment);
  command += " " + quoted(program);
  for (const auto& argument : arguments) command += " " + quoted(argument);
  command += " > .run-stdout 2> .run-stderr";
  const int raw = std::system(command.c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.console = slurp(dir_ / ".run-stdout");
  outcome.errors = slurp(dir_ / ".run-stderr");
  std::filesystem::remove(dir_ / ".run-stdout");
  std::filesystem::remove(dir_ / ".run-stderr");
  return outcome;
}

Outcome Sandbox::run_with_faults(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& faults) const {
  // The sanitizers' runtime wants to be loaded first; the shim comes before it here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> environment = {
      std::string("LD_PRELOAD=") + FOLIXA_FAULT_SHIM,
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
  environment.insert(environment.end(), faults.begin(), faults.end());
  return run(program, arguments, "", environment);
}

Outcome Sandbox::run_into_broken_pipe(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      int descriptor) const {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  close(ends[0]);
  const std::string out = (dir_ / ".run-stdout").string();
  const std::string err = (dir_ / ".run-stderr").string();
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open is a system call
    const int stdout_file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int stderr_file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    if (stdout_file < 0 || stderr_file < 0 || chdir(dir_.c_str()) != 0) _exit(127);
    dup2(stdout_file, 1);
    dup2(stderr_file, 2);
    dup2(ends[1], descriptor);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(ends[1]);
  int raw = 0;
  waitpid(child, &raw, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  outcome.console = slurp(out);
  outcome.errors = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

}  // namespace folixa::test_support
