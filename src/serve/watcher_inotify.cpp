// The watching with inotify: a watch for every folder, added as folders appear.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "serve/watcher.h"
#include "textio/destination.h"
#include "textio/files.h"

namespace folixa::serve {

// Watches folder trees through inotify, where one watch covers one folder and not those below it,
// so a tree is walked and each watch descriptor is mapped to its folder. An event carries a
// descriptor and a name, which the map turns back into a path. Watcher boils the events down to
// whether anything counts, while TreeChanges gathers URL paths until take() hands them over. Both
// read from a non-blocking descriptor, which ready() gives out to be waited on.
struct Watcher::State {
  UniqueFd fd;
  std::string root;
  std::string excluded;
  std::unordered_map<int, std::string> folders;  // watch descriptor -> folder

  void add_tree(const std::string& folder);
  [[nodiscard]] bool is_excluded(const std::string& path) const;
};

struct TreeChanges::State {
  UniqueFd fd;
  std::string root;
  std::unordered_map<int, std::string> folders;  // watch descriptor -> URL path, "/" or "/f/"
  // URL paths gathered over several reads until take() empties the set; a path touched twice
  // stands here once.
  std::set<std::string> touched;
  bool lost = false;

  void add_tree(const std::string& url);
};

namespace {

// Whether `path` is a folder itself, not a link to one: a link to a folder may lead out of
// the tree or back up, and is not followed.
bool is_own_folder(const std::string& path) {
  if (is_link(path)) return false;
  const std::optional<FileStatus> status = status_of(path);
  return status && status->folder;
}

// Without IN_MODIFY, a file being written counts once, when it is closed. IN_ONLYDIR makes the
// watch fail should the path have stopped being a folder since it was looked at.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

// Hands each event pending on `fd` to `take`, until none is left.
template <typename Take>
void read_events_of(int fd, Take&& take) {
  alignas(inotify_event) std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    // The descriptor does not block, so an empty queue gives -1 here and ends the loop instead of
    // waiting.
    if (got <= 0) return;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // The length covers the NULs that pad the name: a 16-byte header with len 16 moves on by 32.
      at += sizeof(inotify_event) + event->len;
      take(*event);
    }
  }
}

}  // namespace

std::variant<Watcher, std::string> Watcher::open(const std::string& root,
                                                 const std::string& excluded) {
  UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return std::string(std::strerror(errno));
  auto state = std::make_unique<State>(State{std::move(fd), root, excluded, {}});
  state->add_tree(root);
  // Only a tree without a single watch is a failure; a deeper folder that cannot be watched is
  // passed over.
  if (state->folders.empty()) return std::string(std::strerror(errno));
  return Watcher(std::move(state));
}

Watcher::Watcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
Watcher::Watcher(Watcher&& other) noexcept = default;
Watcher::~Watcher() = default;

Waitable Watcher::ready() const {
  return state_->fd.get();
}

std::size_t Watcher::watched_folders() const {
  return state_->folders.size();
}

bool Watcher::State::is_excluded(const std::string& path) const {
  if (path == excluded) return true;
  // The same folder reached by another name.
  const std::optional<FileIdentity> folder = identify(path);
  // Without the first test, two paths that cannot be identified would compare equal.
  return folder && folder == identify(excluded);
}

void Watcher::State::add_tree(const std::string& folder) {
  if (is_excluded(folder)) return;
  // The watch comes before the listing, so that a folder created in between is found by one or the
  // other.
  const int wd = inotify_add_watch(fd.get(), folder.c_str(), kMask);
  if (wd < 0) return;
  // A folder already watched gives back the same descriptor, so walking again replaces its path,
  // as after a rename within the tree, and adds no second entry.
  folders[wd] = folder;
  for (const std::string& name : folder_names(folder).value_or(std::vector<std::string>{})) {
    const std::string path = path_in(folder, name);
    if (!is_ignored_name(name) && is_own_folder(path)) add_tree(path);
  }
}

