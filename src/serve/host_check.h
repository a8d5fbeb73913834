// The Host header check that keeps other web sites out through DNS rebinding: a page of
// another site can make the browser send it a request for a name of its own that resolves to
// this machine, but the browser then sends that name as Host.
#pragma once

#include <string>
#include <string_view>

namespace folixa::serve {

// Whether a request whose Host header is `host` is served by a server listening on `bind`,
// port `port`: the host must be localhost, 127.0.0.1, [::1] or the bound address (any IP
// address when bound to every interface, as no name is then the server's own), with no port
// or with this one.
bool host_allowed(std::string_view host, const std::string& bind, int port);

}  // namespace folixa::serve
