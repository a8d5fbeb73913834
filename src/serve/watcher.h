// Changes of the files under a folder, told by the system (inotify on Linux, on Windows
// ReadDirectoryChangesW): every folder under it is watched, folders created later included,
// except one (the served folder) and hidden ones.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "serve/system.h"

namespace folixa::serve {

// Names whose changes never call for a build: hidden entries (.git, folixa's temporary
// files, Emacs's locks), editors' swap and backup files (name~, .swp, #name#) and Vim's
// probe file 4913.
bool is_ignored_name(std::string_view name);

class Watcher {
 public:
  // Watches `root` and every folder under it but `excluded` (an absolute path); the reason
  // when the system cannot.
  static std::variant<Watcher, std::string> open(const std::string& root,
                                                 const std::string& excluded);
  Watcher(Watcher&& other) noexcept;
  Watcher& operator=(Watcher&&) = delete;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher();

  // Ready when changes are pending.
  [[nodiscard]] Waitable ready() const;
  // Reads the pending changes; true when one of them calls for a build.
  bool read_changes();
  // How many folders are watched: a removed folder's watch is forgotten (on Windows the tree
  // is one watch).
  [[nodiscard]] std::size_t watched_folders() const;

 private:
  struct State;  // what the system watches, and for whom
  explicit Watcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The paths under the served folder that anything wrote, moved or removed, told by the system
// as they happen, so that after a build only those are looked at again rather than every
// file of a large site.
class TreeChanges {
 public:
  // Watches every folder under `root`; the reason when the system cannot.
  static std::variant<TreeChanges, std::string> open(const std::string& root);
  TreeChanges(TreeChanges&& other) noexcept;
  TreeChanges& operator=(TreeChanges&&) = delete;
  TreeChanges(const TreeChanges&) = delete;
  TreeChanges& operator=(const TreeChanges&) = delete;
  ~TreeChanges();

  [[nodiscard]] Waitable ready() const;
  // Reads the pending events.
  void read_events();
  // The URL paths ("/a.html", "/fotos") touched since the last call; nothing when they are
  // not known (events were lost, or the folder itself was removed or moved) and the whole
  // folder must be looked at. The folder is watched again after that.
  std::optional<std::set<std::string>> take();

 private:
  struct State;
  explicit TreeChanges(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace folixa::serve
