// The names a request may give its server in its Host header: the address
// the server was told to listen on, the one the connection came in on, and
// this machine's own names when that is a loopback address. A page of
// another site whose name was made to point here (DNS rebinding) names
// that site, and is refused.
#pragma once

#include <string_view>

namespace server {

struct listening_address {
  std::string_view bound;  // as given to bind, "127.0.0.1", "::1", "localhost"
  std::string_view local;  // where the connection came in, numeric
  int port = 0;
};

[[nodiscard]] bool is_own_host(std::string_view host, const listening_address& address);

}  // namespace server
