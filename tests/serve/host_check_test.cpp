// The Host check against DNS rebinding.
#include "serve/host_check.h"

#include <gtest/gtest.h>

namespace folixa::serve {
namespace {

struct HostCase {
  const char* host;
  const char* bind;
  bool allowed;
};

TEST(HostAllowed, Table) {
  const HostCase cases[] = {
      {"localhost:8000", "127.0.0.1", true},
      {"127.0.0.1:8000", "127.0.0.1", true},
      {"[::1]:8000", "127.0.0.1", true},
      {"LocalHost:8000", "127.0.0.1", true},
      {"localhost", "127.0.0.1", true},  // no port: the default one was not used, still ours
      {"localhost:8001", "127.0.0.1", false},
      {"localhost:", "127.0.0.1", false},
      {"localhost:08000x", "127.0.0.1", false},
      {"example.com:8000", "127.0.0.1", false},
      {"localhost.example.com:8000", "127.0.0.1", false},
      {"127.0.0.1.nip.io:8000", "127.0.0.1", false},
      {"evil-localhost:8000", "127.0.0.1", false},
      {"localhost.:8000", "127.0.0.1", false},
      {"127.0.0.2:8000", "127.0.0.1", false},
      {"::1:8000", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {":8000", "127.0.0.1", false},
      // The bound address is its own name; a name is still refused.
      {"192.168.1.5:8000", "192.168.1.5", true},
      {"192.168.1.6:8000", "192.168.1.5", false},
      {"[fe80::1]:8000", "fe80::1", true},
      {"mipc.local:8000", "192.168.1.5", false},
      // Bound to every interface: any address, no name.
      {"10.0.0.7:8000", "0.0.0.0", true},
      {"[2001:db8::1]:8000", "::", true},
      {"mipc.local:8000", "0.0.0.0", false},
      {"example.com:8000", "::", false},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(host_allowed(c.host, c.bind, 8000), c.allowed) << c.host << " bound to " << c.bind;
  }
}

}  // namespace
}  // namespace folixa::serve
