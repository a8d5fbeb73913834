/*
 * Works out what a response says about a file from its path and first bytes, and prepares text for
 * HTML. The extension picks the media type; only for a page is a declared charset looked for
 * before UTF-8 is taken. Dates and entity tags are handled here too, for conditional requests.
 * Nothing is kept between calls, so they need no order.
 */
#include "serve/content.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace folixa::serve {
namespace {

// The cast matters because std::tolower is undefined for negative values other than EOF, which
// bytes above 127 can be as plain char. Each byte gives one byte, so offsets found in the result
// also hold in the original.
std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: v1.2/readme has its dot at 2 and its slash at
  // 4, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return lower(path.substr(dot + 1));
}

// The charset a page declares in its first bytes (<meta charset=...> or the http-equiv
// form), as browsers look for it.
std::string declared_charset(std::string_view head) {
  const std::string text = lower(head.substr(0, 1024));
  const std::size_t at = text.find("charset=");
  if (at == std::string::npos || text.rfind("<meta", at) == std::string::npos) return {};
  std::size_t start = at + 8;
  while (start < text.size() && (text[start] == '"' || text[start] == '\'')) ++start;
  std::size_t end = start;
  // Stopping at any other character keeps quotes, semicolons and line breaks out of the header
  // value: charset="ISO-8859-1" gives iso-8859-1.
  while (end < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-' ||
          text[end] == '_' || text[end] == '.' || text[end] == ':')) {
    ++end;
  }
  return text.substr(start, end - start);
}

// Names are lower case to match what extension_of returns. The count must equal the entries: a
// spare one would have an empty name and match a path without an extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"html", "text/html"},        {"htm", "text/html"},       {"css", "text/css"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"}, {"json", "application/json"},
    {"svg", "image/svg+xml"},     {"xml", "application/xml"}, {"txt", "text/plain"},
    {"png", "image/png"},         {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"webp", "image/webp"},     {"avif", "image/avif"},
    {"ico", "image/x-icon"},      {"woff", "font/woff"},      {"woff2", "font/woff2"},
    {"pdf", "application/pdf"},   {"mp4", "video/mp4"},       {"map", "application/json"},
    {"wasm", "application/wasm"},
}};

bool is_text(std::string_view type) {
  return type.starts_with("text/") || type == "application/json" || type == "image/svg+xml" ||
         type == "application/xml";
}

}  // namespace

bool is_page(std::string_view path) {
  const std::string extension = extension_of(path);
  return extension == "html" || extension == "htm";
}

std::string content_type(std::string_view path, std::string_view head) {
  const std::string extension = extension_of(path);
  std::string_view type = "application/octet-stream";
  for (const auto& [name, mime] : kTypes) {
    if (name == extension) type = mime;
  }
  if (!is_text(type)) return std::string(type);
  std::string charset = is_page(path) ? declared_charset(head) : std::string();
  if (charset.empty()) charset = "utf-8";
  return std::string(type) + "; charset=" + charset;
}

std::string inject_client(std::string_view page) {
  const std::string text = lower(page);
  // The last match is taken because a script earlier in the page may hold the same text in a
  // string.
  const std::size_t at = text.rfind("</body");
  std::string result;
  result.reserve(page.size() + kClientTag.size());
  if (at == std::string::npos) {
    result.append(page);
    result.append(kClientTag);
  } else {
    result.append(page.substr(0, at));
    result.append(kClientTag);
    result.append(page.substr(at));
  }
  return result;
}

std::string http_date(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  std::array<char, 64> text{};
  const std::size_t length =
      std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return {text.data(), length};
}

std::optional<std::time_t> parse_http_date(const std::string& text) {
  std::tm parts{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm reads the fields as UTC, where mktime would apply the local zone.
  return timegm(&parts);
}

bool etag_matches(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Only the header's side loses its weak prefix, so `etag` must come with its quotes and
    // without W/.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
    // npos + 1 wraps to 0, so without this stop the last item would be read for ever.
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

// A single pass over the source, so the ampersands it inserts are not escaped again.
std::string html_escape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace folixa::serve
