// Bytes from the files made fit for a UTF-8 terminal or editor: valid UTF-8 passes, control
// bytes become \xNN, and any other byte from 0x80 up is taken as Latin-1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folixa::check {

std::string printable(std::string_view bytes);

// How much of an invocation or a name a message quotes.
inline constexpr std::size_t kQuoted = 40;
// The printable form of at most kQuoted bytes of `bytes`, "..." after it when cut.
std::string quoted(std::string_view bytes);

// Appends the printable form of the first character of `bytes` to `out`; returns how many
// bytes it took and, in `columns`, how wide it shows.
std::size_t append_printable(std::string_view bytes, std::string& out, std::size_t& columns);

// How many bytes at the start of `bytes` are printable ASCII, each shown as it is, one
// column wide.
std::size_t plain_run(std::string_view bytes);

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0.
std::size_t utf8_sequence(std::string_view bytes);

// Steps back from `at` to the start of the UTF-8 character it falls in.
std::size_t character_start(std::string_view line, std::size_t at);

}  // namespace folixa::check
