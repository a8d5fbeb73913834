// Changes of the files under a folder, told by inotify: every folder under it is watched,
// folders created later included, except one (the served folder) and hidden ones.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "textio/files.h"

namespace folixa::serve {

// Names whose changes never call for a build: hidden entries (.git, folixa's temporary
// files, Emacs's locks), editors' swap and backup files (name~, .swp, #name#) and Vim's
// probe file 4913.
bool is_ignored_name(std::string_view name);

class Watcher {
 public:
  // Watches `root` and every folder under it but `excluded` (an absolute path); the reason
  // when inotify cannot.
  static std::variant<Watcher, std::string> open(const std::string& root,
                                                 const std::string& excluded);

  // Ready to read when changes are pending.
  [[nodiscard]] int fd() const { return fd_.get(); }
  // Reads the pending changes; true when one of them calls for a build.
  bool read_changes();
  // How many folders are watched: a removed folder's watch is forgotten.
  [[nodiscard]] std::size_t watched_folders() const { return folders_.size(); }

 private:
  Watcher(UniqueFd fd, std::string root, std::string excluded);
  void add_tree(const std::string& folder);
  [[nodiscard]] bool is_excluded(const std::string& path) const;

  UniqueFd fd_;
  std::string root_;
  std::string excluded_;
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder
};

}  // namespace folixa::serve

namespace folixa::serve {

// The paths under the served folder that anything wrote, moved or removed, told by inotify
// as they happen, so that after a build only those are looked at again rather than every
// file of a large site.
class TreeChanges {
 public:
  // Watches every folder under `root`; the reason when inotify cannot.
  static std::variant<TreeChanges, std::string> open(const std::string& root);

  [[nodiscard]] int fd() const { return fd_.get(); }
  // Reads the pending events.
  void read_events();
  // The URL paths ("/a.html", "/fotos") touched since the last call; nothing when they are
  // not known (events were lost, or the folder itself was removed or moved) and the whole
  // folder must be looked at. The folder is watched again after that.
  std::optional<std::set<std::string>> take();

 private:
  TreeChanges(UniqueFd fd, std::string root);
  void add_tree(const std::string& url);

  UniqueFd fd_;
  std::string root_;
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> URL path, "/" or "/f/"
  std::set<std::string> touched_;
  bool lost_ = false;
};

}  // namespace folixa::serve
