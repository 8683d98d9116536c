// The sample (or a made database) served on a free loopback port by a
// thread of the test; the server stops and the thread ends with it.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "kernel/database.h"
#include "serve/graph_server.h"

namespace test {

// The sample PE as the serve command loads it.
kernel::database sample_database();

class served_sample {
 public:
  explicit served_sample(std::size_t max_blocks, kernel::database db = sample_database());
  served_sample(server::server_settings settings, kernel::database db);
  ~served_sample();
  served_sample(const served_sample&) = delete;
  served_sample& operator=(const served_sample&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] httplib::Client client() const;
  [[nodiscard]] httplib::Result get(const std::string& path) const { return client().Get(path.c_str()); }
  server::graph_server& server() { return *server_; }
  // Stops the server and waits for its thread; the destructor does the rest.
  void stop();

 private:
  std::unique_ptr<server::graph_server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace test
