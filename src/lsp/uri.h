// file: URIs, as editors send them (RFC 3986, percent-encoded UTF-8), and the paths they name.
#pragma once

#include <string>
#include <string_view>

namespace folixa::lsp {

// The absolute path a file: URI names, or empty when it is no file: URI (untitled:, a
// remote scheme, a host other than the local one) or its encoding is broken.
std::string path_of_uri(std::string_view uri);

// The file: URI of an absolute path, percent-encoding what RFC 3986 does not allow in a
// path, as VS Code and Neovim write them.
std::string uri_of_path(std::string_view path);

}  // namespace folixa::lsp
