// Files on disk through the Windows API: handles (behind the C runtime's descriptors), file
// information by handle, names in UTF-16.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "textio/files.h"
#include "textio/windows_text.h"

namespace folixa {

namespace {

using windows::UniqueHandle;

bool usable_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

// FILETIME's 100-nanosecond steps since 1601, as nanoseconds since 1970.
std::int64_t nanoseconds_of(LARGE_INTEGER time) {
  constexpr std::int64_t kFrom1601To1970 = 116444736000000000;
  constexpr std::int64_t kNanosecondsPerStep = 100;
  return (time.QuadPart - kFrom1601To1970) * kNanosecondsPerStep;
}

std::int64_t nanoseconds_of(FILETIME time) {
  LARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = static_cast<LONG>(time.dwHighDateTime);
  return nanoseconds_of(value);
}

}  // namespace

// The C runtime's fstat gives inode 0 for every file: the identity is the volume's serial
// number and the file's index on it.
std::optional<FileStatus> windows::status_of_handle(HANDLE file) {
  FileStatus status;
  if (GetFileType(file) != FILE_TYPE_DISK) return status;  // a device, a pipe, a console
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) return std::nullopt;
  status.identity = {info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow};
  status.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.regular = !status.folder;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32U) | info.nFileSizeLow;
  status.modified = nanoseconds_of(info.ftLastWriteTime);
  FILE_BASIC_INFO basic{};
  status.changed = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0
                       ? nanoseconds_of(basic.ChangeTime)
                       : status.modified;
  return status;
}

namespace {

// A path opened to be asked what it is, links followed; folders too.
UniqueHandle open_to_ask(std::string_view path) {
  if (!usable_path(path)) return {};
  const std::wstring name = windows::system_path(path);
  if (name.empty()) return {};
  return UniqueHandle(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::map(const FileSource& /*file*/) {
  // Never on Windows: a mapped file cannot be replaced, and a source may be its own
  // destination. Sources are read.
  return nullptr;
}

MappedFile::~MappedFile() = default;

bool MappedFile::cut_short() const {  // NOLINT(readability-convert-member-functions-to-static)
  return false;
}

void TextFree::operator()(char* block) const {
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc): allocate_text takes it from malloc
}

TextBlock allocate_text(std::size_t size) {
  void* block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
  if (block == nullptr) throw std::bad_alloc();
  return TextBlock(static_cast<char*>(block));
}

// Large pages on Windows need a privilege that an author's account does not hold.
void ask_for_huge_pages(void* /*block*/, std::size_t /*size*/) {}

bool FileSource::unchanged() const {
  const std::optional<FileStatus> now = windows::status_of_handle(windows::handle_of(fd_.get()));
  return now && same_version(*now, status_);
}

std::optional<FileStatus> status_of(std::string_view path) {
  const UniqueHandle file = open_to_ask(path);
  if (!file) return std::nullopt;
  return windows::status_of_handle(file.get());
}

bool is_link(std::string_view path) {
  if (!usable_path(path)) return false;
  const DWORD attributes = GetFileAttributesW(windows::system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<std::vector<std::string>> folder_names(std::string_view path) {
  if (!usable_path(path)) return std::nullopt;
  std::wstring pattern = windows::system_path(path);
  if (pattern.empty()) return std::nullopt;
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
    return std::vector<std::string>{};
  }
  std::vector<std::string> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(windows::utf8(name));
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return names;
}

std::wstring windows::final_path(HANDLE file, std::wstring_view opened) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Wine knows no final path longer than MAX_PATH: then the path it was opened by.
    if (length == 0) return std::wstring(opened);
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(length + 1);
  }
}

std::optional<std::string> real_path(std::string_view path) {
  const UniqueHandle file = open_to_ask(path);
  if (!file) return std::nullopt;
  return windows::plain_path(windows::final_path(file.get(), windows::system_path(path)));
}

std::ptrdiff_t DescriptorSource::read(char* buffer, std::size_t capacity) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
  if (ReadFile(windows::handle_of(fd_), buffer, wanted, &got, nullptr) != 0) return got;
  const DWORD error = GetLastError();
  // A pipe whose writer has gone, or a file's end, is the end.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  errno = windows::errno_of(error);
  return -1;
}

