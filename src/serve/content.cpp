#include "serve/content.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <iomanip>
#include <sstream>
#include <utility>

namespace folixa::serve {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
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
  while (end < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-' ||
          text[end] == '_' || text[end] == '.' || text[end] == ':')) {
    ++end;
  }
  return text.substr(start, end - start);
}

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

namespace {

// The format of an HTTP date (IMF-fixdate): "Sun, 06 Nov 1994 08:49:37 GMT".
constexpr const char* kHttpDate = "%a, %d %b %Y %H:%M:%S GMT";

}  // namespace

std::string http_date(std::time_t time) {
  // Worked out here: the C library's gmtime_r is POSIX's, not every system's.
  using namespace std::chrono;
  const sys_seconds instant{seconds{time}};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss clock{instant - day};
  std::tm parts{};
  parts.tm_year = static_cast<int>(date.year()) - 1900;
  parts.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  parts.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  parts.tm_hour = static_cast<int>(clock.hours().count());
  parts.tm_min = static_cast<int>(clock.minutes().count());
  parts.tm_sec = static_cast<int>(clock.seconds().count());
  std::array<char, 64> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), kHttpDate, &parts);
  return {text.data(), length};
}

std::optional<std::time_t> parse_http_date(const std::string& text) {
  std::tm parts{};
  std::istringstream in(text);
  in >> std::get_time(&parts, kHttpDate);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year{parts.tm_year + 1900},
                            month{static_cast<unsigned>(parts.tm_mon + 1)},
                            day{static_cast<unsigned>(parts.tm_mday)}};
  if (!date.ok()) return std::nullopt;
  const sys_seconds instant =
      sys_days{date} + hours{parts.tm_hour} + minutes{parts.tm_min} + seconds{parts.tm_sec};
  return static_cast<std::time_t>(instant.time_since_epoch().count());
}

bool etag_matches(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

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
