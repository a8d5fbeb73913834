/*
 * Decides whether a Host header names this server: host_allowed() splits off and compares the
 * port, then tries the name against the loopback names, the bound address and, when bound to every
 * interface, IP literals.
 */
#include "serve/host_check.h"

#include <algorithm>
#include <cctype>

#include "serve/options.h"
#include "serve/system.h"

namespace folixa::serve {
namespace {

// The four-iterator equal() compares lengths too, so a mere prefix does not match.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool is_ip_literal(std::string_view name) {
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    return is_ipv6_address(std::string(name.substr(1, name.size() - 2)));
  }
  return is_ipv4_address(std::string(name));
}

}  // namespace

bool host_allowed(std::string_view host, const std::string& bind, int port) {
  // The name, and the port after it: "name:port", "[v6]:port", or either alone.
  std::string_view name = host;
  // The last colon starts a port only when it follows any bracket: in "[::1]:8000" it does, in
  // "[::1]" it is part of the address.
  const std::size_t bracket = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    name = host.substr(0, colon);
    if (host.substr(colon + 1) != std::to_string(port)) return false;
  }
  if (name.empty()) return false;
  for (const std::string_view allowed : {"localhost", "127.0.0.1", "[::1]"}) {
    if (same_name(name, allowed)) return true;
  }
  if (same_name(name, url_host(bind))) return true;
  const bool everywhere = bind == "0.0.0.0" || bind == "::";
  return everywhere && is_ip_literal(name);
}

}  // namespace folixa::serve
