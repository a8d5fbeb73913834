/*
 * Reads the command line, answers the options that need no server, and otherwise runs the server
 * on the given streams and returns its status.
 */
#include "lsp/command.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "lsp/messages.h"
#include "lsp/server.h"
#include "textio/paths.h"

namespace folixa::lsp {

namespace {

constexpr int kBadCommandLine = 2;

int say(ByteSink& sink, std::string_view text, int status) {
  sink.write(text.data(), text.size());
  sink.close();
  return status;
}

}  // namespace

int run_folixa_lsp(const std::vector<std::string>& arguments, ByteSource& in, ByteSink& out,
                   ByteSink& errors, const Reloj& reloj) {
  // The first deciding argument wins: "--stdio --help" prints the help, "--other --help" returns
  // 2.
  for (const std::string& argument : arguments) {
    if (argument == "--help") return say(out, messages::kHelp, 0);
    if (argument == "--version") return say(out, messages::version(FOLIXA_VERSION), 0);
    // Editors' clients (vscode-languageclient among them) name the transport.
    if (argument == "--stdio") continue;
    return say(errors, messages::unknown_option(argument) + std::string(messages::kUsage),
               kBadCommandLine);
  }
  std::error_code error;
  ServerOptions options;
  // Given an error code, current_path returns an empty path on failure instead of throwing, so the
  // server still starts.
  options.working_folder = text_of(std::filesystem::current_path(error));
  return serve(in, out, errors, reloj, options);
}

}  // namespace folixa::lsp
