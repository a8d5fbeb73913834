// Paths between the UTF-8 strings that the programs keep and std::filesystem, which on Windows
// would read a std::string in another code page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace folixa {

// Whether paths are Windows's: drive letters ("C:/sitio"), "\" as well as "/" between names.
#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

// `path` as std::filesystem takes it: its bytes on POSIX systems; on Windows read as UTF-8, or
// in code page 437 when it is not UTF-8, as files are opened.
std::filesystem::path path_from(std::string_view path);
// A path as the programs keep it: UTF-8 on Windows, with "/" between its names.
std::string text_of(const std::filesystem::path& path);

}  // namespace folixa
