#include "lsp/workspace.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "lsp/glob.h"
#include "macros/loader.h"
#include "textio/files.h"
#include "textio/paths.h"

namespace folixa::lsp {

namespace fs = std::filesystem;

namespace {

// Whether `folder` holds `path` (or is it).
bool holds(const std::string& folder, const std::string& path) {
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

std::string parent_of(const std::string& path) {
  return text_of(path_from(path).parent_path());
}

// `path` without the slashes it ends in, unless it is a root ("/", "C:/").
std::string without_end_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/' && parent_of(path) != path) path.pop_back();
  return path;
}

// The index of the deepest of `folders` that holds `path`; folders.size() when none does.
std::size_t deepest_holding(const std::vector<std::string>& folders, const std::string& path) {
  std::size_t deepest = folders.size();
  for (std::size_t k = 0; k < folders.size(); ++k) {
    if (holds(folders[k], path) &&
        (deepest == folders.size() || folders[k].size() > folders[deepest].size())) {
      deepest = k;
    }
  }
  return deepest;
}

}  // namespace

std::string absolute_path(const std::string& path, const std::string& base) {
  fs::path result = path_from(path);
  if (result.is_relative()) result = path_from(base) / result;
  return text_of(result.lexically_normal());
}

std::string real_path(const std::string& path) {
  // realpath() alone, for a path that exists, costs a fraction of the system calls.
  if (std::optional<std::string> real = folixa::real_path(path)) return *std::move(real);
  std::error_code error;
  std::string real = text_of(fs::weakly_canonical(path_from(path), error));
  if (error) real = text_of(path_from(path).lexically_normal());
  return without_end_slashes(std::move(real));
}

std::string file_head(const std::string& path) {
  int error = 0;
  const std::unique_ptr<FileSource> file = open_for_inclusion(path, error);
  std::string head;
  if (!file || !read_prefix(*file, head, kHeaderLine.size() + 4)) return {};
  return head;
}

void Workspace::set_folders(std::vector<std::string> folders) {
  real_folders_.clear();
  for (std::string& folder : folders) {
    folder = without_end_slashes(text_of(path_from(folder).lexically_normal()));
    real_folders_.push_back(real_path(folder));
  }
  folders_ = std::move(folders);
}

Workspace::Place Workspace::place_of(const std::string& folder) const {
  // Below a workspace folder that holds it by name, with no link on the way down, a folder
  // lies where its name says: one look at each level instead of resolving the whole path.
  const std::size_t named = deepest_holding(folders_, folder);
  if (named != folders_.size()) {
    bool link = false;
    std::error_code error;
    for (std::string at = folder; at.size() > folders_[named].size() && !link; at = parent_of(at)) {
      link = fs::is_symlink(path_from(at), error);
    }
    if (!link) {
      std::string real = real_folders_[named];
      const std::string_view below = std::string_view(folder).substr(folders_[named].size());
      if (!below.empty()) {
        real += below.front() == '/' && real.back() == '/' ? below.substr(1) : below;
      }
      const std::size_t found = deepest_holding(real_folders_, real);
      return {std::move(real), found, false};
    }
  }
  std::string real = real_path(folder);
  const std::size_t found = deepest_holding(real_folders_, real);
  return {std::move(real), found, true};
}

std::string Workspace::folder_of(const std::string& path) const {
  // Told by where the file's folder really is: a name may seem to lie inside a folder that
  // holds it only through ".." or a link.
  const std::string parent = parent_of(path);
  const std::size_t found = place_of(parent).holder;
  return found != folders_.size() ? folders_[found] : parent;
}

std::string Workspace::macro_file_for(const std::string& path, const Exists& exists) const {
  std::string at = parent_of(path);
  if (at.empty()) return {};
  const Place place = place_of(at);
  const bool held = place.holder != folders_.size();
  const std::string folder = held ? folders_[place.holder] : at;
  if (!settings_.macro_file.empty()) return absolute_path(settings_.macro_file, folder);
  // Each folder on the way up is asked where it really is: the search never looks outside
  // the workspace folder, where anyone may have left a macros.txt.
  const std::string& top = held ? real_folders_[place.holder] : place.real;
  std::string real = place.real;
  while (holds(top, real)) {
    std::string candidate = absolute_path(std::string(kMacroFileName), at);
    if (exists(candidate)) return candidate;
    if (real == top || at == parent_of(at)) return {};
    // The folder above lies above this one, unless this one is a link.
    std::error_code error;
    const bool link = place.linked && fs::is_symlink(path_from(at), error);
    at = parent_of(at);
    real = link ? real_path(at) : parent_of(real);
  }
  return {};
}

bool Workspace::is_macro_file(const std::string& path, std::string_view text) const {
  if (starts_with_header(text)) return true;
  if (path.empty()) return false;
  if (!settings_.macro_file.empty()) {
    return absolute_path(settings_.macro_file, folder_of(path)) == path;
  }
  return path_from(path).filename() == kMacroFileName;
}

void visit_site_files(const std::string& folder,
                      const std::function<bool(const fs::path& file)>& visit) {
  const std::string real_folder = real_path(folder);
  std::error_code error;
  fs::recursive_directory_iterator walk(path_from(folder),
                                        fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    if (text_of(entry.path().filename()).starts_with('.')) {
      if (entry.is_directory(error)) walk.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(error)) continue;
    // A link to a file elsewhere is no file of the site.
    if (entry.is_symlink(error) && !holds(real_folder, real_path(text_of(entry.path())))) continue;
    if (!visit(entry.path())) return;
  }
}

std::vector<std::string> Workspace::pages_on_disk(std::size_t limit) const {
  std::vector<std::string> pages;
  for (const std::string& folder : folders_) {
    bool full = false;
    visit_site_files(folder, [&](const fs::path& file) {
      const std::string path = text_of(file.lexically_normal());
      const std::string relative = text_of(file.lexically_relative(path_from(folder)));
      const bool wanted =
          std::any_of(settings_.pages.begin(), settings_.pages.end(),
                      [&](const std::string& pattern) { return glob_matches(pattern, relative); });
      if (!wanted || is_macro_file(path, file_head(path))) return true;
      pages.push_back(path);
      full = pages.size() >= limit;
      return !full;
    });
    if (full) return pages;
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace folixa::lsp
