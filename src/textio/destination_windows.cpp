// The replacing destination on Windows: the new page beside the old one, its owner's alone
// while it is written, then ReplaceFileW over an existing page or MoveFileExW for a new one.
// The other headers of Windows need the types of windows.h.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "textio/destination.h"
#include "textio/windows_text.h"

namespace folixa {

namespace {

using windows::UniqueHandle;

// New names are tried until one is free; a clash is as unlikely as a stale file left by a
// run that was killed with the very same process number and clock reading.
constexpr int kMaxAttempts = 100;
// The new file's name is "." + the destination's name + a suffix; the destination's name is
// cut so that the whole stays within the longest name a folder entry holds (255 UTF-16 units).
constexpr std::size_t kMaxKeptName = 255 - 24;
// The block in which a finished page is copied over the old one.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

std::wstring unique_suffix(int attempt) {
  constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15;
  constexpr int kDigits = 8;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t mixed = static_cast<std::uint64_t>(GetCurrentProcessId()) * kSpread;
  mixed ^= static_cast<std::uint64_t>(now.QuadPart);
  mixed = (mixed ^ static_cast<std::uint64_t>(attempt)) * kSpread;
  mixed ^= mixed >> 29U;
  std::wstring digits;
  for (int i = 0; i < kDigits; ++i, mixed >>= 4U) digits += L"0123456789abcdef"[mixed & 0xFU];
  return digits;
}

// The DACL of an open file, in a whole security descriptor that can be set on another file;
// empty when the file system keeps none.
std::vector<char> dacl_of(HANDLE file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  const auto* const bytes = static_cast<const char*>(descriptor);
  std::vector<char> copy(bytes, bytes + GetSecurityDescriptorLength(descriptor));
  LocalFree(descriptor);
  return copy;
}

// Gives `file` the DACL of `descriptor`, entries and inheritance as they are there.
void set_dacl(HANDLE file, std::vector<char>& descriptor) {
  if (!descriptor.empty()) {
    SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor.data());
  }
}

// Makes an open file its owner's alone: one entry, everything for the user the program runs
// as, none inherited from the folder.
void make_private(HANDLE file) {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return;
  const UniqueHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  if (size == 0 || GetTokenInformation(token, TokenUser, user.data(), size, &size) == 0) return;
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  std::vector<char> list(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
  auto* const acl = reinterpret_cast<PACL>(list.data());
  if (InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION) == 0 ||
      AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) == 0) {
    return;
  }
  SetSecurityInfo(file, SE_FILE_OBJECT,
                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                  acl, nullptr);
}

FileIdentity identity_of(HANDLE file) {
  const std::optional<FileStatus> status = windows::status_of_handle(file);
  return status ? status->identity : FileIdentity{};
}

}  // namespace

