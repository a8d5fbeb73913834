// What the server writes about a file: its type, its validators, the reload script put into
// a page.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace folixa::serve {

// The script tag that every HTML response carries, and where the script itself is served.
inline constexpr std::string_view kClientPath = "/__folixa/client.js";
inline constexpr std::string_view kEventsPath = "/__folixa/events";
inline constexpr std::string_view kClientTag = "<script src=\"/__folixa/client.js\"></script>";

// The Content-Type for a file by its extension; for a page, `head` (its first bytes) tells
// the charset it declares.
std::string content_type(std::string_view path, std::string_view head = {});
bool is_page(std::string_view path);

// The page with the script tag before its last </body> (any case), or at its end.
std::string inject_client(std::string_view page);

// An HTTP date (RFC 9110 IMF-fixdate) and back.
std::string http_date(std::time_t time);
std::optional<std::time_t> parse_http_date(const std::string& text);
// Whether an If-None-Match header's list holds `etag` (or is *).
bool etag_matches(std::string_view header, std::string_view etag);

// Text made safe inside HTML elements and attribute values.
std::string html_escape(std::string_view text);

}  // namespace folixa::serve
