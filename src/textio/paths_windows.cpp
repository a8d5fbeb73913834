// Paths between the programs' UTF-8 and std::filesystem, in a file of their own: a
// program that uses neither does not carry std::filesystem.
#include "textio/paths.h"
#include "textio/windows_text.h"

namespace folixa {

std::filesystem::path path_from(std::string_view path) {
  return windows::wide(path);
}

std::string text_of(const std::filesystem::path& path) {
  return windows::utf8(path.generic_wstring());
}

}  // namespace folixa
