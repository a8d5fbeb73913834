/*
 * Turns the command line into either the options of a run or a text to print with its exit status.
 * The arguments are read once, left to right; the first mistake, `--help` or `--version` ends the
 * reading, so what follows it is not checked. The output folder may stand before or after the
 * options, so its absence is noticed only at the end.
 */
#include "serve/options.h"

#include <charconv>
#include <string_view>

#include "serve/messages.h"
#include "serve/system.h"

namespace folixa::serve {
namespace {

namespace text = serve_messages;

bool is_ip_address(const std::string& value) {
  return is_ipv4_address(value) || is_ipv6_address(value);
}

// The end check refuses trailing text such as "80a", the range check "70000"; an empty value or
// one too large for an int fails in from_chars itself.
std::optional<int> port_number(std::string_view value) {
  int port = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
  if (error != std::errc{} || end != value.data() + value.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

Answer mistake(std::string text) {
  return {std::move(text) + std::string(text::kUsage), 2, true};
}

}  // namespace

std::variant<Options, Answer> parse_options(const std::vector<std::string>& arguments,
                                            const std::string& version) {
  Options options;
  bool have_outdir = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // What follows belongs to the command, even "--help", and replaces the default one as a
      // whole.
      options.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             arguments.end());
      if (options.command.empty()) return mistake(std::string(text::kMissingCommand));
      break;
    }
    if (argument == "--help") return Answer{std::string(text::kHelp), 0, false};
    if (argument == "--version") return Answer{text::version(version), 0, false};
    // --name VALUE or --name=VALUE, as GNU programs take them.
    std::string name = argument;
    std::optional<std::string> value;
    if (const std::size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string::npos) {
      // Only the first '=' splits: "--editor=x?a={file}" keeps "x?a={file}" as its value.
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    if (name == "--port" || name == "--bind" || name == "--editor") {
      if (!value) {
        if (i + 1 == arguments.size()) return mistake(text::missing_value(name));
        // The next argument is taken even when it starts with a dash: "--port --help" is a bad
        // port, not a call for help.
        value = arguments[++i];
      }
      if (name == "--port") {
        const std::optional<int> port = port_number(*value);
        if (!port) return mistake(text::bad_port(*value));
        options.port = *port;
      } else if (name == "--bind") {
        if (!is_ip_address(*value)) return mistake(text::bad_address(*value));
        options.bind = *value;
      } else {
        if (value->find("{file}") == std::string::npos) return mistake(text::bad_editor(*value));
        options.editor = *value;
      }
      continue;
    }
    // A lone "-" passes as a folder name; "--help=x" ends here, since help is matched against the
    // whole argument.
    if (argument.size() > 1 && argument[0] == '-') return mistake(text::unknown_option(argument));
    if (have_outdir) return mistake(text::extra_argument(argument));
    options.outdir = argument;
    have_outdir = true;
  }
  if (!have_outdir || options.outdir.empty()) return mistake(std::string(text::kMissingOutput));
  return options;
}

std::string url_host(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace folixa::serve
