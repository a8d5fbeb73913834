// From a request's target to a file of the served folder. The target is decoded exactly
// once and refused when what it names could lie outside the folder: a NUL or other control
// byte, a backslash, a `..` segment (written plainly or encoded), a malformed escape; the
// file it names is then resolved with every link followed and must still lie inside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace folixa::serve {

// The target's path (query and fragment cut off) with its %XX escapes decoded once and
// slashes in a row made one, so that it always starts with exactly one slash; or nothing
// when it is refused.
std::optional<std::string> decode_target(std::string_view target);

struct Resolved {
  enum class Kind { kFile, kFolder, kNotFound, kRefused };
  Kind kind = Kind::kNotFound;
  std::string file;  // the real path, for a file or a folder
};

// Where the decoded path `path` (from decode_target) leads under the folder whose real path
// is `root`: a regular file or a folder inside it, nothing there, or refused (outside the
// folder through a link, or neither a regular file nor a folder).
Resolved resolve(const std::string& root, std::string_view path);

// The path with every link followed and no "." or ".." left, if it exists.
std::optional<std::string> real_path(const std::string& path);

// A decoded path written back for a URL: every byte but unreserved ones and `/` escaped.
std::string encode_path(std::string_view path);

}  // namespace folixa::serve
