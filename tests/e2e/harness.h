// Runs the built program in a private temporary folder and collects what it leaves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace folixa::test_support {

struct Outcome {
  int status = -1;
  std::string console;  // standard output, byte for byte
  std::string errors;   // standard error
};

class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  void write(const std::string& name, const std::string& bytes) const;
  // A file of `size` NUL bytes that takes no room on disk.
  void sparse(const std::string& name, std::uintmax_t size) const;
  [[nodiscard]] std::string read(const std::string& name) const;
  [[nodiscard]] bool exists(const std::string& name) const;
  // The names of the files in the folder, sorted.
  [[nodiscard]] std::vector<std::string> listing() const;

  // Runs `program` (found on the PATH when it names no folder) with `arguments` inside the
  // folder; `input_command`, when given, is a shell command whose output is piped into the
  // program's standard input. The program sees the test's environment without
  // SOURCE_DATE_EPOCH, plus the `environment` assignments ("NAME=value"). It runs under a
  // file-size limit (kFileSizeLimit): a fault that makes it write without bound fails the
  // test instead of filling the disk.
  [[nodiscard]] Outcome run(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input_command = "",
                            const std::vector<std::string>& environment = {}) const;

  // Runs `program` with the fault shim loaded and `faults`, such as
  // "FOLIXA_FAULT_READ=m.txt:2", in its environment (see support/fault_shim.cpp).
  [[nodiscard]] Outcome run_with_faults(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& faults) const;

  // Runs `program` with descriptor `descriptor` (1, or 3 for "/dev/fd/3") on a pipe whose
  // reader has gone; the other standard streams are collected as run() does. A status of
  // 128 + N tells that signal N ended the program, as a shell does.
  [[nodiscard]] Outcome run_into_broken_pipe(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             int descriptor) const;

 private:
  std::filesystem::path dir_;
};

// A program started in a sandbox with the fault shim loaded, which stops it just before its
// Nth write to a file whose name contains a given text (FOLIXA_FAULT_HOLD), so that the test
// can act while the run is half done: change its files, send it a signal. The program starts
// with the default action for every signal, but those named in `ignored`.
class HeldRun {
 public:
  HeldRun(const Sandbox& box, const std::string& program, const std::vector<std::string>& arguments,
          const std::string& written, int write, const std::vector<std::string>& environment = {},
          const std::vector<int>& ignored = {});
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;
  // Kills a program that is still running.
  ~HeldRun();

  // Waits, a minute at most, until the program holds; false when it never did.
  bool held() const;
  void signal(int number) const;
  // Lets the program go on, and waits for it to end (a minute at most, then it is killed).
  Outcome finish();

 private:
  std::filesystem::path control_;  // where the shim says "held" and waits for "go"
  std::filesystem::path out_;
  std::filesystem::path err_;
  mutable int child_ = -1;
  mutable int status_ = 0;  // how it ended, once it has
};

// After two runs from the sources "a" and "b" raced on the page "out" (with the macro file
// "m"), each writing its status to "a.status" and "b.status": both ended well, and the page
// is one of the two whole, with nothing left beside it.
void expect_one_page_of_two_whole(const Sandbox& box);

// The largest file a program under test may write.
inline constexpr std::uint64_t kFileSizeLimit = std::uint64_t{1} << 30;

// Whether the programs carry the address sanitizer, which needs more address space and more
// descriptors than some limits that tests set leave.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The bytes of the banner, as the console shows them.
inline const std::string kBannerBytes = "\r\nFolixa (Html Dovive)\r\n";

}  // namespace folixa::test_support
