/*
 * Decides whether a Host header names this server: it builds each acceptable name with its port
 * and compares it whole with the header, both in lower case. The connection's address first loses
 * its IPv4-in-IPv6 prefix, so that the loopback test sees the plain IPv4 form.
 */
#include "serve/host_names.h"

#include <string>
#include <vector>

#include "host/ascii_case.h"

namespace server {
namespace {

// An IPv4 client of a socket that takes both families shows as ::ffff:a.b.c.d.
std::string_view unmapped(std::string_view address) {
  constexpr std::string_view MAPPED = "::ffff:";
  return address.starts_with(MAPPED) && address.find('.') != std::string_view::npos ? address.substr(MAPPED.size())
                                                                                      : address;
}

bool is_loopback(std::string_view address) { return address == "::1" || address.starts_with("127."); }

// As a browser writes it in the Host header: "127.0.0.1:8080", "[::1]:8080".
std::string with_port(std::string_view address, int port) {
  // Only an IPv6 address holds a colon, and needs brackets to set it apart from the port.
  const bool ipv6 = address.find(':') != std::string_view::npos;
  std::string named = ipv6 ? "[" + std::string(address) + "]" : std::string(address);
  return ascii_lowered(named) + ":" + std::to_string(port);
}

}  // namespace

bool is_own_host(std::string_view host, const listening_address& address) {
  const std::string_view local = unmapped(address.local);
  std::vector<std::string> own = {with_port(address.bound, address.port), with_port(local, address.port)};
  if (is_loopback(local)) {
    for (const char* name : {"localhost", "127.0.0.1", "::1"}) own.push_back(with_port(name, address.port));
  }
  const std::string asked = ascii_lowered(host);
  for (const std::string& name : own) {
    if (asked == name) return true;
  }
  return false;
}

}  // namespace server
