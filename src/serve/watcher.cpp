#include "serve/watcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "textio/destination.h"

namespace folixa::serve {
namespace {

constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

// Hands each event pending on `fd` to `take`, until none is left.
template <typename Take>
void read_events_of(int fd, Take&& take) {
  alignas(inotify_event) std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) return;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      at += sizeof(inotify_event) + event->len;
      take(*event);
    }
  }
}

}  // namespace

bool is_ignored_name(std::string_view name) {
  if (name.empty() || name.starts_with('.')) return true;
  if (name.ends_with('~') || name == "4913") return true;
  if (name.starts_with('#') && name.ends_with('#')) return true;
  constexpr std::array<std::string_view, 7> kSuffixes{
      ".swp", ".swo", ".swx", ".bak", ".kate-swp", "___jb_tmp___", "___jb_old___"};
  return std::any_of(kSuffixes.begin(), kSuffixes.end(),
                     [name](std::string_view suffix) { return name.ends_with(suffix); });
}

std::variant<Watcher, std::string> Watcher::open(const std::string& root,
                                                 const std::string& excluded) {
  UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return std::string(std::strerror(errno));
  Watcher watcher(std::move(fd), root, excluded);
  watcher.add_tree(root);
  if (watcher.folders_.empty()) return std::string(std::strerror(errno));
  return watcher;
}

Watcher::Watcher(UniqueFd fd, std::string root, std::string excluded)
    : fd_(std::move(fd)), root_(std::move(root)), excluded_(std::move(excluded)) {}

bool Watcher::is_excluded(const std::string& path) const {
  if (path == excluded_) return true;
  // The same folder reached by another name.
  const std::optional<FileIdentity> folder = identify(path);
  return folder && folder == identify(excluded_);
}

void Watcher::add_tree(const std::string& folder) {
  if (is_excluded(folder)) return;
  const int wd = inotify_add_watch(fd_.get(), folder.c_str(), kMask);
  if (wd < 0) return;
  folders_[wd] = folder;
  const UniqueDir entries(opendir(folder.c_str()));
  if (!entries) return;
  while (const dirent* entry = readdir(entries.get())) {
    const std::string_view name = entry->d_name;
    if (is_ignored_name(name)) continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat status {};
    // Links are not followed: a link to a folder may lead out of the tree or back up.
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) add_tree(path);
  }
}

bool Watcher::read_changes() {
  bool change = false;
  read_events_of(fd_.get(), [&](const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      // Events were lost: watch whatever folders appeared, and build.
      add_tree(root_);
      change = true;
      return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
      folders_.erase(event.wd);
      return;
    }
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end() || event.len == 0) return;
    const std::string_view name(static_cast<const char*>(event.name));
    if (is_ignored_name(name)) return;
    const std::string path = folder->second + "/" + std::string(name);
    if (is_excluded(path)) return;
    if ((event.mask & IN_CREATE) != 0) {
      struct stat status {};
      const bool exists = lstat(path.c_str(), &status) == 0;
      if (exists && S_ISDIR(status.st_mode)) {
        add_tree(path);
      } else if (exists && S_ISREG(status.st_mode)) {
        return;  // a new file counts once it is written and closed
      }
    } else if ((event.mask & IN_MOVED_TO) != 0 && (event.mask & IN_ISDIR) != 0) {
      add_tree(path);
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
  TreeChanges changes(std::move(fd), root);
  changes.add_tree("/");
  if (changes.folders_.empty()) return std::string(std::strerror(errno));
  return changes;
}

TreeChanges::TreeChanges(UniqueFd fd, std::string root)
    : fd_(std::move(fd)), root_(std::move(root)) {}

void TreeChanges::add_tree(const std::string& url) {
  const std::string folder = root_ + url;
  const int wd = inotify_add_watch(fd_.get(), folder.c_str(), kServedMask);
  if (wd < 0) return;
  folders_[wd] = url;
  const UniqueDir entries(opendir(folder.c_str()));
  if (!entries) return;
  while (const dirent* entry = readdir(entries.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    const std::string inner = url + std::string(name);
    if (lstat((root_ + inner).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      add_tree(inner + "/");
    }
  }
}

void TreeChanges::read_events() {
  read_events_of(fd_.get(), [&](const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      lost_ = true;
      return;
    }
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return;
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
      // The served folder itself went: nothing below it can be trusted.
      if (folder->second == "/") lost_ = true;
      if ((event.mask & IN_IGNORED) != 0) folders_.erase(folder);
      return;
    }
    if (event.len == 0) return;
    const std::string_view name(static_cast<const char*>(event.name));
    if (is_temporary_page(name)) return;
    const std::string url = folder->second + std::string(name);
    touched_.insert(url);
    if ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      add_tree(url + "/");
    }
  });
}

std::optional<std::set<std::string>> TreeChanges::take() {
  read_events();
  std::set<std::string> touched = std::exchange(touched_, {});
  if (!lost_ && !folders_.empty()) return touched;
  lost_ = false;
  for (const auto& [wd, url] : folders_) inotify_rm_watch(fd_.get(), wd);
  folders_.clear();
  add_tree("/");
  return std::nullopt;
}

}  // namespace folixa::serve