bool DescriptorSink::write(const char* data, std::size_t size) {
  const HANDLE file = windows::handle_of(fd_);
  while (size > 0) {
    DWORD written = 0;
    const auto block = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    if (WriteFile(file, data, block, &written, nullptr) == 0) {
      errno = windows::errno_of(GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  return _close(std::exchange(fd_, -1)) == 0;
}

namespace {

// Opens `path` for reading, as a source: other programs may read it meanwhile or delete it,
// none may write to it. A standard stream's name reads that stream.
UniqueHandle open_for_reading(std::string_view path, int& error) {
  if (const std::optional<DWORD> stream = windows::standard_stream(path)) {
    UniqueHandle copy = windows::duplicate_standard(*stream);
    if (!copy) error = windows::errno_of(GetLastError());
    return copy;
  }
  const std::wstring name = windows::system_path(path);
  if (name.empty()) {
    error = ENOENT;
    return {};
  }
  UniqueHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) error = windows::errno_of(GetLastError());
  return file;
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(std::string_view path, int* error) {
  int reason = 0;
  const auto refuse = [error](int why) {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (!usable_path(path)) return refuse(EINVAL);
  UniqueHandle file = open_for_reading(path, reason);
  if (!file) return refuse(reason);
  const std::optional<FileStatus> status = windows::status_of_handle(file.get());
  if (!status) return refuse(windows::errno_of(GetLastError()));
  if (status->folder) return refuse(EISDIR);
  UniqueFd fd(windows::descriptor_of(std::move(file), _O_RDONLY));
  if (!fd) return refuse(EMFILE);
  return std::unique_ptr<FileSource>(new FileSource(std::move(fd), *status));
}

std::unique_ptr<FileSource> open_for_inclusion(std::string_view path, int& error) {
  const auto refuse = [&error](int reason) {
    error = reason;
    return nullptr;
  };
  if (!usable_path(path)) return refuse(EINVAL);
  // A device (NUL, CON, COM1, a named pipe) is refused without being opened: opening one can
  // act on it, or wait.
  if (windows::standard_stream(path) || windows::is_device(windows::system_path(path))) {
    return refuse(ENODEV);
  }
  int reason = 0;
  UniqueHandle file = open_for_reading(path, reason);
  if (!file) return refuse(reason);
  const std::optional<FileStatus> status = windows::status_of_handle(file.get());
  if (!status) return refuse(windows::errno_of(GetLastError()));
  if (status->folder) return refuse(EISDIR);
  if (!status->regular) return refuse(ENODEV);
  UniqueFd fd(windows::descriptor_of(std::move(file), _O_RDONLY));
  if (!fd) return refuse(EMFILE);
  return std::unique_ptr<FileSource>(new FileSource(std::move(fd), *status));
}

std::ptrdiff_t FileSource::read_at(std::uint64_t offset, char* buffer, std::size_t capacity) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
  if (ReadFile(windows::handle_of(fd_.get()), buffer, wanted, &got, &at) != 0) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that the next write completes.
std::size_t unfinished_sequence(std::string_view bytes) {
  constexpr std::size_t kLongest = 4;
  for (std::size_t back = 1; back <= std::min(kLongest, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0U) == 0x80U) continue;  // a continuation byte
    std::size_t length = 1;
    if ((byte & 0xE0U) == 0xC0U) length = 2;
    if ((byte & 0xF0U) == 0xE0U) length = 3;
    if ((byte & 0xF8U) == 0xF0U) length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

bool ConsoleSink::write(const char* data, std::size_t size) {
  const HANDLE console = windows::handle_of(_fileno(stream_));
  DWORD mode = 0;
  if (GetFileType(console) != FILE_TYPE_CHAR || GetConsoleMode(console, &mode) == 0) {
    // Redirected: the bytes go out as they are.
    std::fwrite(data, 1, size, stream_);
    return true;
  }
  // A real console is shown text, whatever its code page, which is left as it is for the
  // programs that run after.
  std::fflush(stream_);
  std::string bytes = std::exchange(pending_, {});
  bytes.append(data, size);
  unsigned code_page = windows::kCodePage437;
  if (text_ == ConsoleText::kUtf8) {
    code_page = CP_UTF8;
    const std::size_t unfinished = unfinished_sequence(bytes);
    pending_ = bytes.substr(bytes.size() - unfinished);
    bytes.resize(bytes.size() - unfinished);
  }
  const std::wstring text = windows::wide_in(bytes, code_page);
  for (std::size_t done = 0; done < text.size();) {
    DWORD written = 0;
    const auto block = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
    if (WriteConsoleW(console, text.data() + done, block, &written, nullptr) == 0) break;
    done += written;
  }
  return true;
}

bool is_absolute_path(std::string_view path) {
  // "/x" and "\\x" from the drive's root or a share, "C:/x" and "C:\\x" from a drive's, and
  // "C:x" from that drive's own working folder: none of them from the program's.
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive;
}

}  // namespace folixa
