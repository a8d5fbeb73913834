// Shared by the fuzz targets that run on files: one input is split into a macro file, a
// page and a file to include, at the first two "\n====\n" separators, and they are written
// into a folder of this process's own, removed when it ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace folixa::fuzz {

struct SiteFiles {
  std::string_view macros;
  std::string_view page;
  std::string_view included;
};

inline SiteFiles split_site(std::string_view input) {
  constexpr std::string_view kSeparator = "\n====\n";
  SiteFiles files{input, {}, {}};
  const std::size_t first = input.find(kSeparator);
  if (first == std::string_view::npos) return files;
  files.macros = input.substr(0, first);
  files.page = input.substr(first + kSeparator.size());
  const std::size_t second = files.page.find(kSeparator);
  if (second != std::string_view::npos) {
    files.included = files.page.substr(second + kSeparator.size());
    files.page = files.page.substr(0, second);
  }
  return files;
}

inline void write_file(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The private folder, removed when the process ends.
inline std::filesystem::path& private_folder() {
  static std::filesystem::path folder;
  return folder;
}

inline void remove_private_folder() {
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(private_folder(), ignored);
}

// Relative names in the documents resolve inside a folder of this process's own.
inline void enter_private_folder() {
  if (!private_folder().empty()) return;
  std::random_device random;
  std::error_code error;
  for (int attempt = 0; attempt < 100 && private_folder().empty(); ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("folixa-fuzz-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, error)) private_folder() = candidate;
  }
  if (private_folder().empty()) std::abort();
  std::filesystem::current_path(private_folder(), error);
  if (error) std::abort();
  std::atexit(remove_private_folder);
}

// Writes the three files of `input` into the private folder, entered first.
inline SiteFiles write_site(std::string_view input) {
  enter_private_folder();
  const SiteFiles files = split_site(input);
  write_file("macros.txt", files.macros);
  write_file("page.txt", files.page);
  write_file("inc.txt", files.included);
  return files;
}

}  // namespace folixa::fuzz