std::unique_ptr<Destination> Destination::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || path.empty()) return nullptr;
  std::unique_ptr<Destination> destination(new Destination());
  Destination& d = *destination;
  const auto write_directly = [&d,
                               &destination](UniqueHandle file) -> std::unique_ptr<Destination> {
    if (!file) return nullptr;
    d.receiving_ = identity_of(file.get());
    d.found_ = d.receiving_;
    d.fd_ = UniqueFd(windows::descriptor_of(std::move(file), _O_WRONLY));
    if (!d.fd_) return nullptr;
    return std::move(destination);
  };
  // A standard stream's name is written through that stream as it was opened: never opened
  // anew, emptied or replaced.
  if (const std::optional<DWORD> stream = windows::standard_stream(path)) {
    return write_directly(windows::duplicate_standard(*stream));
  }
  const std::wstring target = windows::system_path(path);
  if (target.empty() || target.ends_with(L'\\')) return nullptr;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A device (NUL, CON, a named pipe) cannot be replaced: it is written as it is.
  const auto open_to_write = [&](const std::wstring& name) {
    return UniqueHandle(
        CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  };
  if (windows::is_device(target)) return write_directly(open_to_write(target));

  UniqueHandle existing(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!existing) {
    // A missing folder, or one that may not be looked into, is no place for a new page.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
    d.target_ = target;
    return d.create_beside(false) ? std::move(destination) : nullptr;
  }
  if (GetFileType(existing.get()) != FILE_TYPE_DISK) return write_directly(open_to_write(target));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(existing.get(), &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  // The page replaced is the file that the links lead to; a page that could not be written
  // to is not replaced either.
  d.target_ = windows::final_path(existing.get(), target);
  if (d.target_.empty() || !open_to_write(d.target_)) return nullptr;
  d.replaces_ = true;
  d.in_place_ = info.nNumberOfLinks > 1;
  d.found_ = identity_of(existing.get());
  d.old_dacl_ = dacl_of(existing.get());
  return d.create_beside(true) ? std::move(destination) : nullptr;
}

// Creates the new file in the destination's folder, its owner's alone until the page is done.
bool Destination::create_beside(bool existing) {
  const std::size_t slash = target_.rfind(L'\\');
  if (slash == std::wstring::npos || slash + 1 == target_.size()) return false;
  const std::wstring folder = target_.substr(0, slash + 1);
  const std::wstring name = target_.substr(slash + 1);
  const std::wstring prefix =
      folder + L"." + name.substr(0, kMaxKeptName) + windows::wide(kTemporaryMark);
  UniqueHandle file;
  for (int attempt = 0; attempt < kMaxAttempts && !file; ++attempt) {
    std::wstring candidate = prefix + unique_suffix(attempt);
    const EndingSignalsHeld held;
    // Others may take it away, as they could in a folder they may write to; none may open it.
    file = UniqueHandle(
        CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                    FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      new_file_ = std::move(candidate);
      temporary_ = windows::utf8(new_file_);
      removed_on_signal_.arm(-1, temporary_);
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  if (!file) return false;
  // What a file created there gets is given back when the page is done; an old page's own
  // ACL is given to its successor (ReplaceFileW keeps it too).
  created_dacl_ = existing ? std::move(old_dacl_) : dacl_of(file.get());
  make_private(file.get());
  receiving_ = identity_of(file.get());
  fd_ = UniqueFd(windows::descriptor_of(std::move(file), _O_RDWR));
  return static_cast<bool>(fd_);
}

void Destination::remove_temporary() {
  const EndingSignalsHeld held;
  DeleteFileW(new_file_.c_str());
  removed_on_signal_.disarm();
}

bool Destination::rename_over() {
  // The page is complete: only now may others read it, as they could the old one.
  set_dacl(windows::handle_of(fd_.get()), created_dacl_);
  if (!fd_.close()) return false;
  const EndingSignalsHeld held;
  bool moved = false;
  if (replaces_) {
    // A page that another program holds against deleting cannot be replaced: asked first, so
    // that no replacement is begun and left half done.
    const UniqueHandle replaceable(
        CreateFileW(target_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!replaceable && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  }
  if (replaces_) {
    moved = ReplaceFileW(target_.c_str(), new_file_.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                         nullptr) != 0;
  }
  // A new page, or an old one that another program removed meanwhile.
  if (!moved && (!replaces_ || GetLastError() == ERROR_FILE_NOT_FOUND)) {
    moved = MoveFileExW(new_file_.c_str(), target_.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!moved) return false;
  committed_ = true;
  removed_on_signal_.disarm();
  return true;
}

// The old page keeps its file, and with it its other names, ACL and attributes. Room for the
// new one is asked for first, so that a full disk is found before the old page is touched;
// an ending signal waits until the copy is done.
bool Destination::copy_over() {
  const HANDLE page = windows::handle_of(fd_.get());
  LARGE_INTEGER size{};
  if (GetFileSizeEx(page, &size) == 0) return false;
  const EndingSignalsHeld held;
  const UniqueHandle old_page(CreateFileW(target_.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
  if (!old_page) return false;
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize = size;
  SetFileInformationByHandle(old_page.get(), FileAllocationInfo, &room, sizeof room);
  const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  const auto total = static_cast<std::uint64_t>(size.QuadPart);
  for (std::uint64_t done = 0; done < total;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done);
    at.OffsetHigh = static_cast<DWORD>(done >> 32U);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::uint64_t>(kCopyBlock, total - done));
    if (ReadFile(page, block.get(), wanted, &got, &at) == 0 || got == 0) return false;
    DWORD written = 0;
    OVERLAPPED to = at;
    if (WriteFile(old_page.get(), block.get(), got, &written, &to) == 0 || written != got) {
      return false;
    }
    done += got;
  }
  LARGE_INTEGER end = size;
  if (SetFilePointerEx(old_page.get(), end, nullptr, FILE_BEGIN) == 0 ||
      SetEndOfFile(old_page.get()) == 0) {
    return false;
  }
  fd_.close();
  remove_temporary();
  committed_ = true;
  return true;
}

}  // namespace folixa
