/*
 * Neither direction converts the encoding, so names that aren't valid UTF-8 survive.
 */
#include "textio/paths.h"

namespace folixa {

std::filesystem::path path_from(std::string_view path) {
  return std::string(path);
}

std::string text_of(const std::filesystem::path& path) {
  return path.generic_string();
}

}  // namespace folixa
