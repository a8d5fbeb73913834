/*
 * Converts between file: URIs and paths, byte by byte. Decoding checks the scheme and host, drops
 * any query or fragment, undoes the percent-encoding and normalises the result; each failed check
 * gives an empty string. Encoding does no checks and escapes whatever byte is not in the small set
 * kept as it is.
 */
#include "lsp/uri.h"

#include <array>
#include <filesystem>

#include "textio/paths.h"

namespace folixa::lsp {

namespace {

constexpr std::string_view kScheme = "file://";

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// A Windows path's drive, "C:" at the start of `path`.
bool starts_with_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

bool kept_in_path(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
         byte == '/';
}

}  // namespace

std::string path_of_uri(std::string_view uri) {
  if (uri.size() < kScheme.size()) return {};
  for (std::size_t k = 0; k < kScheme.size(); ++k) {
    const char lower =
        uri[k] >= 'A' && uri[k] <= 'Z' ? static_cast<char>(uri[k] - 'A' + 'a') : uri[k];
    if (lower != kScheme[k]) return {};
  }
  std::string_view rest = uri.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  rest.remove_prefix(slash);
  // Cut before decoding, so that an encoded "%3F" stays in the path as a question mark instead of
  // starting a query.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  path.reserve(rest.size());
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if (rest[k] != '%') {
      path.push_back(rest[k]);
      continue;
    }
    // Both digits must lie inside the text: "%4" at the end has k + 2 equal to the size and is
    // refused.
    if (k + 2 >= rest.size()) return {};
    const int high = hex_value(rest[k + 1]);
    const int low = hex_value(rest[k + 2]);
    if (high < 0 || low < 0) return {};
    const char byte = static_cast<char>(high * 16 + low);
    // A zero byte would end the path early wherever it is read as a C string.
    if (byte == '\0') return {};
    path.push_back(byte);
    // Steps over the digits, so decoding happens once: "%2541" gives "%41", not "A".
    k += 2;
  }
  // On Windows "file:///c%3A/sitio" is "C:/sitio", its drive spelt as the system spells it.
  if (kWindowsPaths && path.size() > 1 && starts_with_drive(std::string_view(path).substr(1))) {
    path.erase(0, 1);
    if (path[0] >= 'a' && path[0] <= 'z') path[0] = static_cast<char>(path[0] - 'a' + 'A');
  }
  // Without "." and ".." segments, as RFC 3986 normalises a path: "/sitio/../../etc/x"
  // names /etc/x, whatever folder its text starts with.
  return text_of(path_from(path).lexically_normal());
}

std::string uri_of_path(std::string_view path) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string uri(kScheme);
  // "C:/sitio" (or "C:\sitio") is "file:///C%3A/sitio".
  const bool drive = kWindowsPaths && starts_with_drive(path);
  if (drive) uri.push_back('/');
  for (char byte : path) {
    // Only after a drive is a backslash a separator; in other paths it is part of a name and
    // becomes "%5C".
    if (drive && byte == '\\') byte = '/';
    const auto value = static_cast<unsigned char>(byte);
    if (kept_in_path(value)) {
      uri.push_back(byte);
    } else {
      uri.push_back('%');
      // The unsigned value keeps both indexes within 0 to 15: byte 195 gives 12 and 3, written
      // "%C3".
      uri.push_back(kHex[value >> 4]);
      uri.push_back(kHex[value & 15]);
    }
  }
  return uri;
}

}  // namespace folixa::lsp
