// Changes of the files under a folder, told by inotify: every folder under it is watched,
// folders created later included, except one (the served folder) and hidden ones.
#pragma once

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
