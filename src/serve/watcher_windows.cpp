// The watching on Windows: one ReadDirectoryChangesW over the whole tree, read as it completes
// (an overlapped read whose event the main loop waits on).
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "serve/watcher.h"
#include "textio/destination.h"
#include "textio/windows_text.h"

namespace folixa::serve {

namespace {

using windows::UniqueHandle;

// What the system says of a change in the tree: the names of its files and folders, and the
// writing of a file.
constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                           FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
// The room for the changes that come between two reads (a build writing thousands of pages
// into the served folder, which the one watch of the tree sees too); more, and the system
// says only that some were lost.
constexpr std::size_t kChangeRoom = std::size_t{256} * 1024;

// A whole tree watched: the folder, and the read that waits for its next changes.
class TreeWatch {
 public:
  TreeWatch() = default;
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;
  ~TreeWatch() { close(); }

  // The reason when the system cannot watch `folder`.
  std::optional<std::string> open(const std::string& folder) {
    close();
    folder_ = UniqueHandle(CreateFileW(windows::system_path(folder).c_str(), FILE_LIST_DIRECTORY,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!folder_) return std::string(std::strerror(windows::errno_of(GetLastError())));
    if (!event_) event_ = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!start()) return std::string(std::strerror(windows::errno_of(GetLastError())));
    return std::nullopt;
  }

  [[nodiscard]] Waitable ready() const { return reinterpret_cast<Waitable>(event_.get()); }

  // Hands each changed path, relative to the folder with "/" between its names, to `take`,
  // and reads on; false when changes were lost or the folder can no longer be watched.
  template <typename Take>
  bool read(Take&& take) {
    if (!reading_) return false;
    DWORD got = 0;
    if (GetOverlappedResult(folder_.get(), &pending_, &got, FALSE) == 0) {
      if (GetLastError() == ERROR_IO_INCOMPLETE) return true;
      reading_ = false;
      start();
      return false;
    }
    reading_ = false;
    const bool complete = got > 0;
    for (std::size_t at = 0; complete;) {
      const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(
          reinterpret_cast<const char*>(room_.data()) + at);
      take(windows::plain_path(
          std::wstring_view(change->FileName, change->FileNameLength / sizeof(wchar_t))));
      if (change->NextEntryOffset == 0) break;
      at += change->NextEntryOffset;
    }
    const bool watching = start();
    return complete && watching;
  }

 private:
  bool start() {
    pending_ = {};
    pending_.hEvent = event_.get();
    ResetEvent(event_.get());
    reading_ = ReadDirectoryChangesW(folder_.get(), room_.data(),
                                     static_cast<DWORD>(room_.size() * sizeof(DWORD)), TRUE,
                                     kChanges, nullptr, &pending_, nullptr) != 0;
    return reading_;
  }

  void close() {
    if (reading_) {
      // The system writes into the room until the read is cancelled.
      CancelIoEx(folder_.get(), &pending_);
      DWORD got = 0;
      GetOverlappedResult(folder_.get(), &pending_, &got, TRUE);
      reading_ = false;
    }
    folder_.reset();
  }

  UniqueHandle folder_;
  UniqueHandle event_;
  OVERLAPPED pending_{};
  bool reading_ = false;
  std::vector<DWORD> room_ = std::vector<DWORD>(kChangeRoom / sizeof(DWORD));
};

// Whether `path` (names with "/" between them) lies under `folder` or is it, as Windows
// compares names: without regard to case.
bool lies_in(std::string_view path, std::string_view folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  const std::wstring head = windows::wide(path.substr(0, folder.size()));
  const std::wstring name = windows::wide(folder);
  if (CompareStringOrdinal(head.data(), static_cast<int>(head.size()), name.data(),
                           static_cast<int>(name.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return path.size() == folder.size() || path[folder.size()] == '/';
}

}  // namespace

struct Watcher::State {
  TreeWatch watch;
  std::string root;
  std::string excluded;  // the served folder, relative to the root; empty when outside it
};

std::variant<Watcher, std::string> Watcher::open(const std::string& root,
                                                 const std::string& excluded) {
  auto state = std::make_unique<State>();
  state->root = root;
  const std::string plain_root = windows::plain_path(windows::wide(root));
  const std::string plain_excluded = windows::plain_path(windows::wide(excluded));
  if (plain_excluded.size() > plain_root.size() && lies_in(plain_excluded, plain_root)) {
    state->excluded = plain_excluded.substr(plain_root.size() + 1);
  }
  if (std::optional<std::string> reason = state->watch.open(root)) return *reason;
  return Watcher(std::move(state));
}

Watcher::Watcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
Watcher::Watcher(Watcher&& other) noexcept = default;
Watcher::~Watcher() = default;

Waitable Watcher::ready() const {
  return state_->watch.ready();
}

// A member all the same: with inotify, the watches of every folder.
std::size_t Watcher::watched_folders()
    const {  // NOLINT(readability-convert-member-functions-to-static)
  return 1;
}

bool Watcher::read_changes() {
  State& state = *state_;
  bool change = false;
  const bool complete = state.watch.read([&](const std::string& path) {
    if (lies_in(path, state.excluded)) return;
    // A change under a hidden folder (.git) counts no more than one in it.
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (is_ignored_name(std::string_view(path).substr(start, end - start))) return;
      start = end + 1;
    }
    change = true;
  });
  // Changes were lost: build.
  return change || !complete;
}

struct TreeChanges::State {
  TreeWatch watch;
  std::string root;
  std::set<std::string> touched;
  bool lost = false;
};

std::variant<TreeChanges, std::string> TreeChanges::open(const std::string& root) {
  auto state = std::make_unique<State>();
  state->root = root;
  if (std::optional<std::string> reason = state->watch.open(root)) return *reason;
  return TreeChanges(std::move(state));
}

TreeChanges::TreeChanges(std::unique_ptr<State> state) : state_(std::move(state)) {}
TreeChanges::TreeChanges(TreeChanges&& other) noexcept = default;
TreeChanges::~TreeChanges() = default;

Waitable TreeChanges::ready() const {
  return state_->watch.ready();
}

void TreeChanges::read_events() {
  State& state = *state_;
  const bool complete = state.watch.read([&](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (is_temporary_page(slash == std::string::npos ? path : path.substr(slash + 1))) return;
    state.touched.insert("/" + path);
  });
  if (!complete) state.lost = true;
}

std::optional<std::set<std::string>> TreeChanges::take() {
  read_events();
  State& state = *state_;
  std::set<std::string> touched = std::exchange(state.touched, {});
  if (!state.lost) return touched;
  state.lost = false;
  state.watch.open(state.root);
  return std::nullopt;
}

}  // namespace folixa::serve
