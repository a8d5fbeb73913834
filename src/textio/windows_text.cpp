/*
 * Converts paths, texts, errors and stream names between the UTF-8 and POSIX side of the program
 * and the Windows calls. A path goes through wide(), which picks UTF-8 or code page 437, and then
 * system_path() makes it absolute and puts the long-path prefix on; plain_path() takes that off
 * again. The text and path functions keep no state and answer a failed conversion with an empty
 * string, so callers test for empty before using a path. Standard streams come as duplicated
 * handles, which descriptor_of() can turn into descriptors.
 */
#include "textio/windows_text.h"

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cerrno>
#include <climits>

namespace folixa::windows {

namespace {}  // namespace

// Two passes: the call with a null buffer only measures, the second fills a string of exactly that
// length. The API counts in int, so a text over INT_MAX gives an empty result, as an empty text
// does.
std::wstring wide_in(std::string_view text, unsigned code_page) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const auto size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, result.data(), length);
  return result;
}

bool is_utf8(std::string_view text) {
  return text.empty() || (text.size() <= INT_MAX &&
                          MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                              static_cast<int>(text.size()), nullptr, 0) > 0);
}

std::wstring wide(std::string_view text) {
  return wide_in(text, text.empty() || is_utf8(text) ? CP_UTF8 : kCodePage437);
}

std::string utf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const auto size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
  return result;
}

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongShare = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

}  // namespace

std::wstring system_path(std::string_view path) {
  const std::wstring name = wide(path);
  if (name.empty()) return {};
  if (name.starts_with(kLongPrefix) || name.starts_with(kDevicePrefix)) return name;
  // Without a buffer the length returned counts the terminating null, and on success the second
  // one does not: for "C:\a" 5, then 4. A second length that reaches full.size() therefore means
  // that the path did not fit.
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return {};
  full.resize(length);
  // Tested before the share below: "\\.\NUL" starts with two backslashes as well and would become
  // "\\?\UNC\.\NUL".
  if (full.starts_with(kDevicePrefix)) return full;
  if (full.starts_with(L"\\\\")) return std::wstring(kLongShare) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

bool is_device(std::wstring_view path) {
  return path.starts_with(kDevicePrefix);
}

std::string plain_path(std::wstring_view path) {
  std::wstring plain;
  // The share prefix begins with the plain long prefix, so it is tried first; otherwise
  // "\\?\UNC\host\share" would end as "UNC/host/share".
  if (path.starts_with(kLongShare)) {
    plain = L"\\\\" + std::wstring(path.substr(kLongShare.size()));
  } else if (path.starts_with(kLongPrefix)) {
    plain = path.substr(kLongPrefix.size());
  } else {
    plain = path;
  }
  for (wchar_t& c : plain) {
    if (c == L'\\') c = L'/';
  }
  return utf8(plain);
}

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// The standard stream that `path` names as Linux does ("/dev/stdin", "/dev/fd/1",
// "/proc/self/fd/2"), so that the same command lines work.
std::optional<DWORD> standard_stream(std::string_view path) {
  constexpr std::array<std::string_view, 3> kDevices = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  constexpr std::array<DWORD, 3> kStreams = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (std::size_t i = 0; i < kDevices.size(); ++i) {
    if (path == kDevices[i]) return kStreams[i];
  }
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    // One digit and no more: "/dev/fd/1" is the folder's 8 characters plus one, while "/dev/fd/10"
    // is one too long and names no stream here.
    if (path.size() == folder.size() + 1 && path.starts_with(folder) && path.back() >= '0' &&
        path.back() <= '2') {
      return kStreams[static_cast<std::size_t>(path.back() - '0')];
    }
  }
  return std::nullopt;
}

// A handle of its own on the standard stream `stream`.
UniqueHandle duplicate_standard(DWORD stream) {
  HANDLE copy = nullptr;
  const HANDLE process = GetCurrentProcess();
  // A duplicate, so that closing the result leaves the process's own standard stream open.
  if (DuplicateHandle(process, GetStdHandle(stream), process, &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return {};
  }
  return UniqueHandle(copy);
}

int descriptor_of(UniqueHandle handle, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags | _O_BINARY);
  // The descriptor owns the handle from here on, so it is released to keep the destructor from
  // closing it too; on -1 the destructor closes it.
  if (fd >= 0) handle.release();
  return fd;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace folixa::windows
