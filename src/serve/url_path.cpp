/*
 * Leads from a request's target to a real path under the root in two steps, either of which can
 * refuse it. decode_target works on the text alone; resolve appends its result to the root, has
 * the system follow the links and compares where that ends with the root. encode_path goes the
 * other way, from a decoded path to URL text.
 */
#include "serve/url_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace folixa::serve {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool has_dot_dot_segment(std::string_view path) {
  std::size_t start = 0;
  // The bound is inclusive so that the last segment is examined too, even an empty one after a
  // final slash. Whole segments are compared: "/a/.." matches, "/a..b" does not.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> real_path(const std::string& path) {
  struct FreeDeleter {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): realpath allocates with malloc
    void operator()(char* p) const { std::free(p); }
  };
  const std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> decode_target(std::string_view target) {
  const std::size_t end = target.find_first_of("?#");
  if (end != std::string_view::npos) target = target.substr(0, end);
  if (!target.starts_with('/')) return std::nullopt;
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      // Both digits must lie within the target: "/%4" is refused, while "%2e" gives 2 * 16 + 14 =
      // 46, a dot.
      const int high = i + 2 < target.size() ? hex_value(target[i + 1]) : -1;
      const int low = high >= 0 ? hex_value(target[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return std::nullopt;
    // Slashes in a row are one: "//fotos" names the folder "/fotos", never a host.
    if (c == '/' && path.ends_with('/')) continue;
    path += c;
  }
  // Checked after decoding, so that "%2e%2e" is caught like a plain "..".
  if (has_dot_dot_segment(path)) return std::nullopt;
  return path;
}

Resolved resolve(const std::string& root, std::string_view path) {
  const std::optional<std::string> real = real_path(root + std::string(path));
  if (!real) return {};
  // The slash test keeps a sibling out: with root "/srv/site", "/srv/site2/a" shares the prefix
  // but has '2' where the slash must be. Root "/" needs its own case, as its slash is already part
  // of the prefix.
  const bool inside =
      *real == root || (real->starts_with(root) && (*real)[root.size()] == '/') || root == "/";
  if (!inside) return {Resolved::Kind::kRefused, {}};
  struct stat status {};
  if (stat(real->c_str(), &status) != 0) return {};
  if (S_ISDIR(status.st_mode)) return {Resolved::Kind::kFolder, *real};
  if (S_ISREG(status.st_mode)) return {Resolved::Kind::kFile, *real};
  return {Resolved::Kind::kRefused, {}};
}

std::string encode_path(std::string_view path) {
  std::string encoded;
  for (const char c : path) {
    // Unsigned, so that the shift below yields an index from 0 to 15: byte 0xC3 becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '/';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += "0123456789ABCDEF"[byte >> 4];
      encoded += "0123456789ABCDEF"[byte & 0xF];
    }
  }
  return encoded;
}

}  // namespace folixa::serve
