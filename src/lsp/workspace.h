// The site the editor works on: its folders, the settings, which macro file each page uses
// and which files are pages.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace folixa::lsp {

// The name of the macro file a page uses when no setting names one.
inline constexpr std::string_view kMacroFileName = "macros.txt";

struct Settings {
  // folixa.macroFile: a path relative to the workspace folder (or absolute); empty for the
  // nearest macros.txt.
  std::string macro_file;
  // folixa.pages: the files of the workspace that are pages, as fnmatch(3) patterns on the
  // path relative to the workspace folder ("*" also matches "/").
  std::vector<std::string> pages{"*.txt"};
};

class Workspace {
 public:
  // Tells whether a file exists, on disk or open in the editor.
  using Exists = std::function<bool(const std::string& path)>;

  void set_folders(std::vector<std::string> folders);
  void set_settings(Settings settings) { settings_ = std::move(settings); }
  [[nodiscard]] const Settings& settings() const { return settings_; }
  [[nodiscard]] const std::vector<std::string>& folders() const { return folders_; }

  // The workspace folder that holds `path`, links resolved: the deepest of them, or the
  // file's own folder when none does. Included files are found relative to it, as folixa
  // runs there.
  [[nodiscard]] std::string folder_of(const std::string& path) const;

  // The macro file that the page at `path` uses: the setting, else the macros.txt of the
  // page's folder or the nearest folder above it that really lies inside its workspace
  // folder. Empty when there is none.
  [[nodiscard]] std::string macro_file_for(const std::string& path, const Exists& exists) const;

  // Whether the document at `path` holding `text` is a macro file: its first line is the
  // header, or it is the file that the pages beside it would use.
  [[nodiscard]] bool is_macro_file(const std::string& path, std::string_view text) const;

  // The pages of every workspace folder on disk, by the setting folixa.pages, macro files
  // left out; at most `limit` of them.
  [[nodiscard]] std::vector<std::string> pages_on_disk(std::size_t limit) const;

 private:
  // Where a folder really is, and which workspace folder holds it (folders_.size() for
  // none); `linked` when a link may lie on the way up from it, so that each level up must
  // be asked where it really is.
  struct Place {
    std::string real;
    std::size_t holder = 0;
    bool linked = false;
  };
  [[nodiscard]] Place place_of(const std::string& folder) const;

  std::vector<std::string> folders_;
  std::vector<std::string> real_folders_;  // each of folders_ with its links resolved
  Settings settings_;
};

// Hands `visit` every regular file under `folder`, hidden files and folders (".git" and
// the like, never a site's own) and links to files outside it left out, until it returns
// false.
void visit_site_files(const std::string& folder,
                      const std::function<bool(const std::filesystem::path& file)>& visit);

// The first bytes of a file on disk, enough for its header; empty when it cannot be read
// or is no regular file.
std::string file_head(const std::string& path);

// A path made absolute and lexically normal against `base`.
std::string absolute_path(const std::string& path, const std::string& base);
// An absolute path with its links resolved as far as it exists, and lexically normal past
// that: what a test of which folder holds a file compares.
std::string real_path(const std::string& path);

}  // namespace folixa::lsp