bool Watcher::read_changes() {
  State& state = *state_;
  bool change = false;
  read_events_of(state.fd.get(), [&](const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      // Events were lost: watch whatever folders appeared, and build.
      state.add_tree(state.root);
      change = true;
      return;
    }
    // The system has dropped this watch, as it does when the folder is deleted; the descriptor
    // means nothing from here on.
    if ((event.mask & IN_IGNORED) != 0) {
      state.folders.erase(event.wd);
      return;
    }
    const auto folder = state.folders.find(event.wd);
    if (folder == state.folders.end() || event.len == 0) return;
    const std::string_view name(static_cast<const char*>(event.name));
    if (is_ignored_name(name)) return;
    const std::string path = folder->second + "/" + std::string(name);
    if (state.is_excluded(path)) return;
    if ((event.mask & IN_CREATE) != 0) {
      struct stat status {};
      // A link is looked at itself, not its target: it is neither folder nor regular file, and
      // counts at once, since no write and close will follow.
      const bool exists = lstat(path.c_str(), &status) == 0;
      if (exists && S_ISDIR(status.st_mode)) {
        state.add_tree(path);
      } else if (exists && S_ISREG(status.st_mode)) {
        return;  // a new file counts once it is written and closed
      }
    } else if ((event.mask & IN_MOVED_TO) != 0 && (event.mask & IN_ISDIR) != 0) {
      // A folder moved in brings one event for itself and none for what it holds, so its inner
      // folders have to be walked.
      state.add_tree(path);
    }
    change = true;
  });
  return change;
}

namespace {

constexpr std::uint32_t kServedMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                      IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

std::variant<TreeChanges, std::string> TreeChanges::open(const std::string& root) {
  UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return std::string(std::strerror(errno));
  auto state = std::make_unique<State>(State{std::move(fd), root, {}, {}, false});
  state->add_tree("/");
  if (state->folders.empty()) return std::string(std::strerror(errno));
  return TreeChanges(std::move(state));
}

TreeChanges::TreeChanges(std::unique_ptr<State> state) : state_(std::move(state)) {}
TreeChanges::TreeChanges(TreeChanges&& other) noexcept = default;
TreeChanges::~TreeChanges() = default;

Waitable TreeChanges::ready() const {
  return state_->fd.get();
}

// `url` must end in "/", since names are appended to it directly: "/f/" and "g" give "/f/g", which
// is walked as "/f/g/".
void TreeChanges::State::add_tree(const std::string& url) {
  const std::string folder = root + url;
  const int wd = inotify_add_watch(fd.get(), folder.c_str(), kServedMask);
  if (wd < 0) return;
  folders[wd] = url;
  for (const std::string& name : folder_names(folder).value_or(std::vector<std::string>{})) {
    const std::string inner = url + name;
    if (is_own_folder(root + inner)) add_tree(inner + "/");
  }
}

void TreeChanges::read_events() {
  State& state = *state_;
  read_events_of(state.fd.get(), [&](const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      state.lost = true;
      return;
    }
    const auto folder = state.folders.find(event.wd);
    if (folder == state.folders.end()) return;
    // These concern the watched folder itself. For an inner folder the parent's watch reports the
    // name, so nothing is added to `touched` here.
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
      // The served folder itself went: nothing below it can be trusted.
      if (folder->second == "/") state.lost = true;
      // A moved folder keeps its watch, and a deleted one still gets this last event, so the entry
      // stays until then.
      if ((event.mask & IN_IGNORED) != 0) state.folders.erase(folder);
      return;
    }
    if (event.len == 0) return;
    const std::string_view name(static_cast<const char*>(event.name));
    if (is_temporary_page(name)) return;
    const std::string url = folder->second + std::string(name);
    state.touched.insert(url);
    if ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      state.add_tree(url + "/");
    }
  });
}

std::optional<std::set<std::string>> TreeChanges::take() {
  read_events();
  State& state = *state_;
  std::set<std::string> touched = std::exchange(state.touched, {});
  // With no folder watched, as when the root could not be watched again, each call starts over and
  // answers nullopt until the root is back.
  if (!state.lost && !state.folders.empty()) return touched;
  state.lost = false;
  // The removals queue IN_IGNORED events of their own; the map is cleared next, so read_events
  // finds no folder for them and skips them.
  for (const auto& [wd, url] : state.folders) inotify_rm_watch(state.fd.get(), wd);
  state.folders.clear();
  state.add_tree("/");
  return std::nullopt;
}

}  // namespace folixa::serve
