#include "lsp/workspace.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "macros/loader.h"

namespace folixa::lsp {

namespace fs = std::filesystem;

namespace {

// Whether `folder` holds `path` (or is it).
bool holds(const std::string& folder, const std::string& path) {
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

std::string parent_of(const std::string& path) {
  return fs::path(path).parent_path().string();
}

}  // namespace

std::string absolute_path(const std::string& path, const std::string& base) {
  fs::path result(path);
  if (result.is_relative()) result = fs::path(base) / result;
  return result.lexically_normal().string();
}

std::string file_head(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeaderLine.size() + 4, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

void Workspace::set_folders(std::vector<std::string> folders) {
  for (std::string& folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  folders_ = std::move(folders);
}

std::string Workspace::folder_of(const std::string& path) const {
  const std::string* deepest = nullptr;
  for (const std::string& folder : folders_) {
    if (holds(folder, path) && (deepest == nullptr || folder.size() > deepest->size())) {
      deepest = &folder;
    }
  }
  return deepest != nullptr ? *deepest : parent_of(path);
}

std::string Workspace::macro_file_for(const std::string& path, const Exists& exists) const {
  const std::string folder = folder_of(path);
  if (!settings_.macro_file.empty()) return absolute_path(settings_.macro_file, folder);
  std::string at = parent_of(path);
  for (;;) {
    std::string candidate = absolute_path(std::string(kMacroFileName), at);
    if (exists(candidate)) return candidate;
    if (at == folder || !holds(folder, at) || at == "/" || at.empty()) return {};
    at = parent_of(at);
  }
}

bool Workspace::is_macro_file(const std::string& path, std::string_view text) const {
  if (starts_with_header(text)) return true;
  if (path.empty()) return false;
  if (!settings_.macro_file.empty()) {
    return absolute_path(settings_.macro_file, folder_of(path)) == path;
  }
  return fs::path(path).filename() == kMacroFileName;
}

void visit_site_files(const std::string& folder,
                      const std::function<bool(const fs::path& file)>& visit) {
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                        error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    if (entry.path().filename().string().starts_with('.')) {
      if (entry.is_directory(error)) walk.disable_recursion_pending();
      continue;
    }
    if (entry.is_regular_file(error) && !visit(entry.path())) return;
  }
}

std::vector<std::string> Workspace::pages_on_disk(std::size_t limit) const {
  std::vector<std::string> pages;
  for (const std::string& folder : folders_) {
    bool full = false;
    visit_site_files(folder, [&](const fs::path& file) {
      const std::string path = file.lexically_normal().string();
      const std::string relative = file.lexically_relative(folder).string();
      const bool wanted = std::any_of(settings_.pages.begin(), settings_.pages.end(),
                                      [&](const std::string& pattern) {
                                        return ::fnmatch(pattern.c_str(), relative.c_str(), 0) == 0;
                                      });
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
