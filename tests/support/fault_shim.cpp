// Loaded into a program under test with LD_PRELOAD, makes the system calls on one file fail
// or wait, as a failing disk or a second run would. It acts on the descriptors whose path
// ends in the name given, and on the C streams over them; everything else passes through.
//
//   FOLIXA_FAULT_READ=NAME:N    the Nth read of NAME fails with EIO
//   FOLIXA_FAULT_SHORT=NAME:N   the Nth read of NAME delivers half of what it could (at
//                               least a byte), as a read of a pipe or a network disk may
//   FOLIXA_FAULT_WRITE=NAME:N   the Nth write to a file whose name contains NAME fails with
//                               ENOSPC
//   FOLIXA_FAULT_CLOSE=NAME:N   the Nth close of a file whose name contains NAME closes it
//                               and fails with EIO, as a disk that stores late does
//   FOLIXA_FAULT_HOLD=NAME:N:DIR before the Nth write to a file whose name contains NAME,
//                               creates DIR/held and waits until DIR/go exists
//
// For reads, NAME "pipe" stands for any pipe. Counts start at 1 and cover every matching
// call of the process. Test support only.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// How long a held write waits at most, so that a test that never says "go" cannot hang.
constexpr int kHoldSeconds = 60;

struct Fault {
  std::string name;
  long when = 0;
  std::string folder;
  long seen = 0;
};

Fault parse(const char* variable) {
  Fault fault;
  const char* text = std::getenv(variable);
  if (text == nullptr) return fault;
  const std::string wanted(text);
  const std::size_t colon = wanted.find(':');
  if (colon == std::string::npos) return fault;
  fault.name = wanted.substr(0, colon);
  const std::size_t second = wanted.find(':', colon + 1);
  fault.when = std::strtol(wanted.substr(colon + 1, second - colon - 1).c_str(), nullptr, 10);
  if (second != std::string::npos) fault.folder = wanted.substr(second + 1);
  return fault;
}

Fault& read_fault() {
  static Fault fault = parse("FOLIXA_FAULT_READ");
  return fault;
}
Fault& short_fault() {
  static Fault fault = parse("FOLIXA_FAULT_SHORT");
  return fault;
}
Fault& close_fault() {
  static Fault fault = parse("FOLIXA_FAULT_CLOSE");
  return fault;
}
Fault& write_fault() {
  static Fault fault = parse("FOLIXA_FAULT_WRITE");
  return fault;
}
Fault& hold_fault() {
  static Fault fault = parse("FOLIXA_FAULT_HOLD");
  return fault;
}

std::string path_of(int fd) {
  char link[64];
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  return length <= 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether this call on `fd` is the one the fault names.
bool strikes(Fault& fault, int fd, bool exact) {
  if (fault.name.empty()) return false;
  const std::string name = base_name(path_of(fd));
  const bool pipe = fault.name == "pipe" && name.starts_with("pipe:");
  const bool matches =
      pipe || (exact ? name == fault.name : name.find(fault.name) != std::string::npos);
  return matches && ++fault.seen == fault.when;
}

void hold(const Fault& fault) {
  const std::string held = fault.folder + "/held";
  const std::string go = fault.folder + "/go";
  const int marker =
      open(held.c_str(), O_WRONLY | O_CREAT, 0644);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (marker >= 0) close(marker);
  const timespec pause{0, 10'000'000};
  for (int waited = 0; waited < kHoldSeconds * 100 && access(go.c_str(), F_OK) != 0; ++waited) {
    nanosleep(&pause, nullptr);
  }
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The C library's own declarations name the parameters with reserved names.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (strikes(read_fault(), fd, true)) {
    errno = EIO;
    return -1;
  }
  if (count > 1 && strikes(short_fault(), fd, true)) count /= 2;
  return real(fd, buffer, count);
}

int close(int fd) {
  static const auto real = next<int (*)(int)>("close");
  const bool fails = strikes(close_fault(), fd, false);
  const int closed = real(fd);
  if (fails && closed == 0) {
    errno = EIO;
    return -1;
  }
  return closed;
}

ssize_t write(int fd, const void* data, size_t count) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (strikes(write_fault(), fd, false)) {
    errno = ENOSPC;
    return -1;
  }
  if (strikes(hold_fault(), fd, false)) hold(hold_fault());
  return real(fd, data, count);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  static const auto real = next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
  if (strikes(read_fault(), fileno(stream), true)) {
    stream->_flags |= _IO_ERR_SEEN;
    errno = EIO;
    return 0;
  }
  return real(buffer, size, count, stream);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static const auto real = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (strikes(write_fault(), fileno(stream), false)) {
    stream->_flags |= _IO_ERR_SEEN;
    errno = ENOSPC;
    return 0;
  }
  if (strikes(hold_fault(), fileno(stream), false)) hold(hold_fault());
  return real(data, size, count, stream);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
