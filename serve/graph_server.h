// The graph browser's HTTP server over the installed database: the page,
// the function list, and each function's graph, picture, callers and
// fingerprints. It serves GET requests only, only what it makes itself, and
// only to requests that name it as it listens (serve/host_names.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "serve/indexed_match.h"

namespace server {

struct server_settings {
  std::string binary_name;   // shown on the page
  std::size_t max_blocks;    // above this, a graph is laid out only when asked
  std::string qtrell;        // the qtrell that draws the pictures (`qtrell render`)
  // A request must arrive whole this soon after the server waits for it.
  std::chrono::milliseconds request_deadline{std::chrono::seconds(10)};
  index_lookup index_matches{};  // none: the page lists no matches
};

class graph_server {
 public:
  // The database is installed and the plug-in's init entry accepted it.
  // Gathering the callers and fingerprints of every function begins now.
  explicit graph_server(server_settings settings);
  graph_server(const graph_server&) = delete;
  graph_server& operator=(const graph_server&) = delete;
  ~graph_server();

  // Listens on `address`; port 0 picks a free one. The port, or nullopt
  // with the reason in `error`.
  std::optional<int> bind(const std::string& address, int port, std::string& error);
  // Serves until stop() (from any thread).
  void run();
  void stop();
  // Waits until the callers and fingerprints of every function are known.
  void wait_until_surveyed() const;
  // The server's own folder for the files it makes; "" if none could be made.
  [[nodiscard]] const std::string& work_dir() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace server
