// The Host headers the server takes as its own, and the ones a page of
// another site sends (DNS rebinding) or that name another server.
#include <gtest/gtest.h>

#include "serve/host_names.h"

namespace {

TEST(HostNames, TakesOnlyTheNamesTheServerListensUnder) {
  const struct {
    const char* host;
    const char* bound;
    const char* local;
    bool own;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", "127.0.0.1", true},
      {"localhost:8080", "127.0.0.1", "127.0.0.1", true},
      {"LocalHost:8080", "127.0.0.1", "127.0.0.1", true},
      {"[::1]:8080", "::1", "::1", true},
      {"localhost:8080", "::1", "::1", true},
      {"127.0.0.2:8080", "127.0.0.2", "127.0.0.2", true},
      {"127.0.0.1:8080", "127.0.0.1", "::ffff:127.0.0.1", true},  // a socket of both families
      {"192.168.1.5:8080", "0.0.0.0", "192.168.1.5", true},       // every address: the one it came in on
      {"myhost.lan:8080", "myhost.lan", "192.168.1.5", true},       // the name it was told
      {"evil.example:8080", "127.0.0.1", "127.0.0.1", false},
      {"evil.example", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", false},              // the port is part of the name
      {"127.0.0.1:8081", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1:80800", "127.0.0.1", "127.0.0.1", false},
      {"localhost.:8080", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1:8080.evil.example", "127.0.0.1", "127.0.0.1", false},
      {"evil.example:8080@127.0.0.1:8080", "127.0.0.1", "127.0.0.1", false},
      {"", "127.0.0.1", "127.0.0.1", false},
      {"::1:8080", "::1", "::1", false},
      {"localhost:8080", "0.0.0.0", "192.168.1.5", false},  // not a loopback connection
      {"myhost.lan:8080", "0.0.0.0", "192.168.1.5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " bound to " + c.bound + " from " + c.local);
    EXPECT_EQ(server::is_own_host(c.host, {c.bound, c.local, 8080}), c.own);
  }
}

}  // namespace
