// What textio's Windows implementations share (only they include it): names and texts between
// UTF-8 and the UTF-16 that the system's calls take, a handle owned, the errno value for a
// system error.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "textio/files.h"

namespace folixa::windows {

// DOS's code page, the one of folixa's own texts and of names that are not UTF-8.
inline constexpr unsigned kCodePage437 = 437;

// Whether `text` is valid UTF-8 (the empty text is).
bool is_utf8(std::string_view text);
// The UTF-16 of `text`: UTF-8 when it is valid UTF-8, and otherwise, since Windows has no
// names made of raw bytes, every byte read in code page 437, as a DOS page's names were.
std::wstring wide(std::string_view text);
// The UTF-8 of a UTF-16 text from the system.
std::string utf8(std::wstring_view text);
// The UTF-16 of `text` read in code page `code_page`, what it cannot read replaced.
std::wstring wide_in(std::string_view text, unsigned code_page);

// `path` as the system's calls take it whatever its length: absolute, with the long-path
// prefix ("\\?\C:\sitio\a.html", "\\?\UNC\host\share\a.html"), or a device's name as the
// system spells it ("\\.\NUL"); empty when it cannot be made absolute.
std::wstring system_path(std::string_view path);
// Whether a path made by system_path() names a device (NUL, CON, COM1).
bool is_device(std::wstring_view path);
// A path from the system, its long-path prefix taken off, "/" between its names.
std::string plain_path(std::wstring_view path);

// The path of an open file, links followed, as the system's calls take it; `opened`, the path
// it was opened by, when the system cannot tell.
std::wstring final_path(HANDLE file, std::wstring_view opened);

// What an open file is, as FileSource::status() tells it; nothing when the system cannot say.
std::optional<FileStatus> status_of_handle(HANDLE file);

// The errno value closest to a system error (GetLastError()).
int errno_of(DWORD error);

// Owns a handle and closes it on scope exit.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  [[nodiscard]] HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset() {
    if (*this) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The standard stream that `path` names as Linux does ("/dev/stdin", "/dev/fd/1",
// "/proc/self/fd/2": STD_OUTPUT_HANDLE...), so that the same command lines work.
std::optional<DWORD> standard_stream(std::string_view path);
// A handle of its own on the standard stream `stream`.
UniqueHandle duplicate_standard(DWORD stream);

// A file's handle as a C runtime descriptor (what UniqueFd holds), which then owns it; -1 when
// none can be had, the handle closed.
int descriptor_of(UniqueHandle handle, int flags);
// The handle behind a C runtime descriptor, not owned.
HANDLE handle_of(int fd);

}  // namespace folixa::windows
